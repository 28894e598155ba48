// The queued console output on POSIX systems: a stdio stream (glibc's fopencookie) whose
// writes append to a queue, and a writer thread that empties it into standard output.
#include "console/console_output.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#if defined(__GLIBC__)

namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::string pending;       // written by the program, not yet taken by the writer
  size_t in_flight = 0;      // taken by the writer, not yet written
};

// Created once and never destroyed: the writer may be blocked in a write at process exit.
Queue* g_queue = nullptr;
std::FILE* g_stream = nullptr;

void write_all(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the console is gone: what is left cannot be shown
    data += n;
    size -= size_t(n);
  }
}

void writer(Queue* q) {
  std::string taken;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(q->mutex);
      q->in_flight = 0;
      q->changed.notify_all();
      q->changed.wait(lock, [&] { return !q->pending.empty(); });
      taken.swap(q->pending);
      q->pending.clear();
      q->in_flight = taken.size();
    }
    write_all(taken.data(), taken.size());
    taken.clear();
  }
}

ssize_t queue_write(void* cookie, const char* data, size_t size) {
  auto* q = static_cast<Queue*>(cookie);
  std::lock_guard<std::mutex> lock(q->mutex);
  q->pending.append(data, size);
  q->changed.notify_all();
  return ssize_t(size);
}

void drain_at_exit() { console_output_drain(1000); }

}  // namespace

std::FILE* console_output() {
  if (g_stream != nullptr) return g_stream;
  auto* q = new Queue;
  cookie_io_functions_t functions{};
  functions.write = queue_write;
  std::FILE* stream = fopencookie(q, "w", functions);
  if (stream == nullptr) {
    delete q;
    return stdout;
  }
  std::setvbuf(stream, nullptr, _IONBF, 0);  // each print reaches the queue at once
  std::fflush(stdout);  // what was printed before comes first
  g_queue = q;
  g_stream = stream;
  std::thread(writer, q).detach();
  std::atexit(drain_at_exit);
  return stream;
}

void console_output_drain(int timeout_ms) {
  // A console that took nothing for a whole wait is not waited for again (the wait at exit
  // after the main loop's).
  static bool given_up = false;
  if (g_queue == nullptr || given_up) return;
  std::unique_lock<std::mutex> lock(g_queue->mutex);
  given_up = !g_queue->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] {
    return g_queue->pending.empty() && g_queue->in_flight == 0;
  });
}

#else

std::FILE* console_output() { return stdout; }
void console_output_drain(int) { std::fflush(stdout); }

#endif
