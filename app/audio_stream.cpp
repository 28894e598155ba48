#include "app/audio_stream.h"

#include "scope/scope.h"

namespace {

Voice* stream_voice = nullptr;
PictureExchange* stream_screen = nullptr;

// 16-bit signed stereo; the library is also given its bit 0x1000000, whose effect nothing here
// depends on.
constexpr uint32_t kStreamMode = FSOUND_16BITS | FSOUND_STEREO | FSOUND_SIGNED | 0x1000000u;

}  // namespace

void connect_stream_callback(Voice& voice, PictureExchange& screen) {
  stream_voice = &voice;
  stream_screen = &screen;
}

signed char stream_callback(FSOUND_STREAM*, void* block, int32_t length, void*) {
  render_frames(*stream_voice, block, length);
  redraw_scope(*stream_voice, *stream_screen);
  return 1;
}

bool start_stream(Program& program) {
  // The user value is OSC1's address; the callback reaches its objects directly instead.
  program.stream = FSOUND_Stream_Create(stream_callback, stream_buffer_bytes, kStreamMode,
                                        mix_rate, &program.voice.OSC1);
  if (program.stream == nullptr) return false;
  return FSOUND_Stream_Play(0, program.stream) != -1;
}

void close_sound(Program& program) {
  if (program.stream != nullptr) FSOUND_Stream_Close(program.stream);
  program.stream = nullptr;
  FSOUND_Close();
}
