// The sound stream: its callback, which renders each block and draws its oscilloscope
// picture, and the start and stop of the stream on the main thread.
#pragma once

#include <cstdint>

#include "app/program.h"
#include "scope/picture_exchange.h"
#include "sound/fsound.h"

// 44100 Hz, and 8192 stereo 16-bit frames per callback.
constexpr int32_t mix_rate = 44100;
constexpr int32_t stream_buffer_bytes = 32768;

// The library's callback, on its audio thread: renders length / 4 frames into `block`, then
// clears the drawing surface, draws the scope picture and publishes it, unless the picture
// published last is provably the one it would draw (redraw_scope); returns 1. No allocation,
// no lock, no output. It works on the objects given to connect_stream_callback(); `stream` and
// `userdata` are ignored.
signed char stream_callback(FSOUND_STREAM* stream, void* block, int32_t length, void* userdata);

// What stream_callback works on. Set before the stream is created and never changed while it
// plays (thread creation orders the stores before the callback's loads).
void connect_stream_callback(Voice& voice, PictureExchange& screen);

// Creates the stream with stream_callback and plays it on channel 0; false on a failure, which
// FSOUND_GetError() then explains. Main thread.
bool start_stream(Program& program);

// Closes the stream (if one plays) and then the sound library; afterwards the callback never
// runs again. Main thread.
void close_sound(Program& program);
