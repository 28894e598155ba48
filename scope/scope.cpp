#include "scope/scope.h"

#include "scope/picture_surface.h"
#include "synth/numbers.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kLightGrey = 0xF0F0F0;
constexpr uint32_t kMagenta = 0xFF00FF;

// x advances by 0.05 per step, summed in double and stored back as a float: the float
// rounding makes that 12,802 steps below 640, about 20 per column.
constexpr double kStepX = 0.05;

// A row from a row value: truncated toward zero; NaN and values beyond 2^63 give 0, which is
// never drawn.
int32_t row_of(double value) { return to_int32(value); }

}  // namespace

namespace {

// The pass's pixels: `colour` stored as the 32-bit word y x pitch / 4 + x of the pixel memory
// when 0 < y < 800 (row 0 and rows past the picture are never written; the bound is the
// constant, not the surface's height; x must lie in 0..639). Each row written to is flagged in
// `rows`.
struct Canvas {
  uint32_t* pixels;
  uint32_t pitch;
  bool* rows;

  void plot(int32_t x, int32_t y, uint32_t colour) const {
    if (y <= 0 || y >= kScopeHeight) return;
    pixels[uint32_t(y) * pitch / 4u + uint32_t(x)] = colour;
    rows[y] = true;
  }
};

// The eight traces of one step in column `column`, in plotting order.
void plot_step(const Canvas& canvas, int32_t column, const RerunStep& step) {
  const float value = to_float(double(step.out) * 10000.0);
  canvas.plot(column, row_of(120.0 + 100.0 * double(step.o.o4)), kRed);
  canvas.plot(column, row_of(120.0 + 100.0 * double(step.o.o3)), kRed);
  canvas.plot(column, row_of(120.0 + 100.0 * double(step.o.o2)), kGreen);
  canvas.plot(column, row_of(120.0 + 100.0 * double(step.o.o1)), kBlue);
  canvas.plot(column, row_of(120.0 + double(value) / 200.0), kWhite);
  canvas.plot(column, row_of(240.0 + double(step.aampl) / 200.0), kLightGrey);
  canvas.plot(column, 120, kMagenta);
  canvas.plot(column, row_of(450.0 + double(value) / 300.0), kWhite);
}

}  // namespace

void draw_scope(Voice& v, SDL_Surface* surface, ScopePassRecord* record, DrawnRows* rows) {
  Oscillator* const stepped[] = {&v.OSC1, &v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4};
  float saved_time[5];
  for (int i = 0; i < 5; ++i) {
    saved_time[i] = stepped[i]->time;
    stepped[i]->time = 0.0f;
  }
  const RandomSequence random_before = v.random;

  const bool drawable = can_hold_picture(surface);
  DrawnRows unflagged;
  const Canvas canvas = {drawable ? static_cast<uint32_t*>(surface->pixels) : nullptr,
                         drawable ? uint32_t(surface->pitch) : 0u,
                         (rows != nullptr ? *rows : unflagged).drawn};
  SettingsWatch watch;
  float x = 0.0f;
  while (x < 640.0f) {
    // The columns of the next steps first (x alone decides how many steps remain), then the
    // steps, then their pixels.
    int32_t columns[kRerunSteps];
    int count = 0;
    for (; count < kRerunSteps && x < 640.0f; ++count) {
      columns[count] = to_int32(double(x));
      x = to_float(double(x) + kStepX);
    }
    RerunStep steps[kRerunSteps];
    rerun_steps(v, steps, count, watch);
    if (drawable) {
      for (int k = 0; k < count; ++k) plot_step(canvas, columns[k], steps[k]);
    }
  }

  if (record != nullptr) record->remember(watch, v.random == random_before, v);
  for (int i = 0; i < 5; ++i) stepped[i]->time = saved_time[i];
}

void redraw_scope(Voice& v, PictureExchange& screen) {
  if (screen.newest_drawn_from().stand_in(v)) return;
  SDL_Surface* picture = screen.drawing();
  DrawnRows& rows = screen.drawing_rows();
  const bool cleared = clear_drawn_rows(picture, rows);
  ScopePassRecord record;
  draw_scope(v, picture, &record, &rows);
  if (!cleared) record.forget();  // the traces lie over an older picture
  screen.publish(record);
}
