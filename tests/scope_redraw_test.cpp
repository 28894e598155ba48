// The stream callback leaves the scope pass out when the picture published last is provably the
// one it would draw. Each program here runs beside a twin that makes every pass in full, in the
// described order (clear, block, pass), on its own surface: after every block the two must agree
// on everything a user or a test can see (the samples, the picture the window gets, the status
// block, the bits of every oscillator field, the random sequence), keys landing between blocks
// and during a pass included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/audio_stream.h"
#include "app/controls.h"
#include "app/program.h"
#include "scope/picture_exchange.h"
#include "scope/picture_surface.h"
#include "scope/scope.h"
#include "tests/support/float_bits.h"
#include "tests/support/scope_support.h"
#include "tests/support/captured_output.h"

namespace {

using scope_reference::first_difference;
using scope_reference::pixels_of;
using scope_reference::PictureSurface;

void press(Program& program, const std::string& keys) {
  printed_by([&](std::FILE* out) {
    for (unsigned char key : keys) handle_console_key(program, key, out);
  });
}

std::string status_of(const Program& program) {
  return printed_by([&](std::FILE* out) { print_status(program, out); });
}

// Every field of every oscillator, by its bits; and where the random sequence stands.
std::string fields_of(const Voice& v) {
  const Oscillator* all[] = {&v.OSC1, &v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4, &v.OSC2};
  const char* names[] = {"OSC1", "LFO1", "LFO2", "LFO3", "LFO4", "OSC2"};
  std::string s;
  char line[160];
  for (int i = 0; i < 6; ++i) {
    const Oscillator& o = *all[i];
    std::snprintf(line, sizeof line, "%s out %08x time %08x aphase %08x aampl %08x afreq %08x\n",
                  names[i], float_bits(o.out), float_bits(o.time), float_bits(o.aphase),
                  float_bits(o.aampl), float_bits(o.afreq));
    s += line;
  }
  RandomSequence next = v.random;
  return s + "next random " + std::to_string(next.draw()) + "\n";
}

// The program under test, played through its own stream callback, and the picture its window
// would show: the newest one published.
struct Played {
  std::unique_ptr<Program> program = std::make_unique<Program>();
  PictureExchange screen;
  SDL_Surface* shown = nullptr;
  std::vector<unsigned char> block = std::vector<unsigned char>(stream_buffer_bytes);
  StreamContext context{&program->voice, &screen};

  Played() { EXPECT_TRUE(screen.create()); }
  // One block; true when it published a new picture.
  bool play() {
    stream_callback(nullptr, block.data(), int32_t(block.size()), &context);
    return take();
  }
  bool take() {
    SDL_Surface* newest = screen.take_latest();
    if (newest != nullptr) shown = newest;
    return newest != nullptr;
  }
};

// The twin: every pass in full, as described.
struct Twin {
  std::unique_ptr<Program> program = std::make_unique<Program>();
  PictureSurface picture;
  std::vector<unsigned char> block = std::vector<unsigned char>(stream_buffer_bytes);

  void play() {
    clear_surface(picture.surface);
    render_frames(program->voice, block.data(), int32_t(block.size()));
    draw_scope(program->voice, picture.surface);
  }
};

// Empty when the played program and its twin agree on everything observable.
std::string difference(const Played& played, const Twin& twin) {
  if (played.block != twin.block) return "the samples differ";
  if (played.shown == nullptr) return "no picture was ever published";
  const std::string pixels = first_difference(pixels_of(twin.picture.surface), pixels_of(played.shown));
  if (!pixels.empty()) return "the picture: " + pixels;
  const std::string fields = fields_of(played.program->voice), twin_fields = fields_of(twin.program->voice);
  if (fields != twin_fields) return "the fields:\n" + fields + "instead of\n" + twin_fields;
  if (status_of(*played.program) != status_of(*twin.program)) return "the status block differs";
  return "";
}

}  // namespace

TEST(ScopeRedraw, LeftOutPassesLeaveEverythingAsTheFullPassesDo) {
  // Keys before each block, and whether the block must publish a new picture. A pass drawn
  // again would not be wrong, only wasted; a pass left out where it changes something is what
  // the twin catches.
  const std::string hundred_f(100, 'f'), hundred_s(100, 's');
  const struct {
    std::string keys;
    bool new_picture;
    const char* why;
  } blocks[] = {
      {"", true, "the first block"},
      {"", false, "the start settings again"},
      {"e", true, "LFO1 at 0.5 Hz"},
      {"", false, "a moving LFO draws the same picture from time zero"},
      {"a", true, "a note up: the pass reads OSC1's frequency as the block left it"},
      {"", false, "the same note"},
      {"77", true, "LFO1 a ramp"},
      {"ed", false, "up and back down between two blocks: the same settings as the last pass"},
      {"d", true, "LFO1 down to 0"},
      {"u", true, "LFO3 at 1 Hz"},
      {"777", true, "LFO1 random impulses: the pass draws"},
      {"", true, "a pass that draws is never left out"},
      {"", true, "nor the next one"},
      {hundred_f, true, "LFO1's amplitude at 0: impulses that draw nothing"},
      {"", false, "nothing drawn, so the pass repeats"},
      {"+++++", true, "OSC1 random impulses"},
      {"", true, "OSC1 draws"},
      {hundred_s, true, "OSC1's amplitude at 0"},
      {"", false, "no LFO1 modulation, so OSC1's applied amplitude stays 0: no draw"},
  };
  Played played;
  Twin twin;
  for (size_t b = 0; b < std::size(blocks); ++b) {
    SCOPED_TRACE(testing::Message() << "block " << b << ": " << blocks[b].why);
    press(*played.program, blocks[b].keys);
    press(*twin.program, blocks[b].keys);
    EXPECT_EQ(played.play(), blocks[b].new_picture);
    twin.play();
    const std::string d = difference(played, twin);
    ASSERT_TRUE(d.empty()) << d;
  }
}

// The race suite runs on its own (CTest runs it alone): its helper thread must run while the
// pass does, which a machine busy with other tests does not always allow.
TEST(ScopeRedrawRace, KeyLandingDuringAPassIsDrawnInFullByTheNextBlock) {
  // A helper thread presses the keys while the pass runs: the first when LFO1's running time
  // (3 Hz: zero when the pass starts, 0.87 when it ends) passes 0.25, the second at 0.5, so the
  // picture changes partway. The next block must draw the settings as they then stand: a pass
  // whose settings changed partway stands for no later one, not even when they came back to
  // where they started. Where the helper misses the pass (a busy machine), the try is made
  // again; a machine that never once runs the helper during the pass cannot show the case, and
  // the test says so as a skip rather than a failure of the code.
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {{"LFO4 to 1 Hz", "o"}, {"LFO4 to 1 Hz and back to 0", "ol"}};
  const std::string start_keys = "eeeeee";  // LFO1 at 3 Hz
  std::string missed;  // the cases no try could show

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole pictures of the settings before the keys and after the first one.
    Twin before, changed;
    press(*before.program, start_keys);
    press(*changed.program, start_keys + c.keys[0]);
    before.play();
    changed.play();
    const auto before_pixels = pixels_of(before.picture.surface);
    const auto changed_pixels = pixels_of(changed.picture.surface);
    ASSERT_NE(before_pixels, changed_pixels) << "the key must change the picture";

    bool torn = false;
    for (int attempt = 0; attempt < 200 && !torn; ++attempt) {
      Played played;
      Program& program = *played.program;
      press(program, start_keys);
      render_frames(program.voice, played.block.data(), int32_t(played.block.size()));
      std::atomic<bool> helper_running{false}, pass_started{false}, pass_done{false};
      std::thread keys([&] {
        const auto lfo1_time = [&program] { return float(program.voice.LFO1.time); };
        helper_running = true;
        while (!pass_started) {
        }
        while (lfo1_time() >= 0.1f && !pass_done) {  // the pass starts from time zero
        }
        const float at[] = {0.25f, 0.5f};
        printed_by([&](std::FILE* out) {
          for (size_t k = 0; k < c.keys.size(); ++k) {
            while (lfo1_time() < at[k] && !pass_done) {
            }
            handle_console_key(program, c.keys[k], out);
          }
        });
      });
      // The pass starts once the helper runs: a thread that is still being woken up would
      // miss the pass's start (about a tenth of it) and press its keys only after the pass.
      while (!helper_running) {
      }
      pass_started = true;
      redraw_scope(program.voice, played.screen);
      pass_done = true;
      keys.join();
      ASSERT_TRUE(played.take());
      const auto pixels = pixels_of(played.shown);
      torn = pixels != before_pixels && pixels != changed_pixels;
      if (!torn) continue;

      // No key since: the next block shows the settings as the keys left them, whole.
      EXPECT_TRUE(played.play()) << "the torn picture was kept";
      Twin twin;
      press(*twin.program, start_keys);
      twin.play();
      press(*twin.program, c.keys);
      twin.play();
      const std::string d = difference(played, twin);
      EXPECT_TRUE(d.empty()) << d;
    }
    if (!torn) missed += std::string(missed.empty() ? "" : ", ") + c.name;
  }
  if (!missed.empty()) GTEST_SKIP() << "no try had the keys land during the pass: " << missed;
}
