#include "scope/cycles_scope.h"

#include <cmath>
#include <utility>

#include "scope/picture_surface.h"
#include "synth/numbers.h"

namespace {

// As many steps as the block view's pass makes, so the cycles view never costs more.
constexpr int kMostSteps = 12802;
// Past this many steps without a cycle's start, the picture runs free from where it stands.
constexpr int kLockWithin = kMostSteps / 2;

// The running time wraps by 10 (above 10, and below -10 for a phase running backwards); a step
// that moves it by more than half of that has wrapped. True for any frequency below 220 kHz.
constexpr double kWrap = 10.0;
constexpr double kHalfWrap = 5.0;

constexpr int kTraces = 8;
constexpr uint32_t kColours[kTraces] = {0xFF0000, 0xFF0000, 0x00FF00, 0x0000FF,
                                        0xFFFFFF, 0xF0F0F0, 0xFF00FF, 0xFFFFFF};

// One step of the re-run as the picture needs it: OSC1's unwrapped phase (its running time
// plus 10 for each wrap since the pass began) and the eight traces' row values, in plotting
// order, with the block view's formulas.
struct Point {
  double phase;
  double row[kTraces];
};

Point point_of(const Voice& v, const LfoOutputs& o, double phase) {
  const float value = to_float(double(v.OSC1.output()) * 10000.0);
  return {phase,
          {120.0 + 100.0 * double(o.o4), 120.0 + 100.0 * double(o.o3),
           120.0 + 100.0 * double(o.o2), 120.0 + 100.0 * double(o.o1),
           120.0 + double(value) / 200.0, 240.0 + double(v.OSC1.aampl) / 200.0, 120.0,
           450.0 + double(value) / 300.0}};
}

double clamped(double row) { return row < -1.0 ? -1.0 : row > 800.0 ? 800.0 : row; }

// The picture's pixels: vertical runs of one colour in one column, rows 1 to 799 only.
struct Canvas {
  uint32_t* pixels;  // null: nothing is drawn
  uint32_t pitch;
  bool* rows;

  // The rows from row value `a` to row value `b` (either order), each truncated toward zero as
  // the block view's rows are, in `column` (0 to 639).
  void run(int32_t column, double a, double b, uint32_t colour) const {
    if (pixels == nullptr || std::isnan(a) || std::isnan(b)) return;
    // Clamped to -1..800 first, so that truncation stays in range; -1 and 800 are never
    // drawn, and a run wholly above or below the picture stays empty.
    const double low = clamped(a < b ? a : b), high = clamped(a < b ? b : a);
    int32_t first = to_int32(low), last = to_int32(high);
    if (first < 1) first = 1;
    if (last > kScopeHeight - 1) last = kScopeHeight - 1;
    for (int32_t y = first; y <= last; ++y) {
      pixels[uint32_t(y) * pitch / 4u + uint32_t(column)] = colour;
      rows[y] = true;
    }
  }

  // The straight line from (xa, row a) to (xb, row b) for each trace, cut to columns 0 to 639:
  // in each column it covers, the run between its row values at that column's two edges (or
  // at its ends), so that the line has no gaps however steep it is.
  void line(double xa, const Point& a, double xb, const Point& b) const {
    if (pixels == nullptr || std::isnan(xa) || std::isnan(xb)) return;
    const Point* left = &a;
    const Point* right = &b;
    if (xb < xa) {
      std::swap(xa, xb);
      std::swap(left, right);
    }
    if (xb < 0.0 || xa >= double(kScopeWidth)) return;
    const int32_t first = xa < 0.0 ? 0 : to_int32(xa);
    const int32_t last = xb >= double(kScopeWidth) ? kScopeWidth - 1 : to_int32(xb);
    const double width = xb - xa;
    for (int32_t column = first; column <= last; ++column) {
      const double from = double(column) > xa ? double(column) : xa;
      const double to = double(column + 1) < xb ? double(column + 1) : xb;
      // Where along the line the column's part begins and ends (0 to 1).
      const double s = width > 0.0 ? (from - xa) / width : 0.0;
      const double e = width > 0.0 ? (to - xa) / width : 1.0;
      for (int i = 0; i < kTraces; ++i) {
        const double r0 = left->row[i], r1 = right->row[i];
        run(column, r0 + (r1 - r0) * s, r0 + (r1 - r0) * e, kColours[i]);
      }
    }
  }
};

}  // namespace

bool draw_cycles(Voice& v, SDL_Surface* surface, int32_t cycles, DrawnRows* rows) {
  Oscillator* const stepped[] = {&v.OSC1, &v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4};
  float saved_time[5];
  for (int i = 0; i < 5; ++i) saved_time[i] = stepped[i]->time;

  const bool drawable = can_hold_picture(surface);
  DrawnRows unflagged;
  const Canvas canvas = {drawable ? static_cast<uint32_t*>(surface->pixels) : nullptr,
                         drawable ? uint32_t(surface->pitch) : 0u,
                         (rows != nullptr ? *rows : unflagged).drawn};

  if (cycles < kFewestCycles) cycles = kFewestCycles;
  if (cycles > kMostCycles) cycles = kMostCycles;
  // A ramp lasts 10.0 of time, the waveforms built on the sine 1.0.
  const int32_t waveform = v.OSC1.type;
  const double cycle = waveform == 2 || waveform == 3 ? 10.0 : 1.0;
  const double columns_per_phase = double(kScopeWidth) / (double(cycles) * cycle);

  float time = v.OSC1.time;
  double wraps = 0.0;
  bool locked = false;
  bool free_running = false;
  double start = 0.0;      // the phase drawn at column 0
  double direction = 1.0;  // -1 for a phase that fell through the start
  Point previous{};  // the step before; at first only its phase, the running time as it stands
  previous.phase = double(time);
  for (int step = 0; step < kMostSteps; ++step) {
    const LfoOutputs o = voice_step(v, false);
    const float now = v.OSC1.time;
    if (double(now) < double(time) - kHalfWrap) wraps += 1.0;
    if (double(now) > double(time) + kHalfWrap) wraps -= 1.0;
    time = now;
    const Point point = point_of(v, o, double(now) + kWrap * wraps);

    // A cycle that starts before the first step is left for the next one: the line into the
    // start needs the traces of a step on either side.
    if (!locked && step > 0) {
      const double cycle_before = std::floor(previous.phase / cycle);
      const double cycle_now = std::floor(point.phase / cycle);
      if (cycle_now > cycle_before) {
        start = cycle_now * cycle;
        locked = true;
      } else if (cycle_now < cycle_before) {
        start = cycle_before * cycle;
        direction = -1.0;
        locked = true;
      } else if (step + 1 >= kLockWithin) {
        start = point.phase;
        locked = free_running = true;
      }
      // The step before the start lies left of column 0: the line from it is cut there.
    }
    if (locked) {
      const double x_before = direction * (previous.phase - start) * columns_per_phase;
      const double x_now = direction * (point.phase - start) * columns_per_phase;
      canvas.line(x_before, previous, x_now, point);
      if (x_now >= double(kScopeWidth)) break;
    }
    previous = point;
  }

  for (int i = 0; i < 5; ++i) stepped[i]->time = saved_time[i];
  return locked && !free_running;
}

void redraw_cycles(Voice& v, PictureExchange& screen, int32_t cycles) {
  SDL_Surface* picture = screen.drawing();
  DrawnRows& rows = screen.drawing_rows();
  clear_drawn_rows(picture, rows);  // when the lock fails, the traces go over the older picture
  draw_cycles(v, picture, cycles, &rows);
  screen.publish();  // with no record: nothing stands in for a pass of this view
}
