// The threads a device starts in the process, raised to real-time priority: only the threads
// started between the note and the raise, and of those only the ones at ordinary priority (a
// thread that a library already raised keeps its own priority). Real threads and the real
// scheduler; where the system grants no real-time scheduling, or on a system where the
// device's host raises its own threads (Windows), there is nothing to check.
#include <gtest/gtest.h>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/device_threads.h"
#include "sound/realtime_priority.h"

namespace {

// A thread that tells its kernel id, optionally raises itself to a real-time priority of its
// own first (as JACK raises its client threads), then waits until the object ends.
class WaitingThread {
 public:
  explicit WaitingThread(int own_priority = 0) {
    thread_ = std::thread([this, own_priority] {
      if (own_priority > 0) {
        sched_param param{};
        param.sched_priority = own_priority;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
      }
      std::unique_lock<std::mutex> lock(mutex_);
      id_ = static_cast<long>(syscall(SYS_gettid));
      changed_.notify_all();
      changed_.wait(lock, [this] { return ending_; });
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return id_ != 0; });
  }
  ~WaitingThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  WaitingThread(const WaitingThread&) = delete;
  WaitingThread& operator=(const WaitingThread&) = delete;

  // The thread's scheduling policy, without the reset-on-fork flag.
  int policy() const { return sched_getscheduler(static_cast<pid_t>(id_)) & ~SCHED_RESET_ON_FORK; }
  int priority() const {
    sched_param param{};
    sched_getparam(static_cast<pid_t>(id_), &param);
    return param.sched_priority;
  }
  long id() const { return id_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long id_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

// Whether this process may raise a thread to real-time priority at all (tried on a scratch
// thread, which then ends).
bool realtime_granted() {
  const WaitingThread scratch;
  return raise_device_thread_to_realtime_priority(scratch.id());
}

TEST(DeviceThreads, RaisesOnlyTheThreadsStartedSinceTheNoteThatRunAtOrdinaryPriority) {
  if (!realtime_granted()) GTEST_SKIP() << "real-time scheduling is not granted here";
  const WaitingThread before;
  DeviceThreads threads;
  threads.note_existing();
  const WaitingThread device;                // PortAudio's thread, say
  const WaitingThread raised_by_library(30);  // a JACK client thread of a real-time server
  ASSERT_EQ(raised_by_library.policy(), SCHED_FIFO) << "the library's own raise was refused";

  EXPECT_EQ(threads.raise_added(), 1);

  EXPECT_EQ(device.policy(), SCHED_FIFO);
  EXPECT_EQ(before.policy(), SCHED_OTHER);
  EXPECT_EQ(raised_by_library.priority(), 30);
  EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << "the test's thread";
}

}  // namespace
#endif
