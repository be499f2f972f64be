SHELL := /bin/bash
PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

# make fuzz: every fuzz target for FUZZ_SECONDS each, FUZZ_JOBS at once (clang 14, libFuzzer).
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 2

.PHONY: setup configure build test demo bench fuzz clean format package package-check

setup:
	@./scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Ends with what was skipped and why (the tests that need material a lone clone lacks say so).
test: build
	@status=0; ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) || status=$$?; \
	grep -h '^skipped: ' $(BUILD_DIR)/Testing/Temporary/LastTest.log | LC_ALL=C sort -u; \
	exit $$status

# Builds only what the demo runs; the compiler's output goes to a log and a line at every tenth
# of the build says how far it is, so that the demo prints little more than its accounts.
demo: configure
	@echo "demo: building tavrin-sim (the build's log: $(BUILD_DIR)/demo-build.log)"
	@set -o pipefail; cmake --build $(BUILD_DIR) -j $(JOBS) --target tavrin-sim tavrin-demo-account 2>&1 | \
		tee $(BUILD_DIR)/demo-build.log | ./scripts/build-progress.sh demo || \
		{ cat $(BUILD_DIR)/demo-build.log; exit 1; }
	@./scripts/demo.sh $(BUILD_DIR) $(DEMO_FLAGS)

# The Debian package, in build/<preset>/packages/: only what it holds is built.
package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tavrin_packaged
	@cd $(BUILD_DIR) && cpack -G DEB

# Installs the package into a clean Debian 12 chroot, runs it, removes it (a few minutes the
# first time, while the chroot is made and cached under build/).
package-check: package
	@./scripts/package-check.sh $(BUILD_DIR)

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
