/*
 * Passes frames from one writer to one reader, who share only the slots and two positions that
 * never go back. The writer calls next_block(), fills the block, then publish(); the release store
 * there makes the bytes visible to read(), whose own store hands slots back.
 */
#include "sound/block_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "synth/stream_format.h"

std::unique_ptr<BlockRing> BlockRing::make(int32_t block_bytes, int32_t slots) {
  if (block_bytes < kBytesPerFrame || block_bytes % kBytesPerFrame != 0 || slots < 2) {
    return nullptr;
  }
  const auto total = static_cast<std::size_t>(block_bytes) * static_cast<std::size_t>(slots);
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[total]());
  if (!bytes) return nullptr;
  return std::unique_ptr<BlockRing>(new (std::nothrow) BlockRing(block_bytes, slots,
                                                                 std::move(bytes)));
}

BlockRing::BlockRing(int32_t block_bytes, int32_t slots, std::unique_ptr<unsigned char[]> bytes)
    : block_bytes_(block_bytes),
      block_frames_(block_bytes / kBytesPerFrame),
      slots_(slots),
      bytes_(std::move(bytes)) {}

unsigned char* BlockRing::next_block() {
  const int64_t block = written_.load(std::memory_order_relaxed) / block_frames_;
  // The slot's previous block, block - slots_, must have been read whole.
  if (read_.load(std::memory_order_acquire) < (block - slots_ + 1) * block_frames_) return nullptr;
  return bytes_.get() + (block % slots_) * int64_t{block_bytes_};
}

void BlockRing::publish() {
  written_.store(written_.load(std::memory_order_relaxed) + block_frames_,
                 std::memory_order_release);
}

int64_t BlockRing::read(unsigned char* out, int64_t frames) {
  int64_t at = read_.load(std::memory_order_relaxed);
  const int64_t ready = written_.load(std::memory_order_acquire);
  int64_t done = 0;
  while (done < frames && at < ready) {
    const int64_t block = at / block_frames_;
    const int64_t offset = at - block * block_frames_;
    // Stops at the block's edge, since the next block may wrap to slot 0. Only whole blocks are
    // published, so at < ready means the rest of this block is ready too.
    const int64_t n = std::min(frames - done, block_frames_ - offset);
    std::memcpy(out + done * kBytesPerFrame,
                bytes_.get() + (block % slots_) * int64_t{block_bytes_} + offset * kBytesPerFrame,
                static_cast<std::size_t>(n * kBytesPerFrame));
    done += n;
    at += n;
    // A block read whole frees its slot for the writer at once.
    if (at % block_frames_ == 0) read_.store(at, std::memory_order_release);
  }
  read_.store(at, std::memory_order_release);
  return done;
}
