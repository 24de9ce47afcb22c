# Thin front end over CMake presets. `make demo` and `make test` do all the
# set-up a fresh machine needs.
JOBS ?= $(shell nproc)

.PHONY: all deps deps-dos demo build test test-host test-sanitize test-dos soak bench dos clean format

all: build

deps:
	@tools/ensure-deps.sh host

build: deps
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS)

# Only the kernel and the demo are built (the configure step still looks
# for GoogleTest, which the dependency script installs).
demo: deps
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS) --target tick86_demo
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

# Every test, host plain, host under ASan + UBSan and DOS: one line per
# build and per run, the totals last; the whole output in build/test.log.
test:
	@tools/run-tests.sh $(JOBS)

# The long stress runs, in virtual time and in real time, side by side (a
# few minutes); each prints the items it moved, lost and duplicated. Their
# lengths, in seconds of ticks:
SOAK_VIRTUAL_SECONDS ?= 1800
SOAK_REAL_SECONDS ?= 300
soak: deps
	cmake --preset host -DTICK86_SOAK_VIRTUAL_SECONDS=$(SOAK_VIRTUAL_SECONDS) \
		-DTICK86_SOAK_REAL_SECONDS=$(SOAK_REAL_SECONDS) >/dev/null
	cmake --build --preset host -j $(JOBS) --target stress_program
	ctest --preset soak -j 2

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	build/bench/bench/bench

clean:
	rm -rf build

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
