// A small program that reads console keys the way scopesynth does, for the pseudo-terminal
// and pipe tests of tests/console_pty.py. It prints one line per event, so the test can tell
// every line it sees apart from an echo of what it typed:
//   "ready"           the session is set up
//   "key N"           a key code N was read; then, for some keys:
//     'q'  "bye", and main returns 0 (the session's destructor restores the terminal)
//     'x'  std::exit(3) from a function away from main, past the session's destructor
//     'd'  "deferred": termination requests are deferred from here on
//     'w'  (poll mode) "passes N": the passes of the loop in the next second, idle or not
//     'h'  "hung": stops reading and never returns, as a shutdown that hangs would; only a
//          signal ends the probe then
//   "termination S"   a deferred termination request ended the wait; S is the status to exit
//                     with; then "closed" once the session is gone, and the exit status is S
//   "end"             (read mode) end of input; then "waits N", the number of 20 ms waits
//                     that fit in one second after it, and "waiting 0" or "waiting 1" from the
//                     key test; exit status 0
//
// Usage: console_probe read|poll
//   read: blocks in console_read_key.
//   poll: loops like the program's main loop: key test, then a read or a wait of 20 ms.
#include <signal.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/console.h"

namespace {

constexpr int kIdleWaitMs = 20;

void exit_from_elsewhere() { std::exit(3); }

#if !defined(_WIN32)
// A page mapped without access: a write there is a fault the sanitizers' checks do not catch
// first (unlike a null pointer), so every build sees the processor's SIGSEGV.
void write_to_protected_page() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

// Each call keeps a frame the compiler cannot fold away, until the stack runs out (long before
// the limit, which is there so the recursion is not endless to the compiler's eye).
volatile int g_depth_limit = 1 << 30;

int overflow_stack(int depth) {
  if (depth == g_depth_limit) return 0;
  volatile char frame[1024];
  frame[depth % sizeof frame] = char(depth);
  return overflow_stack(depth + 1) + frame[0];
}
#endif

// The signal number typed after 'k', up to the '.'.
int read_signal_number() {
  int number = 0;
  for (int key = console_read_key(); key >= '0' && key <= '9'; key = console_read_key()) {
    number = number * 10 + (key - '0');
  }
  return number;
}

bool one_second_passed(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start >= std::chrono::seconds(1);
}

// A loop that spun at the end of input would count millions here; one that sleeps, about 50.
int count_waits_after_end() {
  const auto start = std::chrono::steady_clock::now();
  int waits = 0;
  while (!one_second_passed(start)) {
    console_wait_for_key(kIdleWaitMs);
    ++waits;
  }
  return waits;
}

// The next key in poll mode, or -1 on a deferred termination request. With `passes`, returns -1 as well
// when a second has gone by since `start`, counting the passes of the loop.
int poll_key(int* passes, std::chrono::steady_clock::time_point start) {
  for (;;) {
    if (passes != nullptr) {
      if (one_second_passed(start)) return -1;
      ++*passes;
    }
    if (console_termination_status() != 0) return -1;
    if (console_key_waiting()) return console_read_key();
    console_wait_for_key(kIdleWaitMs);
  }
}

// Reads and reports keys until one ends the run; returns the exit status.
int run(bool poll_mode) {
  int passes = 0;
  bool measuring = false;
  auto measure_start = std::chrono::steady_clock::now();
  for (;;) {
    const int key = poll_mode ? poll_key(measuring ? &passes : nullptr, measure_start)
                              : console_read_key();
    if (key < 0) {
      if (const int status = console_termination_status(); status != 0) {
        std::printf("termination %d\n", status);
        return status;
      }
      if (measuring) {
        std::printf("passes %d\n", passes);
        std::printf("waiting %d\n", console_key_waiting() ? 1 : 0);
        measuring = false;
        continue;
      }
      std::printf("end\n");
      std::printf("waits %d\n", count_waits_after_end());
      std::printf("waiting %d\n", console_key_waiting() ? 1 : 0);
      return 0;
    }
    std::printf("key %d\n", key);
    switch (key) {
      case 'q':
        std::printf("bye\n");
        return 0;
      case 'x':
        exit_from_elsewhere();
        break;
      case 'd':
        console_defer_termination();
        std::printf("deferred\n");
        break;
      case 'h':
        std::printf("hung\n");
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      case 'k': {
        const int number = read_signal_number();
        std::printf("raise %d\n", number);
        raise(number);
        break;
      }
#if !defined(_WIN32)
      case '!':
        std::printf("crash\n");
        write_to_protected_page();
        break;
      case '&': {
        std::printf("crash\n");
        std::thread(write_to_protected_page).join();
        break;
      }
      case '^':
        std::printf("crash\n");
        std::printf("%d\n", overflow_stack(0));
        break;
#endif
      case 'w':
        if (poll_mode) {
          measuring = true;
          passes = 0;
          measure_start = std::chrono::steady_clock::now();
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "poll") != 0)) {
    std::fprintf(stderr, "usage: console_probe read|poll\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // each line out at once, also into a pipe
  int status;
  {
    ConsoleSession session;
    std::printf("ready\n");
    status = run(std::strcmp(argv[1], "poll") == 0);
  }
  if (console_termination_status() != 0) std::printf("closed\n");
  return status;
}
