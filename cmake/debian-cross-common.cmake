# Shared by the ARM toolchain files, which set SCOPESYNTH_DEBIAN_ARCH (Debian's name of the
# architecture) and SCOPESYNTH_CROSS_TRIPLET (its GNU triplet, also its multiarch folder).
#
# Debian's cross compilers (g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf) with, as sysroot,
# the private root of Debian's own packages for the architecture that scripts/arm-deps
# unpacks into build-ARCH/deps/root: the libraries' headers and .so files are those the
# program finds on a Debian or Raspberry Pi OS machine of that architecture.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SCOPESYNTH_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SCOPESYNTH_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SCOPESYNTH_CROSS_TRIPLET})

if(DEFINED ENV{SCOPESYNTH_ARM_ROOT} AND NOT "$ENV{SCOPESYNTH_ARM_ROOT}" STREQUAL "")
  set(SCOPESYNTH_ARM_ROOT "$ENV{SCOPESYNTH_ARM_ROOT}")
else()
  get_filename_component(SCOPESYNTH_ARM_ROOT
    "${CMAKE_CURRENT_LIST_DIR}/../build-${SCOPESYNTH_DEBIAN_ARCH}/deps/root" ABSOLUTE)
endif()
set(CMAKE_SYSROOT ${SCOPESYNTH_ARM_ROOT})

# Headers, libraries and CMake packages from the root only; programs (the build's own tools)
# from this machine.
set(CMAKE_FIND_ROOT_PATH ${SCOPESYNTH_ARM_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the root's .pc files and puts the root before the paths they give.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${SCOPESYNTH_ARM_ROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${SCOPESYNTH_ARM_ROOT}/usr/lib/${SCOPESYNTH_CROSS_TRIPLET}/pkgconfig:${SCOPESYNTH_ARM_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
