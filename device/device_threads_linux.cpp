/*
 * Finds the threads that appeared between two listings of /proc/self/task and asks for real-time
 * priority for those that qualify. note_existing() keeps the first listing; raise_added() takes
 * the second and hands each new id to raise(), so without an earlier note every thread counts as
 * new.
 */
#include "device/device_threads.h"

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>

#include "sound/realtime_priority.h"

namespace {

// The kernel ids of this process's threads, sorted.
std::vector<long> thread_ids() {
  std::vector<long> ids;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return ids;
  while (const dirent* entry = readdir(tasks)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') ids.push_back(id);
  }
  closedir(tasks);
  // raise_added() looks ids up with a binary search, which needs this order.
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

void DeviceThreads::note_existing() { existing_ = thread_ids(); }

int DeviceThreads::raise_added(bool lower_realtime_too) {
  int raised = 0;
  for (const long id : thread_ids()) {
    if (std::binary_search(existing_.begin(), existing_.end(), id)) continue;
    if (raise(id, lower_realtime_too)) ++raised;
  }
  return raised;
}

bool DeviceThreads::raise(long thread_id, bool lower_realtime_too) {
  int policy = sched_getscheduler(static_cast<pid_t>(thread_id));
  if (policy < 0) return false;  // ended meanwhile
#ifdef SCHED_RESET_ON_FORK
  // The kernel can report this flag within the policy; left in, a SCHED_FIFO thread would miss the
  // test below and be treated as ordinary.
  policy &= ~SCHED_RESET_ON_FORK;
#endif
  if (policy == SCHED_FIFO || policy == SCHED_RR) {
    // Raised already, or its own; or its own but below ours.
    sched_param param{};
    if (!lower_realtime_too || sched_getparam(static_cast<pid_t>(thread_id), &param) != 0 ||
        param.sched_priority >= device_priority_asked()) {
      return false;
    }
  }
  return raise_device_thread_to_realtime_priority(thread_id);
}
