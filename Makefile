# Thin front end over CMake presets. `make demo` and `make test` do all the
# set-up a fresh machine needs.
JOBS ?= $(shell nproc)

.PHONY: all deps deps-dos deps-trace demo build test test-host test-clang test-sanitize test-dos soak bench bench-count bench-pc latency latency-docs dos trace trace-docs clean format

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

# The hosted port built with clang++ instead of g++.
test-clang: deps
	cmake --preset host-clang >/dev/null
	cmake --build --preset host-clang -j $(JOBS)
	ctest --preset host-clang -j $(JOBS)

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

# The long runs (about 10 minutes): the stress program in virtual time and
# in real time, side by side, each printing the items it moved, lost and
# duplicated; then random runs checked against the reference model, plain
# and under ASan+UBSan, SOAK_SECONDS each, printing steps, seeds and any
# difference. Lengths in seconds:
SOAK_VIRTUAL_SECONDS ?= 1800
SOAK_REAL_SECONDS ?= 300
SOAK_SECONDS ?= 150
soak: deps
	cmake --preset host -DTICK86_SOAK_VIRTUAL_SECONDS=$(SOAK_VIRTUAL_SECONDS) \
		-DTICK86_SOAK_REAL_SECONDS=$(SOAK_REAL_SECONDS) >/dev/null
	cmake --build --preset host -j $(JOBS) --target stress_program model_soak
	ctest --preset soak -j 2
	build/host/tests/model/model_soak $(SOAK_SECONDS)
	cmake --preset host-sanitize >/dev/null
	cmake --build --preset host-sanitize -j $(JOBS) --target model_soak
	build/host-sanitize/tests/model/model_soak $(SOAK_SECONDS)

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	build/bench/bench/bench
	@echo
	build/bench/bench/bench_traced --rounds 3 yield tick tick-switch queue semaphore mutex interrupt trace

# Instructions per operation of every short figure, under callgrind (a few
# seconds): unlike times, they do not move with the load on the machine.
# BENCH_KEYS chooses figures (keys in bench/README.md).
BENCH_KEYS ?=
bench-count: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	bench/count.sh build/bench/bench/bench $(BENCH_KEYS)

# The PC's tick and yield: instructions along their paths in DEMO.COM and
# the kernel's share of the processor in DOSBox at fixed speeds.
bench-pc: dos
	bench/pc-tick-count.sh

# How late a 1 ms wake-up comes (about a minute, 20 s of it with a
# processor hog on every core): on the host a task woken by the tick and
# one woken by a device line, each against a plain thread's clock_nanosleep
# in the same run, LATENCY_PERIODS wake-ups per case; on the PC (DOSBox at
# cycles=fixed LATENCY_CYCLES, about 9 s) from the timer's and the CMOS
# clock's interrupt to the woken task, and how long ticks wait with
# interrupts disabled. The table and the histograms go to build/latency/;
# latency-docs copies the pictures to docs/.
LATENCY_DIR = build/latency
LATENCY_PERIODS ?= 10000
LATENCY_CYCLES ?= 3000

latency: deps deps-dos deps-trace
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS) --target tick86_latency
	cmake --preset dos >/dev/null
	cmake --build --preset dos -j $(JOBS) --target LATENCY_COM
	rm -rf $(LATENCY_DIR)
	mkdir -p $(LATENCY_DIR)
	build/bench/bench/latency --periods $(LATENCY_PERIODS) $(LATENCY_DIR)
	bench/pc-latency.sh $(LATENCY_DIR) $(LATENCY_CYCLES)
	python3 tools/latency/report.py $(LATENCY_DIR) --svg-dir $(LATENCY_DIR) \
		--markdown $(LATENCY_DIR)/table.md
	for picture in $(LATENCY_DIR)/*.svg; do rsvg-convert "$$picture" -o "$${picture%.svg}.png"; done

latency-docs: latency
	cp $(LATENCY_DIR)/latency-*.png docs/

# The traced demo on both ports, 2000 ticks each: the dumps, the Chrome
# trace-event JSON (open it in https://ui.perfetto.dev) and the pictures of
# the first two seconds, in build/trace/. trace-docs copies the pictures
# to docs/ for the README and docs/tracing.md.
TRACE_DIR = build/trace
TRACE_CONVERT = python3 tools/trace/convert.py

deps-trace:
	@tools/ensure-deps.sh trace

trace: build dos deps-trace
	mkdir -p $(TRACE_DIR)
	build/host/demo/demo_trace $(TRACE_DIR)/host.bin >/dev/null
	$(TRACE_CONVERT) $(TRACE_DIR)/host.bin --process "tick86 hosted demo" \
		--json $(TRACE_DIR)/host.json --svg $(TRACE_DIR)/host.svg --from 0 --to 2001 \
		--title "Hosted demo, virtual time: ticks 0 to 2000"
	$(TRACE_CONVERT) $(TRACE_DIR)/host.bin --process "tick86 hosted demo" \
		--svg $(TRACE_DIR)/host-tick-1000.svg --from 1000 --to 1000.005 \
		--title "Hosted demo: the first 5 microseconds of tick 1000"
	tools/trace/run-dos.sh build/dos/DEMOTRC.COM $(TRACE_DIR)/dos-run $(TRACE_DIR)/dos.bin
	$(TRACE_CONVERT) $(TRACE_DIR)/dos.bin --process "tick86 DEMOTRC.COM in DOSBox" \
		--json $(TRACE_DIR)/dos.json --svg $(TRACE_DIR)/dos.svg --from 0 --to 2001 \
		--title "DEMOTRC.COM in DOSBox: ticks 0 to 2000"
	$(TRACE_CONVERT) $(TRACE_DIR)/dos.bin --process "tick86 DEMOTRC.COM in DOSBox" \
		--svg $(TRACE_DIR)/dos-tick-1000.svg --from 1000 --to 1000.3 \
		--title "DEMOTRC.COM in DOSBox: the first 300 microseconds of tick 1000"
	for picture in $(TRACE_DIR)/*.svg; do rsvg-convert "$$picture" -o "$${picture%.svg}.png"; done

trace-docs: trace
	cp $(TRACE_DIR)/host.png docs/trace-host.png
	cp $(TRACE_DIR)/host-tick-1000.png docs/trace-host-tick-1000.png
	cp $(TRACE_DIR)/dos.png docs/trace-dos.png
	cp $(TRACE_DIR)/dos-tick-1000.png docs/trace-dos-tick-1000.png

clean:
	rm -rf build

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
