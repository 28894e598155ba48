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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/console.h"

namespace {

constexpr int kIdleWaitMs = 20;

void exit_from_elsewhere() { std::exit(3); }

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
