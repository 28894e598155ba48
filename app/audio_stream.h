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
// published last is provably the one it would draw (redraw_scope); returns 1. No allocation,
// no lock, no output. `userdata` is the StreamContext (app/program.h); `stream` is ignored.
signed char stream_callback(FSOUND_STREAM* stream, void* block, int32_t length, void* userdata);

// Creates the stream with stream_callback on the program's voice and `screen`, and plays it on
// channel 0; false on a failure, which FSOUND_GetError() then explains. Main thread.
bool start_stream(Program& program, PictureExchange& screen);

// Closes the stream (if one plays) and then the sound library; afterwards the callback never
// runs again. Main thread.
void close_sound(Program& program);
