# make test       builds and runs every test, with GCC and then with clang (the clang build adds a short
#                 run of each fuzz target over its corpus)
# make test-clang builds and runs every test with clang alone
# make bench      builds and runs the benchmarks, then the whole-window benchmark (the real program on
#                 Xvfb against git alone) on the 10k and huge repositories; WINDOW_BENCH=all adds the
#                 100k (minutes, 1 GB of disk while it runs) and history ones, WINDOW_PAIRS=5 more pairs
# make fuzz       builds the fuzz targets (clang, sanitizers) and runs each for FUZZ_TIME seconds
# make format     formats every C++ source with clang-format; make format-check only reports
# make run        builds and opens the application on the current folder's repository (REPO=... for another)
# make install    lays the bundle out under PREFIX (~/.local unless given): lib/tavrine/Contents, bin, share
BUILD ?= build
CLANG_BUILD ?= build-clang
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 20
TYPE ?= RelWithDebInfo
PREFIX ?= $(HOME)/.local
REPO ?= .
JOBS ?= $(shell nproc)
WINDOW_BENCH ?= 10k,huge
WINDOW_PAIRS ?= 3
CLANG ?= -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16

.PHONY: setup configure build run test test-gcc test-clang bench fuzz install clean

setup:
	@./scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tavrine-app tavrine
	@$(BUILD)/bin/tavrine-app "$(REPO)"

# One after the other, so the two builds never compete for the cores.
test:
	@$(MAKE) --no-print-directory test-gcc
	@$(MAKE) --no-print-directory test-clang

test-gcc: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

test-clang: setup
	@cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) $(CLANG) >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
	@cd $(CLANG_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benches
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] || continue; "$$b" || exit 1; done
	@if [ -x $(BUILD)/bench/window/window_bench ]; then \
	  $(BUILD)/bench/window/window_bench --cases $(WINDOW_BENCH) --pairs $(WINDOW_PAIRS); \
	else echo "whole-window benchmark not built (it needs xcb-damage: make setup)"; fi

fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CLANG) -DTAVRINE_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@./fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

format: setup
	@./scripts/format

format-check: setup
	@./scripts/format --check

clean:
	rm -rf $(BUILD) $(CLANG_BUILD) $(FUZZ_BUILD)
