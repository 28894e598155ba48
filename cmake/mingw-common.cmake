# Shared by the two mingw-w64 toolchain files, which set SCOPESYNTH_MINGW_TRIPLET first.
#
# Debian's compilers with the posix thread model: the default (win32) model has no
# std::thread, std::mutex or std::condition_variable. The programs link libstdc++, libgcc and
# winpthread statically, so an .exe imports only Windows' own DLLs (KERNEL32, msvcrt, ...)
# and the DLLs shipped beside it. They are console programs: never -mwindows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${SCOPESYNTH_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SCOPESYNTH_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SCOPESYNTH_MINGW_TRIPLET}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The Windows libraries built by scripts/windows-deps (SDL, PortAudio, GoogleTest, Google
# Benchmark), one prefix per triplet; SCOPESYNTH_WINDOWS_DEPS points elsewhere to share them.
if(DEFINED ENV{SCOPESYNTH_WINDOWS_DEPS} AND NOT "$ENV{SCOPESYNTH_WINDOWS_DEPS}" STREQUAL "")
  set(SCOPESYNTH_WINDOWS_DEPS_PREFIX "$ENV{SCOPESYNTH_WINDOWS_DEPS}/${SCOPESYNTH_MINGW_TRIPLET}")
else()
  get_filename_component(SCOPESYNTH_WINDOWS_DEPS_PREFIX
    "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/${SCOPESYNTH_MINGW_TRIPLET}" ABSOLUTE)
endif()

# Headers and libraries come from the mingw-w64 tree and the deps prefix only, never from the
# build machine; programs (the build's own tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SCOPESYNTH_MINGW_TRIPLET} ${SCOPESYNTH_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
