/*
 * Folds each timing into its two-window peak and recomputes the margin on every call.
 */
#include "sound/stream_margin.h"

#include <algorithm>

void StreamMargin::note(int64_t now_ns, Peak* peak, int64_t value) {
  if (window_start_ns_ == INT64_MIN) window_start_ns_ = now_ns;
  // However long the gap, the peaks shift once, so the last peak before it still counts.
  if (now_ns - window_start_ns_ >= kWindowNs) {
    // A new window: the oldest figures are forgotten.
    for (Peak* p : {&wake_, &render_}) {
      p->previous = p->current;
      p->current = 0;
    }
    window_start_ns_ = now_ns;
  }
  peak->current = std::max(peak->current, value);
  const int64_t wanted = wake_.most() + render_.most() + kSlackNs;
  margin_ns_ = std::min(kCeilingNs, std::max(kFloorNs, wanted));
}
