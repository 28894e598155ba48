/*
 * Turns an error code into a fixed English message by indexing a table, with one fallback text for
 * codes outside it.
 */
#include <cstdint>

#include "sound/error_text.h"

const char* sound_error_text(int32_t code) {
  // The position in this list is the code, so a new text goes at the end or later codes shift.
  // Static storage keeps the returned pointer valid; callers don't free it.
  static const char* const texts[] = {
      "No errors",
      "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
      "This command failed because FSOUND_Init was not called",
      "Error initializing output device.",
      "The output device is already in use and cannot be reused.",
      "Playing the sound failed.",
      "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
      "Error setting cooperative level for hardware.",
      "Error creating hardware sound buffer.",
      "File not found",
      "Unknown file format",
      "Error loading file",
      "Not enough memory ",
      "The version number of this file format is not supported",
      "An invalid parameter was passed to this function",
      "Tried to use an EAX command on a non EAX enabled channel or output.",
      "Failed to allocate a new channel",
      "Recording not supported on this device",
      "Required Mediaplayer codec is not installed",
  };
  // Compared as unsigned, so every negative code falls through to the last line.
  const auto index = static_cast<uint32_t>(code);
  // Codes 0 to 18 have a text: 9 gives "File not found", while 19 gives the fallback.
  return index < sizeof texts / sizeof texts[0] ? texts[index] : "Unknown error";
}
