PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: setup configure build test demo bench clean format package package-check

setup:
	@./scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The build's progress goes to a log, so that the demo prints only its accounts.
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) >$(BUILD_DIR)/demo-build.log 2>&1 || \
		{ cat $(BUILD_DIR)/demo-build.log; exit 1; }
	@./scripts/demo.sh $(BUILD_DIR) $(DEMO_FLAGS)

# The Debian package, in build/<preset>/packages/.
package: build
	@cmake --build $(BUILD_DIR) --target package

# Installs the package into a clean Debian 12 chroot, runs it, removes it (a few minutes the
# first time, while the chroot is made and cached under build/).
package-check: package
	@./scripts/package-check.sh $(BUILD_DIR)

bench: PRESET = default
bench: build
	@$(BUILD_DIR)/bench/tavrin-bench

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
