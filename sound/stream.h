// One user stream: the block that the user's callback fills, and the output that plays it.
//
// The output pulls bytes from the block as the device needs them; when the block is used up,
// the next whole block is rendered at that moment, so a block starts playing as soon as it is
// rendered instead of queueing behind others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sound/fsound.h"
#include "sound/sound_backend.h"

struct FSOUND_STREAM {
  FSOUND_STREAMCALLBACK callback = nullptr;
  void* userdata = nullptr;
  int32_t rate_hz = 0;
  int32_t block_bytes = 0;  // a positive multiple of 4: whole 16-bit stereo frames
  std::unique_ptr<unsigned char[]> block;  // allocated at creation; the output thread never allocates
  int32_t taken = 0;  // bytes of `block` already pulled; output thread only, once started
  // Declared last so that it is destroyed first: no output still reads the block.
  std::unique_ptr<BackendStream> output;

  // Output thread. Asks the user callback for the next whole block.
  void render_block() { callback(this, block.get(), block_bytes, userdata); }

  // Output thread. Copies the next `bytes` bytes of the stream to `out`, rendering a new block
  // whenever the current one is used up. No allocation, no lock.
  void pull(unsigned char* out, std::size_t bytes);
};
