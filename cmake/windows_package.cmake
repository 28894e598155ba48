# The Windows zip, made by `cpack -G ZIP` in the build folder (scripts/windows-build):
# scopesynth-<version>-win32.zip or -win64.zip, its files at the top: scopesynth.exe (a console
# program, libstdc++, libgcc and winpthread linked in), SDL.dll beside it, README.txt (from
# README.md), LICENSE (scopesynth's own) and licences/, the notices of the rest.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SCOPESYNTH_WINDOWS_ARCH win64)
  set(windows_bits 64)
else()
  set(SCOPESYNTH_WINDOWS_ARCH win32)
  set(windows_bits 32)
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(readme_txt ${CMAKE_BINARY_DIR}/package/README.txt)
add_custom_command(OUTPUT ${readme_txt}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/windows-readme
          ${PROJECT_SOURCE_DIR}/README.md ${readme_txt}
          "scopesynth ${PROJECT_VERSION} for Windows (${windows_bits}-bit)"
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/scripts/windows-readme
  VERBATIM)
add_custom_target(windows_readme ALL DEPENDS ${readme_txt})

# The notices: SDL 1.2 (LGPL 2.1, shipped as a DLL that can be replaced), PortAudio and RtMidi
# (MIT-style) from their sources, the mingw-w64 runtime and GCC's runtime libraries (libstdc++
# and libgcc, GPL 3 with the GCC Runtime Library Exception) from Debian's copyright files.
set(deps_licences ${SCOPESYNTH_WINDOWS_DEPS_PREFIX}/share/licenses)
install(FILES ${deps_licences}/SDL/COPYING DESTINATION licences RENAME SDL-1.2-LGPL-2.1.txt)
install(FILES ${deps_licences}/SDL/debian-copyright DESTINATION licences
        RENAME SDL-1.2-copyright.txt)
install(FILES ${deps_licences}/SDL/SOURCE.txt DESTINATION licences RENAME SDL-1.2-source.txt)
install(FILES ${deps_licences}/PortAudio/LICENSE.txt DESTINATION licences
        RENAME PortAudio-licence.txt)
if(EXISTS ${deps_licences}/RtMidi/LICENSE.txt)
  install(FILES ${deps_licences}/RtMidi/LICENSE.txt DESTINATION licences
          RENAME RtMidi-licence.txt)
endif()
# zlib (zlib licence), libpng (libpng licence) and libsndfile (LGPL 2.1, linked in statically;
# its SOURCE note says how to link again), in a build made with them.
if(TARGET PNG::PNG)
  install(FILES ${deps_licences}/zlib/LICENSE.txt DESTINATION licences RENAME zlib-licence.txt)
  install(FILES ${deps_licences}/zlib/debian-copyright DESTINATION licences
          RENAME zlib-copyright.txt)
  install(FILES ${deps_licences}/libpng/LICENSE.txt DESTINATION licences
          RENAME libpng-licence.txt)
  install(FILES ${deps_licences}/libpng/debian-copyright DESTINATION licences
          RENAME libpng-copyright.txt)
endif()
if(TARGET SndFile::sndfile)
  install(FILES ${deps_licences}/libsndfile/COPYING DESTINATION licences
          RENAME libsndfile-LGPL-2.1.txt)
  install(FILES ${deps_licences}/libsndfile/debian-copyright DESTINATION licences
          RENAME libsndfile-copyright.txt)
  install(FILES ${deps_licences}/libsndfile/SOURCE.txt DESTINATION licences
          RENAME libsndfile-source.txt)
endif()
install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION licences
        RENAME mingw-w64-runtime-copyright.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licences
        RENAME gcc-runtime-libraries-copyright.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licences RENAME GPL-3.txt)

if(TARGET scopesynth)
  install(TARGETS scopesynth RUNTIME DESTINATION .)
  install(FILES ${SDL_DLL} ${readme_txt} DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME scopesynth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_FILE_NAME scopesynth-${PROJECT_VERSION}-${SCOPESYNTH_WINDOWS_ARCH})
set(CPACK_STRIP_FILES ON)
include(CPack)
