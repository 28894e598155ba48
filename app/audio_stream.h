// The sound stream: its callback, which renders each block and draws its oscilloscope
// picture, and the start and stop of the stream on the main thread.
#pragma once

#include <cstdint>

#include "app/program.h"
#include "scope/picture_exchange.h"
#include "sound/fsound.h"
#include "synth/stream_format.h"

// The library's callback, on its audio thread: renders length / kBytesPerFrame frames into `block`, then
// clears the drawing surface, draws the scope picture and publishes it, unless the picture
// published last is provably the one it would draw (redraw_scope), or in the cycles view
// (StreamContext::scope_cycles above 0) draws that view's picture (redraw_cycles); returns 1. With sub-blocks
// (StreamContext::frames_per_picture), the picture comes only after the call that completes
// a block. While a session is recorded, the events sent since the last call are applied
// first, at the frame the call starts from (app/session_recorder.h). A replay calls it too,
// without a device. No allocation, no lock, no output. `userdata` is the StreamContext
// (app/program.h); `stream` is ignored.
signed char stream_callback(FSOUND_STREAM* stream, void* block, int32_t length, void* userdata);

// Creates the stream with stream_callback on the program's voice and `screen`, and plays it on
// channel 0; false on a failure, which FSOUND_GetError() then explains. Main thread.
// `sub_block_frames` 0: the plain mode, one call per 8192-frame block, a picture after each.
// Otherwise the low-latency mode: calls of that many frames (a divisor of 8192), a picture
// after every 8192 frames, the sound layer's low-latency device timing.
bool start_stream(Program& program, PictureExchange& screen, int32_t sub_block_frames = 0);

// Closes the stream (if one plays) and then the sound library; afterwards the callback never
// runs again. Main thread.
void close_sound(Program& program);
