#include "sound/stream_clock.h"

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <ctime>
#include <semaphore.h>
#endif

int64_t SteadyStreamClock::steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#ifdef _WIN32

struct SteadyStreamClock::Semaphore {
  HANDLE handle = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  ~Semaphore() {
    if (handle != nullptr) CloseHandle(handle);
  }
  void post() { ReleaseSemaphore(handle, 1, nullptr); }
  // True when posted before `deadline_ns` (steady clock).
  bool wait_until(int64_t deadline_ns) {
    const int64_t left = deadline_ns - steady_now_ns();
    if (left <= 0) return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    // Whole milliseconds, rounded up, so that the deadline has passed when it times out.
    const int64_t ms = (left + 999999) / 1000000;
    return WaitForSingleObject(handle, static_cast<DWORD>(ms < 0x7FFFFFFF ? ms : 0x7FFFFFFF)) ==
           WAIT_OBJECT_0;
  }
};

#else

struct SteadyStreamClock::Semaphore {
  sem_t sem;
  Semaphore() { sem_init(&sem, 0, 0); }
  ~Semaphore() { sem_destroy(&sem); }
  void post() { sem_post(&sem); }
  bool wait_until(int64_t deadline_ns) {
    // steady_clock is CLOCK_MONOTONIC with libstdc++ on Linux.
    timespec at{};
    at.tv_sec = static_cast<time_t>(deadline_ns / 1000000000);
    at.tv_nsec = static_cast<long>(deadline_ns % 1000000000);
    for (;;) {
      if (sem_clockwait(&sem, CLOCK_MONOTONIC, &at) == 0) return true;
      if (errno != EINTR) return false;
    }
  }
};

#endif

SteadyStreamClock::SteadyStreamClock() : semaphore_(new Semaphore) {}

SteadyStreamClock::~SteadyStreamClock() { delete semaphore_; }

void SteadyStreamClock::wait_until(int64_t deadline_ns) {
  bool woken = false;
  while (!woken && steady_now_ns() < deadline_ns) woken = semaphore_->wait_until(deadline_ns);
  // The wake is taken: its post above, or the one left by a wake that came as the wait timed
  // out (one still on its way makes the next wait return early, which the stream thread
  // allows).
  if (posted_.exchange(false, std::memory_order_acq_rel) && !woken) semaphore_->wait_until(0);
}

void SteadyStreamClock::wake() {
  if (!posted_.exchange(true, std::memory_order_acq_rel)) semaphore_->post();
}
