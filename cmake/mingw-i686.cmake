# Cross-building for 32-bit Windows (x86) with Debian's mingw-w64: see mingw-common.cmake.
#
# SSE2 arithmetic instead of the x87 unit, so that float and double expressions are evaluated
# in their own type (FLT_EVAL_METHOD 0) and round exactly as on x86-64.
set(SCOPESYNTH_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
