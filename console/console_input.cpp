// The key test, the key read and the waits, over the platform's wait for input
// (console/console_input.h). Main thread only.
#include "console/console_input.h"

#include <chrono>

#include "console/console.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds from now until `t`, rounded up so a wait never ends just before it.
int ms_until(Clock::time_point t) {
  const auto left = t - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits at most `timeout_ms` for a key, a deferred termination request or, with `window`, a
// window event, which it leaves for SDL.
void wait_for(int timeout_ms, bool window) {
  KeyCodes& keys = console_key_codes();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A recorded request keeps the platform's wake-up signalled: return rather than wait on
    // it again.
    if (keys.queue.count() > 0 || console_termination_status() != 0) return;
    const int left = ms_until(deadline);
    if (left == 0) return;
    if (console_wait_for_input(left, window)) return;
  }
}

}  // namespace

bool console_key_waiting() {
  KeyCodes& keys = console_key_codes();
  if (keys.queue.count() == 0 && !keys.ended) console_wait_for_input(0, false);
  return keys.queue.count() > 0;
}

int console_read_key() {
  KeyCodes& keys = console_key_codes();
  for (;;) {
    if (keys.queue.count() > 0) return keys.queue.pop();
    if (keys.ended || console_termination_status() != 0) return -1;
    console_wait_for_input(-1, false);
  }
}

void console_wait_for_key(int timeout_ms) { wait_for(timeout_ms, false); }

void console_wait_for_key_or_window(int timeout_ms) { wait_for(timeout_ms, true); }
