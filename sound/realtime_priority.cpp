#include "sound/realtime_priority.h"

#ifdef _WIN32
#include <windows.h>

bool raise_to_realtime_priority() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
}

void drop_realtime_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }

#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>

namespace {

// Low among real-time priorities: above every ordinary thread, below a sound server's and its
// device threads' (JACK's run at 70 and up, PulseAudio's at 5 to 20 through rtkit). A device
// thread of ours one step above the render thread.
constexpr int kRenderPriority = 10;
constexpr int kDevicePriority = kRenderPriority + 1;

int fifo_policy() {
#ifdef SCHED_RESET_ON_FORK
  return SCHED_FIFO | SCHED_RESET_ON_FORK;  // a child starts as an ordinary process
#else
  return SCHED_FIFO;
#endif
}

// SCHED_FIFO at `priority` for a thread of this process (0: the calling thread), or as high
// below it as RLIMIT_RTPRIO allows where the process lacks the privilege.
bool raise_thread(long thread_id, int priority) {
  const auto id = static_cast<pid_t>(thread_id);
  sched_param param{};
  param.sched_priority = std::max(priority, sched_get_priority_min(SCHED_FIFO));
  if (sched_setscheduler(id, fifo_policy(), &param) == 0) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
  const int allowed = limit.rlim_cur == RLIM_INFINITY ? priority : int(limit.rlim_cur);
  param.sched_priority = std::max(std::min(priority, allowed), sched_get_priority_min(SCHED_FIFO));
  return sched_setscheduler(id, fifo_policy(), &param) == 0;
}

}  // namespace

bool raise_device_thread_to_realtime_priority(long thread_id) {
  return raise_thread(thread_id, kDevicePriority);
}

int device_priority_asked() { return kDevicePriority; }

bool raise_to_realtime_priority() { return raise_thread(0, kRenderPriority); }

void drop_realtime_priority() {
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

#endif
