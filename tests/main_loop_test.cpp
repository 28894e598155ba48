// One pass of the main loop at a time, with a real SDL event queue (the dummy video driver)
// and standard input replaced by a pipe holding the console keys. The console's reader keeps
// its state (the end of input once seen) for the whole process: CTest runs each test in a
// process of its own.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/audio_stream.h"
#include "app/main_loop.h"
#include "app/program.h"
#include "app/scope_window.h"
#include "synth/random.h"
#include "tests/support/captured_output.h"
#include "tests/support/environment.h"
#include "tests/support/standard_input.h"

namespace {

class MainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    set_environment("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // 32 bits: SDL 1.2's dummy driver would otherwise give an 8-bit palette window.
    scope.window = SDL_SetVideoMode(640, 800, 32, SDL_SWSURFACE);
    ASSERT_NE(scope.window, nullptr) << SDL_GetError();
    ASSERT_TRUE(scope.screen.create());
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    program = std::make_unique<Program>();
    program->running = true;
  }
  void TearDown() override { SDL_Quit(); }

  // Standard input becomes a pipe holding `keys`, then its end.
  void console_input(const std::string& keys) { ASSERT_TRUE(standard_input.feed(keys)); }

  // One pass, which must not end the program; what it printed.
  std::string pass() {
    LoopAction action = LoopAction::carry_on;
    const std::string printed = pass(action);
    EXPECT_EQ(action, LoopAction::carry_on) << "Escape handled where none was queued";
    return printed;
  }

  // One pass; what it printed, and in `action` what it returned.
  std::string pass(LoopAction& action) {
    return printed_by([&](std::FILE* out) { action = main_loop_pass(*program, scope, out); });
  }

  StandardInput standard_input;  // put back after each test
  ScopeWindow scope;
  std::unique_ptr<Program> program;
};

const char* kLfoLine =
    "Freq [0.000] Ampl [1.000] Phase [1.000] - AFreq [0.000] AAmpl [1.000] APhase [1.000]  \n";

}  // namespace

TEST_F(MainLoop, FirstPassPostsTheFirstNoteBeforeItsKeyAndTheNextPassPlaysIt) {
  console_input("a");

  // Gate closed: "MIAM" and the user event; then the waiting key 'a' and its block.
  const std::string lfo = kLfoLine;
  EXPECT_EQ(pass(),
            "MIAM\n"
            "Note [59] -> [440.000000]\n"
            "Freq [440.000] Ampl [1.000] Phase [1.000] - AFreq [440.000] AAmpl [1.000] "
            "APhase [1.000]  \n" +
                lfo + lfo + lfo + lfo + "VCA [10.000000][400.000000][0.000000] \n");
  EXPECT_EQ(int32_t(program->voice.note), 59);

  // The pump answers the event with the first random note, 54, which opens the gate.
  EXPECT_EQ(pass(), "UNTRIG\n");
  EXPECT_EQ(int32_t(program->voice.note), 54);
  EXPECT_EQ(program->VCA.gate, 1);

  // End of input: no key, no event, no more "MIAM"; the loop goes on.
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(pass(), "");
  EXPECT_TRUE(program->running);
}

TEST_F(MainLoop, NoteKeyBeforeTheFirstPassMeansNoMiam) {
  console_input("");
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_z;
  ASSERT_EQ(SDL_PushEvent(&event), 0);
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(int32_t(program->voice.note), 58);
  EXPECT_EQ(program->VCA.gate, 1);
}

TEST_F(MainLoop, EscapeInTheWindowEndsThePassBeforeTheFirstNoteAndTheKey) {
  // A console key waits and the gate is closed, yet the pass stops at Escape: no "MIAM", no
  // status block, the key left for no one.
  console_input("a");
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_ESCAPE;
  ASSERT_EQ(SDL_PushEvent(&event), 0);
  LoopAction action = LoopAction::carry_on;
  EXPECT_EQ(pass(action), "");
  EXPECT_EQ(action, LoopAction::quit_now);
  EXPECT_EQ(int32_t(program->voice.note), 58);
  EXPECT_TRUE(program->running) << "the quit key did not run";
}

// The scope's keys add a line of their own before the status block; they never take it away.
TEST_F(MainLoop, ScopeKeysPrintTheirLineAndTheStatusBlockAsEveryKeyDoes) {
  console_input("1/*2");
  program->VCA.gate = 1;  // no first-note event in the way
  std::string printed;
  for (int i = 0; i < 4; ++i) printed += pass();
  EXPECT_EQ(printed.find("MIAM"), std::string::npos);
  const std::vector<std::string> lines = lines_of(printed);
  const char* scope_lines[] = {"Scope [cycles] Cycles [4] [live]",
                               "Scope [cycles] Cycles [3] [live]",
                               "Scope [cycles] Cycles [4] [live]",
                               "Scope [cycles] Cycles [4] [frozen]"};
  ASSERT_EQ(lines.size(), 4u * 8u) << printed;
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(lines[k * 8], scope_lines[k]);
    EXPECT_EQ(lines[k * 8 + 1].rfind("Note [", 0), 0u) << lines[k * 8 + 1];
    EXPECT_EQ(lines[k * 8 + 7].rfind("VCA [", 0), 0u) << lines[k * 8 + 7];
  }
}

namespace {

// The colour of one pixel of the window, whatever its format.
uint32_t window_rgb(SDL_Surface* window, int x, int y) {
  SDL_LockSurface(window);
  const auto* at = static_cast<const Uint8*>(window->pixels) + y * window->pitch +
                   x * window->format->BytesPerPixel;
  Uint32 pixel = 0;
  std::memcpy(&pixel, at, window->format->BytesPerPixel);
  SDL_UnlockSurface(window);
  Uint8 r, g, b;
  SDL_GetRGB(pixel, window->format, &r, &g, &b);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

}  // namespace

TEST_F(MainLoop, WindowGetsEachNewPictureOnceAndTheLastOneAgainWhenExposed) {
  console_input("");
  program->VCA.gate = 1;  // no first-note event in the way
  // The audio side publishes a picture with one red pixel.
  SDL_Surface* drawn = scope.screen.drawing();
  static_cast<uint32_t*>(drawn->pixels)[20 * drawn->pitch / 4 + 10] = 0xFF0000;
  scope.screen.publish();
  pass();
  ASSERT_EQ(window_rgb(scope.window, 10, 20), 0xFF0000u);

  // The window loses its pixels. No new picture: nothing is copied or shown.
  SDL_FillRect(scope.window, nullptr, SDL_MapRGB(scope.window->format, 0, 0, 0xFF));
  pass();
  EXPECT_EQ(window_rgb(scope.window, 10, 20), 0x0000FFu);

  // The window system asks for the pixels again: the last picture comes back.
  SDL_Event event{};
  event.type = SDL_VIDEOEXPOSE;
  ASSERT_EQ(SDL_PushEvent(&event), 0);
  pass();
  EXPECT_EQ(window_rgb(scope.window, 10, 20), 0xFF0000u);
  EXPECT_EQ(window_rgb(scope.window, 11, 20), 0x000000u);
}

TEST(PictureWait, ShortWhileANewPictureMayComeLongWhileThePictureStays) {
  // The audio side's pictures through the real callback; the main side's wait as the idle main
  // loop asks for it. "Long ago" moves the last change of settings out of the three blocks.
  Program program;
  ScopeWindow scope;
  ASSERT_TRUE(scope.screen.create());
  StreamContext context{&program.voice, &scope.screen};
  std::vector<unsigned char> block(stream_buffer_bytes);
  auto play = [&] { stream_callback(nullptr, block.data(), int32_t(block.size()), &context); };
  auto long_ago = [&] { scope.pictures_due_until = {}; };

  EXPECT_EQ(picture_wait_ms(scope, program.voice), 20) << "no picture shown yet";
  play();
  ASSERT_NE(scope.screen.take_latest(), nullptr);
  EXPECT_EQ(picture_wait_ms(scope, program.voice), 20) << "the settings were just seen";
  long_ago();
  EXPECT_EQ(picture_wait_ms(scope, program.voice), 500) << "the picture stays as it is";

  program.voice.LFO1.freq = 0.5f;  // a key
  EXPECT_EQ(picture_wait_ms(scope, program.voice), 20) << "a knob changed";
  play();
  ASSERT_NE(scope.screen.take_latest(), nullptr);
  long_ago();
  EXPECT_EQ(picture_wait_ms(scope, program.voice), 500);

  program.voice.note = 60;  // OSC1's frequency follows only with the next block
  EXPECT_EQ(picture_wait_ms(scope, program.voice), 20) << "the note changed";
  long_ago();

  program.voice.LFO2.type = 5;  // random impulses: every block a new picture
  play();
  ASSERT_NE(scope.screen.take_latest(), nullptr);
  long_ago();
  EXPECT_EQ(picture_wait_ms(scope, program.voice), 20) << "a picture that draws is followed by another";
}
