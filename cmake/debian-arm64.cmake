# Cross-building for 64-bit ARM (Debian's arm64: Raspberry Pi OS 64-bit, ARMv8-A boards) with
# Debian's cross compiler: see debian-cross-common.cmake. Doubles are the CPU's own IEEE
# doubles; -ffp-contract=off (top CMakeLists.txt) keeps the compiler from fusing a product
# and a sum into one multiply-add, which this CPU has.
set(SCOPESYNTH_DEBIAN_ARCH arm64)
set(SCOPESYNTH_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-common.cmake)
