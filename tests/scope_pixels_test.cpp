// Clearing and plotting: which bytes are written and which never are, on surfaces that sit
// inside larger buffers so that a write beyond them is seen, not just crashed on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "scope/picture_surface.h"
#include "scope/scope.h"
#include "synth/voice.h"

namespace {

constexpr uint32_t kSentinel = 0x5A5A5A5A;

// A surface of `rows` x 640 pixels at `depth` bits, with `pitch` bytes a row, inside a buffer
// with `guard_rows` rows of sentinel before and after it.
class GuardedSurface {
 public:
  GuardedSurface(int rows, int depth, int pitch, int guard_rows)
      : rows_(rows), pitch_(pitch), guard_bytes_(size_t(guard_rows) * size_t(pitch)),
        buffer_((2 * guard_bytes_ + size_t(rows) * size_t(pitch)) / 4, kSentinel) {
    const Uint32 r = depth == 32 ? 0xFF0000 : depth == 16 ? 0xF800 : 0;
    const Uint32 g = depth == 32 ? 0x00FF00 : depth == 16 ? 0x07E0 : 0;
    const Uint32 b = depth == 32 ? 0x0000FF : depth == 16 ? 0x001F : 0;
    surface_ = SDL_CreateRGBSurfaceFrom(bytes() + guard_bytes_, 640, rows, depth, pitch, r, g, b, 0);
  }
  ~GuardedSurface() { SDL_FreeSurface(surface_); }
  GuardedSurface(const GuardedSurface&) = delete;
  GuardedSurface& operator=(const GuardedSurface&) = delete;

  SDL_Surface* surface() const { return surface_; }
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(buffer_.data()); }
  size_t guard_bytes() const { return guard_bytes_; }
  // The 32-bit word at byte offset `offset` from the surface's pixel memory (may be negative).
  uint32_t word_at(ptrdiff_t offset) {
    uint32_t w;
    std::memcpy(&w, bytes() + guard_bytes_ + offset, 4);
    return w;
  }
  // Every word of the buffer (guards included) that is not the sentinel, as byte offsets from
  // the surface's pixel memory.
  std::vector<ptrdiff_t> written() const {
    std::vector<ptrdiff_t> out;
    for (size_t i = 0; i < buffer_.size(); ++i) {
      if (buffer_[i] != kSentinel) out.push_back(ptrdiff_t(4 * i) - ptrdiff_t(guard_bytes_));
    }
    return out;
  }
  int rows() const { return rows_; }
  int pitch() const { return pitch_; }

 private:
  int rows_, pitch_;
  size_t guard_bytes_;
  std::vector<uint32_t> buffer_;
  SDL_Surface* surface_;
};

}  // namespace

TEST(ClearSurface, ZeroesThePixelsOfEveryRowAndLeavesThePaddingAlone) {
  const struct {
    int depth, pitch;
  } cases[] = {{32, 2560}, {32, 2600}, {16, 1300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits, pitch " << c.pitch);
    GuardedSurface s(800, c.depth, c.pitch, 1);
    clear_surface(s.surface());
    const size_t pixel_bytes = size_t(640) * size_t(c.depth / 8);
    const unsigned char* base = s.bytes() + s.guard_bytes();
    for (int y = 0; y < 800; ++y) {
      for (size_t i = 0; i < size_t(c.pitch); ++i) {
        const unsigned char expected = i < pixel_bytes ? 0x00 : 0x5A;
        ASSERT_EQ(base[size_t(y) * c.pitch + i], expected) << "row " << y << " byte " << i;
      }
    }
    for (size_t i = 0; i < s.guard_bytes(); ++i) {
      ASSERT_EQ(s.bytes()[i], 0x5A) << "before the surface, byte " << i;
      ASSERT_EQ(base[size_t(800) * c.pitch + i], 0x5A) << "after the surface, byte " << i;
    }
  }
}

TEST(ClearSurface, FillsWithTheLowByteOfTheFormatsBlack) {
  // A palette whose only black is entry 7: SDL_MapRGB gives 7, and every byte becomes 7.
  GuardedSurface s(800, 8, 640, 0);
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = SDL_Color{255, 255, 255, 0};
  colours[7] = SDL_Color{0, 0, 0, 0};
  // Its result only says whether a physical palette was set too, which a surface off the
  // screen has not; the mapping below is what counts.
  SDL_SetColors(s.surface(), colours, 0, 256);
  ASSERT_EQ(SDL_MapRGB(s.surface()->format, 0, 0, 0), 7u);
  clear_surface(s.surface());
  for (size_t i = 0; i < size_t(640) * 800; ++i) ASSERT_EQ(s.bytes()[i], 7) << "byte " << i;
}

TEST(ClearDrawnRows, ZeroesTheFlaggedRowsOnlyAndDropsTheirFlags) {
  // Rows 0, 1, 400 and 799 flagged on a surface with padding; every other byte stays as it was.
  GuardedSurface s(800, 32, 2600, 1);
  DrawnRows rows;
  for (int y : {0, 1, 400, 799}) rows.drawn[y] = true;
  ASSERT_TRUE(clear_drawn_rows(s.surface(), rows));
  const unsigned char* base = s.bytes() + s.guard_bytes();
  for (int y = 0; y < 800; ++y) {
    const bool flagged = y == 0 || y == 1 || y == 400 || y == 799;
    EXPECT_FALSE(rows.drawn[y]) << "row " << y;
    for (size_t i = 0; i < 2600; ++i) {
      const unsigned char expected = flagged && i < 2560 ? 0x00 : 0x5A;
      ASSERT_EQ(base[size_t(y) * 2600 + i], expected) << "row " << y << " byte " << i;
    }
  }
  for (size_t i = 0; i < s.guard_bytes(); ++i) {
    ASSERT_EQ(s.bytes()[i], 0x5A) << "before the surface, byte " << i;
    ASSERT_EQ(base[size_t(800) * 2600 + i], 0x5A) << "after the surface, byte " << i;
  }
}

TEST(ClearDrawnRows, PassFlagsEveryRowItDrawsSoThatClearingThemLeavesBlack) {
  // A pass with every trace moving, drawn over black with its rows flagged: clearing those rows
  // leaves no pixel but black.
  GuardedSurface s(800, 32, 2560, 0);
  clear_surface(s.surface());
  Voice voice;
  voice.LFO1.freq = 3.0f;
  voice.LFO2.freq = 50.0f;
  voice.LFO2.ampl = 0.5f;
  voice.LFO3.freq = 7.0f;
  voice.LFO3.type = 2;
  voice.LFO4.freq = 1.0f;
  voice.LFO4.type = 4;
  DrawnRows rows;
  draw_scope(voice, s.surface(), nullptr, &rows);
  int flagged = 0;
  for (bool f : rows.drawn) flagged += f;
  EXPECT_GT(flagged, 100);
  EXPECT_FALSE(rows.drawn[0]);
  ASSERT_TRUE(clear_drawn_rows(s.surface(), rows));
  for (size_t i = 0; i < size_t(640) * 800 * 4; ++i) ASSERT_EQ(s.bytes()[i], 0) << "byte " << i;
}

TEST(ScopePass, NeverWritesRowZeroNorOutsideRowsOneTo799) {
  // LFO4 as a ramp of 160 steps (time + 1/16 a step, to 10) sweeps its trace far above the top
  // and far below the bottom; NaN outputs and row values beyond 32 bits must not escape either.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float ampl, freq;
    int type;
    bool all_lfos;
  } cases[] = {{"ramp up to row -880", -1.0f, 2756.25f, 2, false},
               {"ramp down to row 1120", 1.0f, 2756.25f, 2, false},
               {"rows beyond 32 bits", 3.0e9f, 2756.25f, 2, false},
               {"NaN outputs", nan, 0.0f, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedSurface s(800, 32, 2560, 900);
    Voice voice;
    for (Oscillator* lfo : {&voice.LFO4, &voice.LFO3, &voice.LFO2, &voice.LFO1}) {
      lfo->ampl = c.ampl;
      lfo->freq = c.freq;
      lfo->type = c.type;
      if (!c.all_lfos) break;
    }
    draw_scope(voice, s.surface());
    bool coloured = false;
    for (ptrdiff_t at : s.written()) {
      ASSERT_GE(at, 2560) << "written above row 1";
      ASSERT_LT(at, 800 * 2560) << "written below row 799";
      const uint32_t p = s.word_at(at);
      coloured |= p == 0xFF0000 || p == 0x00FF00 || p == 0x0000FF;
    }
    if (c.all_lfos) {
      EXPECT_FALSE(coloured) << "an LFO trace of NaN was drawn";
    }
  }
}
