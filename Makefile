# Thin front end over CMake presets. `make demo` and `make test` do all the
# set-up a fresh machine needs.
JOBS ?= $(shell nproc)

.PHONY: all deps deps-dos demo build test test-host test-sanitize test-dos bench dos clean format soak

all: build

deps:
	@tools/ensure-deps.sh host

build: deps
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS)

demo: build
	build/host/demo/demo

test-host: deps
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS)
	ctest --preset host -j $(JOBS)

test-sanitize: deps
	cmake --preset host-sanitize >/dev/null
	cmake --build --preset host-sanitize -j $(JOBS)
	ctest --preset host-sanitize -j $(JOBS)

# The PC real-mode build: build/dos/DEMO.COM and the DOSBox test programs.
deps-dos:
	@tools/ensure-deps.sh dos

dos: deps-dos
	cmake --preset dos >/dev/null
	cmake --build --preset dos -j $(JOBS)

# Each DOSBox run has its own folder and time limit, so they run side by side.
test-dos: dos
	ctest --preset dos -j $(JOBS)

test: test-host test-sanitize test-dos

# Long random runs checked against the reference model, plain and then under
# ASan+UBSan, SOAK_SECONDS each; each prints its steps, seeds and differences.
SOAK_SECONDS ?= 150
soak: deps
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS) --target model_soak
	build/host/tests/model/model_soak $(SOAK_SECONDS)
	cmake --preset host-sanitize >/dev/null
	cmake --build --preset host-sanitize -j $(JOBS) --target model_soak
	build/host-sanitize/tests/model/model_soak $(SOAK_SECONDS)

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	build/bench/bench/bench

clean:
	rm -rf build

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
