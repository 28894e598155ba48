// How long before the device is expected to ask for a block's first frame the stream thread
// renders it, in the low-latency mode: as short as the thread's own measured timing allows.
//
// The rule: margin = longest wake-up delay + longest render + 3 ms, over the last 2 to 4 s,
// never below kFloorNs (4 ms) and never above kCeilingNs (50 ms, the plain mode's fixed
// margin). A wake-up delay is how much later than asked the thread woke for a block that was
// due; a render is one call of the stream callback (the scope pass, once per 8192 frames,
// included), from steady play on: the start's renders do not count. The two peaks rarely
// fall on the same block, so their sum already holds a reserve; the 3 ms cover what they do
// not see: the device asking a little earlier than its last call let expect. A block found
// late by the device (an underflow) counts as a delay as long as the margin then in force, so
// the margin grows by at least the 3 ms, and again at each underflow.
// Until measured, the wake-up delays count as 4 ms: the margin starts at 7 ms.
// The memory is short because the long delays come alone or in bursts of under a second: a
// whole machine held back 10 to 30 ms at once (both cores of a virtual machine, every minute
// or so, idle or not), where the delays under load stay within a few milliseconds. Kept for
// 5 to 10 s, one such stall made the next five to eight keys 20 to 30 ms later.
#pragma once

#include <cstdint>

class StreamMargin {
 public:
  static constexpr int64_t kFloorNs = 4000000;
  static constexpr int64_t kCeilingNs = 50000000;
  static constexpr int64_t kSlackNs = 3000000;
  static constexpr int64_t kStartNs = 4000000;  // the assumed wake-up delay before measures
  static constexpr int64_t kWindowNs = 2000000000;  // the peaks cover one or two of these

  int64_t margin_ns() const { return margin_ns_; }

  // Stream thread: the thread woke `delay_ns` later than asked, for a block due then.
  void woke_late(int64_t now_ns, int64_t delay_ns) { note(now_ns, &wake_, delay_ns); }
  // Stream thread: a render took `took_ns`.
  void rendered(int64_t now_ns, int64_t took_ns) { note(now_ns, &render_, took_ns); }
  // Stream thread: the device found a block late since the last call.
  void underflowed(int64_t now_ns) { note(now_ns, &wake_, margin_ns_); }

 private:
  // The largest value of the current window and of the one before it.
  struct Peak {
    int64_t current = kStartNs;
    int64_t previous = kStartNs;
    int64_t most() const { return current > previous ? current : previous; }
  };

  void note(int64_t now_ns, Peak* peak, int64_t value);

  Peak wake_;
  Peak render_{0, 0};
  int64_t window_start_ns_ = INT64_MIN;
  int64_t margin_ns_ = kStartNs + kSlackNs;
};
