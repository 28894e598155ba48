# The front door: `make` installs what is missing and builds; `make run`, `make test`,
# `make bench` and `make package` (the Debian package, in the build folder) build first.
# `make` and `make run` install only what building and running needs (scripts/install-deps'
# group build); `make test`, `make bench` and `make package` add their own group.
# `make windows` cross-builds the Windows zips and `make windows-test` tests them under Wine:
# only these two install the Windows tools (mingw-w64, Wine). `make package-arm64` and
# `make package-armhf` cross-build the ARM packages and `make arm-test` tests both builds under
# qemu: only these install the ARM tools (cross compilers, Debian's ARM libraries, qemu).
BUILD_DIR ?= build
CMAKE_FLAGS ?=

# The build's own progress, without make's "Entering/Leaving directory" lines (the flag reaches
# the make that `cmake --build` runs through MAKEFLAGS).
MAKEFLAGS += --no-print-directory

.PHONY: all deps build run test bench package clean windows windows-test
.PHONY: package-arm64 package-armhf arm-test

all: build

# The dependency groups to install; a target's own group reaches its prerequisites.
DEPS = build
test: DEPS += test
bench: DEPS += bench
package: DEPS += package

deps:
	@scripts/install-deps $(DEPS)

build: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $$(nproc)

run: build
	@$(BUILD_DIR)/scopesynth

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $$(nproc)

bench: build
	@$(BUILD_DIR)/bench/scopesynth_bench

package: build
	@cd $(BUILD_DIR) && cpack

windows:
	@scripts/windows-build

windows-test: windows
	@scripts/windows-test

package-arm64:
	@scripts/arm-build arm64

package-armhf:
	@scripts/arm-build armhf

arm-test: package-arm64 package-armhf
	@scripts/arm-test

clean:
	rm -rf $(BUILD_DIR)
