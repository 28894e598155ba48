# Cross-building for 32-bit ARM with hardware floating point (Debian's armhf: ARMv7-A with
# VFPv3-D16, the compiler's default, so Raspberry Pi 2 and later) with Debian's cross
# compiler: see debian-cross-common.cmake. Float and double arithmetic run on the VFP unit in
# their own type (FLT_EVAL_METHOD 0) with IEEE rounding, as SSE2 does on x86.
set(SCOPESYNTH_DEBIAN_ARCH armhf)
set(SCOPESYNTH_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-common.cmake)
# 64-bit file offsets, as a 32-bit program should have (lintian checks it). GCC's notes that
# the 32-bit ARM ABI for some C++ arguments changed in GCC 7.1 concern libraries built with
# older compilers, which the root has none of.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
