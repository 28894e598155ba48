// Every text of the sound library's error table, to the byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sound/error_text.h"

namespace {

// Runs the error lookup over a table of codes and compares each text whole, so the trailing space
// of code 12 and the double space in code 1 count. Codes 0 to 18 have texts of their own. The
// codes 19, -1 and both ends of the int32_t range sample what lies outside and must give the
// fallback text, never a null pointer.
TEST(SoundErrorText, GivesTheLibrarysTextForEveryCodeAndUnknownErrorOtherwise) {
  struct Row {
    int32_t code;
    const char* text;
  };
  const Row rows[] = {
      {0, "No errors"},
      {1, "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first."},
      {2, "This command failed because FSOUND_Init was not called"},
      {3, "Error initializing output device."},
      {4, "The output device is already in use and cannot be reused."},
      {5, "Playing the sound failed."},
      {6, "Soundcard does not support the features needed for this soundsystem (16bit stereo "
          "output)"},
      {7, "Error setting cooperative level for hardware."},
      {8, "Error creating hardware sound buffer."},
      {9, "File not found"},
      {10, "Unknown file format"},
      {11, "Error loading file"},
      {12, "Not enough memory "},
      {13, "The version number of this file format is not supported"},
      {14, "An invalid parameter was passed to this function"},
      {15, "Tried to use an EAX command on a non EAX enabled channel or output."},
      {16, "Failed to allocate a new channel"},
      {17, "Recording not supported on this device"},
      {18, "Required Mediaplayer codec is not installed"},
      {19, "Unknown error"},
      {-1, "Unknown error"},
      {INT32_MIN, "Unknown error"},
      {INT32_MAX, "Unknown error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    const char* text = sound_error_text(row.code);
    // A null has to end the test here, since building a std::string from a null pointer on the
    // next line is undefined.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), row.text);
  }
}

}  // namespace
