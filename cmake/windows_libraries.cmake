# SDL 1.2, PortAudio, RtMidi, libpng and libsndfile for a Windows build, from the prefix that scripts/windows-deps fills
# (the toolchain files put it on the search path).
#
# SDL is found directly, not through sdl-config or sdl.pc: those add -mwindows, which makes a
# program without a console, and SDLmain, whose WinMain wrapper renames main. scopesynth is a
# console program with its own main. SDL stays a DLL (SDL.dll, LGPL) shipped beside the
# program; PortAudio (MIT-style licence) is linked in statically.
find_path(SDL_INCLUDE_DIR SDL.h PATH_SUFFIXES SDL REQUIRED)
find_library(SDL_IMPORT_LIBRARY NAMES libSDL.dll.a REQUIRED)
find_file(SDL_DLL SDL.dll PATH_SUFFIXES bin REQUIRED)
add_library(SDL::SDL UNKNOWN IMPORTED GLOBAL)
set_target_properties(SDL::SDL PROPERTIES
  IMPORTED_LOCATION "${SDL_IMPORT_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${SDL_INCLUDE_DIR}")

find_path(PORTAUDIO_INCLUDE_DIR portaudio.h REQUIRED)
find_library(PORTAUDIO_LIBRARY NAMES libportaudio.a REQUIRED)
add_library(PortAudio::PortAudio STATIC IMPORTED GLOBAL)
# What PortAudio's MME and DirectSound host APIs call in Windows (its portaudio-2.0.pc).
set_target_properties(PortAudio::PortAudio PROPERTIES
  IMPORTED_LOCATION "${PORTAUDIO_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${PORTAUDIO_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "winmm;dsound;ole32;uuid")

# RtMidi with the Windows multimedia MIDI input, linked in statically (MIT-style licence);
# a prefix built before it was added gives a program without MIDI input.
find_path(RTMIDI_INCLUDE_DIR RtMidi.h PATH_SUFFIXES rtmidi)
find_library(RTMIDI_LIBRARY NAMES librtmidi.a)
if(RTMIDI_INCLUDE_DIR AND RTMIDI_LIBRARY)
  add_library(RtMidi::RtMidi STATIC IMPORTED GLOBAL)
  set_target_properties(RtMidi::RtMidi PROPERTIES
    IMPORTED_LOCATION "${RTMIDI_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${RTMIDI_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "__WINDOWS_MM__"
    INTERFACE_LINK_LIBRARIES "winmm")
endif()

# libpng with zlib, and libsndfile with its own formats alone, linked in statically, for session
# replays (WAV and PNG) and the screenshot key; the same versions as Debian's, so that a replay
# writes the same bytes as on Linux. A prefix built before they were added gives a program
# that records sessions but cannot replay them.
find_path(ZLIB_INCLUDE_DIR zlib.h)
find_library(ZLIB_LIBRARY NAMES libz.a)
find_path(PNG_INCLUDE_DIR png.h)
find_library(PNG_LIBRARY NAMES libpng16.a)
if(ZLIB_INCLUDE_DIR AND ZLIB_LIBRARY AND PNG_INCLUDE_DIR AND PNG_LIBRARY)
  add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
  set_target_properties(ZLIB::ZLIB PROPERTIES
    IMPORTED_LOCATION "${ZLIB_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ZLIB_INCLUDE_DIR}")
  add_library(PNG::PNG STATIC IMPORTED GLOBAL)
  set_target_properties(PNG::PNG PROPERTIES
    IMPORTED_LOCATION "${PNG_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${PNG_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endif()
find_path(SNDFILE_INCLUDE_DIR sndfile.h)
find_library(SNDFILE_LIBRARY NAMES libsndfile.a)
if(SNDFILE_INCLUDE_DIR AND SNDFILE_LIBRARY)
  add_library(SndFile::sndfile STATIC IMPORTED GLOBAL)
  set_target_properties(SndFile::sndfile PROPERTIES
    IMPORTED_LOCATION "${SNDFILE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SNDFILE_INCLUDE_DIR}")
endif()

# Puts SDL.dll beside a program's .exe, so that it runs from the build folder.
function(scopesynth_copy_runtime_dlls target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SDL_DLL}" "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()
