// A control stream for the sound-server tests: plays through the same path as the program
// (our sound layer, PortAudio, ALSA's default device, the server) with a callback that costs
// nothing, so that a dropout in its recording is the path's or the machine's, never a
// render's. Each frame holds its own index (left: index % 30000 + 1, right: index / 30000 + 1),
// so a recording tells which frames were heard.
//
// Usage: sound_path_player   (plays until standard input ends, then closes; status 0, or 1
// with the sound library's error on standard error)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sound/fsound.h"
#include "sound/error_text.h"
#include "sound/sound_backend.h"

namespace {

// 16-bit signed stereo, with the further bit the program passes.
constexpr uint32_t kMode = FSOUND_16BITS | FSOUND_STEREO | FSOUND_SIGNED | 0x1000000u;

uint32_t next_frame = 0;  // the audio thread's only

signed char fill(FSOUND_STREAM*, void* block, int32_t length, void*) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (int32_t i = 0; i + 4 <= length; i += 4, ++next_frame) {
    const uint16_t left = uint16_t(next_frame % 30000u + 1u);
    const uint16_t right = uint16_t(next_frame / 30000u + 1u);
    bytes[i] = uint8_t(left & 0xFFu);
    bytes[i + 1] = uint8_t(left >> 8);
    bytes[i + 2] = uint8_t(right & 0xFFu);
    bytes[i + 3] = uint8_t(right >> 8);
  }
  return 1;
}

int fail(const char* what) {
  std::fprintf(stderr, "sound_path_player: %s: %s\n", what, sound_error_text(FSOUND_GetError()));
  FSOUND_Close();
  return 1;
}

}  // namespace

int main() {
  FSOUND_SetOutput(kOutputAlsa);
  int32_t driver = -1;
  for (int32_t i = 0; i < FSOUND_GetNumDrivers(); ++i) {
    if (std::string(FSOUND_GetDriverName(i)) == "default") driver = i;
  }
  if (driver < 0) {
    std::fprintf(stderr, "sound_path_player: no ALSA device \"default\"\n");
    FSOUND_Close();
    return 1;
  }
  FSOUND_SetDriver(driver);
  if (!FSOUND_Init(44100, 32, 0)) return fail("initialisation");
  FSOUND_STREAM* stream = FSOUND_Stream_Create(fill, 32768, kMode, 44100, nullptr);
  if (stream == nullptr) return fail("stream");
  if (FSOUND_Stream_Play(0, stream) == -1) return fail("play");
  char c;
  while (read(0, &c, 1) > 0) {
  }
  FSOUND_Stream_Close(stream);
  FSOUND_Close();
  return 0;
}
