#include "app/audio_stream.h"

#include "scope/scope.h"

namespace {

// 16-bit signed stereo; the library is also given its bit 0x1000000, whose effect nothing here
// depends on.
constexpr uint32_t kStreamMode = FSOUND_16BITS | FSOUND_STEREO | FSOUND_SIGNED | 0x1000000u;

}  // namespace

signed char stream_callback(FSOUND_STREAM*, void* block, int32_t length, void* userdata) {
  const StreamContext& context = *static_cast<const StreamContext*>(userdata);
  SDL_Surface* picture = context.screen->drawing();
  clear_surface(picture);
  render_frames(*context.voice, block, length);
  draw_scope(*context.voice, picture);
  context.screen->publish();
  return 1;
}

bool start_stream(Program& program, PictureExchange& screen) {
  program.stream_context = StreamContext{&program.voice, &screen};
  program.stream = FSOUND_Stream_Create(stream_callback, stream_buffer_bytes, kStreamMode,
                                        mix_rate, &program.stream_context);
  if (program.stream == nullptr) return false;
  return FSOUND_Stream_Play(0, program.stream) != -1;
}

void close_sound(Program& program) {
  if (program.stream != nullptr) FSOUND_Stream_Close(program.stream);
  program.stream = nullptr;
  FSOUND_Close();
}
