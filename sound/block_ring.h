// A ring of equal blocks of frames between one writer and one reader, and nothing else: a
// fixed number of slots allocated up front; the writer fills the block at next_block() and
// publishes it, the reader copies frames out as they are ready. Positions count frames from
// the first block. The two sides meet only through two atomic positions, so neither ever
// waits, locks or allocates; a slot is reused only once the reader has read all of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class BlockRing {
 public:
  // `block_bytes` a positive multiple of the frame size; `slots` at least 2. Null when memory
  // is short or the sizes are not such.
  static std::unique_ptr<BlockRing> make(int32_t block_bytes, int32_t slots);

  int32_t block_bytes() const { return block_bytes_; }
  int64_t block_frames() const { return block_frames_; }
  int32_t slots() const { return slots_; }

  // Writer: the next block to fill; null while the reader still reads the block that used its
  // slot.
  unsigned char* next_block();
  // Writer: the block filled at next_block() becomes readable.
  void publish();
  // Frames of the blocks published so far.
  int64_t written_frames() const { return written_.load(std::memory_order_acquire); }

  // Reader: copies up to `frames` ready frames to `out`, in order; returns how many.
  int64_t read(unsigned char* out, int64_t frames);
  // Frames read so far.
  int64_t read_frames() const { return read_.load(std::memory_order_acquire); }

 private:
  BlockRing(int32_t block_bytes, int32_t slots, std::unique_ptr<unsigned char[]> bytes);

  const int32_t block_bytes_;
  const int64_t block_frames_;
  const int32_t slots_;
  const std::unique_ptr<unsigned char[]> bytes_;  // slots_ blocks

  std::atomic<int64_t> written_{0};  // written by the writer only
  std::atomic<int64_t> read_{0};     // written by the reader only
};
