# make test       builds and runs every test, with GCC and then with clang (the clang build adds a short
#                 run of each fuzz target over its corpus)
# make test-clang builds and runs every test with clang alone
# make bench      builds and runs the benchmarks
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
