/*
 * Renders sound in the library's callback and draws the scope from the same voice, so one
 * StreamContext carries everything between calls. start_stream fills that context before creating
 * the stream, which is given its address; the Program must therefore outlive the stream.
 * close_sound ends both.
 */
#include "app/audio_stream.h"

#include "scope/cycles_scope.h"
#include "app/session_recorder.h"
#include "scope/scope.h"

namespace {

// 16-bit signed stereo; the library is also given its bit 0x1000000, whose effect nothing here
// depends on.
constexpr uint32_t kStreamMode = FSOUND_16BITS | FSOUND_STEREO | FSOUND_SIGNED | 0x1000000u;

}  // namespace

signed char stream_callback(FSOUND_STREAM* stream, void* block, int32_t length,
                            void* userdata) {
  StreamContext& context = *static_cast<StreamContext*>(userdata);
  SessionRecorder* recorder = context.recorder;
  if (recorder != nullptr) {
    recorder->apply_sent(context.frames_rendered);
    recorder->note_silences(stream);
  }
  render_frames(*context.voice, block, length);
  // A length below one frame, negative included, counts as 0 frames.
  const int32_t frames = length < kBytesPerFrame ? 0 : length / kBytesPerFrame;
  // Advanced only after rendering, so apply_sent above gets the frame this block starts at.
  context.frames_rendered += frames;
  bool picture_due = true;
  if (context.frames_per_picture > 0) {
    // A sub-block: the picture waits for the end of the block it belongs to.
    context.frames_since_picture += frames;
    picture_due = context.frames_since_picture >= context.frames_per_picture;
    // Subtracting keeps the overshoot: with 8192 frames per picture, calls of 3000 reach 9000 at
    // the third, which draws and carries 808 over.
    if (picture_due) context.frames_since_picture -= context.frames_per_picture;
  }
  if (picture_due) {
    // Read once, so the test and the drawing use the same count; a null pointer selects the block
    // view.
    const int32_t cycles = context.scope_cycles != nullptr ? int32_t(*context.scope_cycles) : 0;
    if (cycles > 0) {
      redraw_cycles(*context.voice, *context.screen, cycles);
    } else {
      redraw_scope(*context.voice, *context.screen);
    }
  }
  if (recorder != nullptr) recorder->show();
  return 1;
}

bool start_stream(Program& program, PictureExchange& screen, int32_t sub_block_frames) {
  const bool low_latency = sub_block_frames > 0;
  program.stream_context = StreamContext{&program.voice, &screen};
  program.stream_context.scope_cycles = &program.scope_cycles;
  if (program.recorder != nullptr) {
    program.stream_context.recorder = program.recorder;
    program.stream_context.voice = &program.recorder->voice();
    // The view too changes at the frame of its event.
    program.stream_context.scope_cycles = &program.recorder->scope_cycles();
  }
  program.stream_context.frames_per_picture = low_latency ? kBlockFrames : 0;
  sound_use_low_latency(low_latency);
  // In bytes: 256 frames of 16-bit stereo make 1024.
  const int32_t length = low_latency ? sub_block_frames * kBytesPerFrame : stream_buffer_bytes;
  program.stream = FSOUND_Stream_Create(stream_callback, length, kStreamMode, mix_rate,
                                        &program.stream_context);
  if (program.stream == nullptr) return false;
  // If playing fails, program.stream stays set, so close_sound still closes it.
  return FSOUND_Stream_Play(0, program.stream) != -1;
}

void close_sound(Program& program) {
  if (program.stream != nullptr) FSOUND_Stream_Close(program.stream);
  // Cleared so that a repeated call cannot close the same stream twice.
  program.stream = nullptr;
  FSOUND_Close();
}
