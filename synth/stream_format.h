// The one home of the stream format: what the sound library is opened at, what each callback
// is asked to fill, and the rate the oscillators step at. The dialog, the stream, the
// oscillator and the sound layer's device listing read it from here.
#pragma once

#include <cstdint>

// Frames per second of the stream and of every oscillator step.
constexpr int32_t mix_rate = 44100;
// The bytes one stream callback fills.
constexpr int32_t stream_buffer_bytes = 32768;

// A frame is a left and a right 16-bit signed sample.
constexpr int32_t kChannels = 2;
constexpr int32_t kBytesPerFrame = kChannels * 2;
// 8192 frames: a block lasts 8192 / 44100 s, about 0.186 s.
constexpr int32_t kBlockFrames = stream_buffer_bytes / kBytesPerFrame;
