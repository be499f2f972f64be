PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

# make fuzz: every fuzz target for FUZZ_SECONDS each, FUZZ_JOBS at once (clang 14, libFuzzer).
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 2

.PHONY: setup configure build test demo bench fuzz clean format

setup:
	@./scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	@./scripts/demo.sh $(BUILD_DIR) $(DEMO_FLAGS)

bench: PRESET = default
bench: build
	@$(BUILD_DIR)/bench/tavrin-bench

fuzz: PRESET = fuzz
fuzz: configure
	@cmake --build build/fuzz --target fuzz_targets -j $(JOBS)
	@./scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
