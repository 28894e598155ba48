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

# A build folder that CMake configured for another place (a checkout copied or moved with its
# build folder) is started afresh, as `make clean` would, instead of failing on CMake's cache.
build: deps
	@cache=$(BUILD_DIR)/CMakeCache.txt; \
	if [ -f $$cache ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$$(pwd -P)" $$cache; then \
	  echo "$(BUILD_DIR)/ was configured for another checkout: starting it afresh"; \
	  rm -rf $(BUILD_DIR); \
	fi
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null || \
	  { echo "Configuring failed; \`make clean\` starts the build folder afresh." >&2; exit 1; }
	@cmake --build $(BUILD_DIR) -j $$(nproc)

# Ctrl-C ends the program in order with status 130: the user's way out, not a failure of the
# recipe, so make adds no error line. (The shell catches the SIGINT that make's whole
# process group gets, so that it lives to see the program's status.)
run: build
	@trap : INT; $(BUILD_DIR)/scopesynth; status=$$?; [ $$status -eq 130 ] || exit $$status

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
