// A field shared by the control thread and the audio thread.
//
// Each shared value is one 32-bit field that either thread may read or write at any moment;
// no operation needs two fields to change together, so relaxed atomics are enough. Reading
// converts to the plain value and assigning stores it, which keeps the arithmetic readable:
// `time = to_float(double(afreq) / kRateHz + double(time));`. On x86 both are plain moves.
#pragma once

#include <atomic>

template <typename T>
class Relaxed {
 public:
  constexpr Relaxed(T value = T()) : value_(value) {}
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;

  operator T() const { return value_.load(std::memory_order_relaxed); }
  Relaxed& operator=(T value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }

 private:
  static_assert(std::atomic<T>::is_always_lock_free, "a shared field must be lock-free");
  std::atomic<T> value_;
};
