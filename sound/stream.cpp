#include "sound/stream.h"

#include <algorithm>
#include <cstring>

void FSOUND_STREAM::pull(unsigned char* out, std::size_t bytes) {
  const auto block_size = static_cast<std::size_t>(block_bytes);
  while (bytes > 0) {
    auto used = static_cast<std::size_t>(taken);
    if (used == block_size) {
      render_block();
      used = 0;
    }
    const std::size_t n = std::min(block_size - used, bytes);
    std::memcpy(out, block.get() + used, n);
    out += n;
    bytes -= n;
    taken = static_cast<int32_t>(used + n);
  }
}
