#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/program.h"
#include "app/window_events.h"
#include "synth/random.h"
#include "tests/support/captured_output.h"
#include "tests/support/environment.h"

namespace {

// A real SDL event queue without a display: the dummy video driver and a window on it. The
// program's random sequence starts afresh with each new Program, as in a new run.
class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    set_environment("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(640, 800, 0, SDL_ANYFORMAT), nullptr) << SDL_GetError();
    drain();  // whatever the window system queued on its own at opening
    program = std::make_unique<Program>();
    program->running = true;
  }
  void TearDown() override { SDL_Quit(); }

  static void drain() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
  }

  static void push_key(Uint8 type, SDLKey sym) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
  }

  static void push_type(Uint8 type, int code = 0) {
    SDL_Event event{};
    event.type = type;
    if (type >= SDL_USEREVENT) event.user.code = code;
    ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
  }

  // One call of the pump, which must drain the queue; what it printed.
  std::string pump() {
    LoopAction action = LoopAction::carry_on;
    const std::string printed = pump(action);
    EXPECT_NE(action, LoopAction::quit_now) << "Escape handled where none was queued";
    return printed;
  }

  // One call of the pump; what it printed, and in `action` what it returned.
  std::string pump(LoopAction& action) {
    const std::string printed =
        printed_by([&](std::FILE* out) { action = pump_window_events(*program, out); });
    exposed = action == LoopAction::show_picture_again;
    return printed;
  }

  std::unique_ptr<Program> program;
  bool exposed = false;  // what the last pump() reported
};

}  // namespace

TEST_F(WindowEvents, NoteKeyPlaysItsNoteAndItsReleaseStartsARandomNote) {
  const struct {
    SDLKey sym;
    int32_t note;
  } keys[] = {{SDLK_z, 58}, {SDLK_x, 63}, {SDLK_c, 65}, {SDLK_v, 66}, {SDLK_b, 68}, {SDLK_n, 70}};
  for (const auto& k : keys) {
    SCOPED_TRACE(SDL_GetKeyName(k.sym));
    program = std::make_unique<Program>();
    program->voice.note = 0;

    push_key(SDL_KEYDOWN, k.sym);
    EXPECT_EQ(pump(), "");
    EXPECT_EQ(int32_t(program->voice.note), k.note);
    EXPECT_EQ(program->VCA.gate, 1);

    // Once for the released key, once for the random note: 41 % 10 + 53.
    push_key(SDL_KEYUP, k.sym);
    EXPECT_EQ(pump(), "UNTRIG\nUNTRIG\n");
    EXPECT_EQ(int32_t(program->voice.note), 54);
    EXPECT_EQ(program->VCA.gate, 1);
  }
}

TEST_F(WindowEvents, OtherKeysDoNothingPressedAndStartARandomNoteReleased) {
  // Among them the console's keys that the window does not play ('a', 'w', ',').
  const SDLKey others[] = {SDLK_SPACE, SDLK_UP, SDLK_LEFT, SDLK_LSHIFT, SDLK_a,
                           SDLK_w,     SDLK_COMMA, SDLK_RETURN};
  for (SDLKey sym : others) {
    SCOPED_TRACE(SDL_GetKeyName(sym));
    program = std::make_unique<Program>();

    push_key(SDL_KEYDOWN, sym);
    EXPECT_EQ(pump(), "");
    EXPECT_EQ(int32_t(program->voice.note), 58);
    EXPECT_EQ(program->VCA.gate, 0);

    push_key(SDL_KEYUP, sym);
    EXPECT_EQ(pump(), "UNTRIG\n");
    EXPECT_EQ(int32_t(program->voice.note), 54);
    EXPECT_EQ(program->VCA.gate, 1);
  }
}

TEST_F(WindowEvents, UserEventsPlayTheMainThreadsRandomNotesInOrder) {
  // From the sequence 41, 18467, 6334, 26500, 19169, ...: each value % 10 + 53.
  const int32_t notes[] = {54, 60, 57, 53, 62, 57, 61, 61, 55, 57};
  for (size_t i = 0; i < std::size(notes); ++i) {
    SCOPED_TRACE("user event " + std::to_string(i + 1));
    push_type(SDL_USEREVENT, i == 0 ? 1 : int(i) * 7);  // the code makes no difference
    EXPECT_EQ(pump(), "UNTRIG\n");
    EXPECT_EQ(int32_t(program->voice.note), notes[i]);
    EXPECT_EQ(program->VCA.gate, 1);
  }
}

TEST_F(WindowEvents, CloseRequestAndOtherEventsAreDropped) {
  push_type(SDL_QUIT);
  push_type(SDL_ACTIVEEVENT);
  push_type(SDL_MOUSEBUTTONDOWN);
  EXPECT_EQ(pump(), "");
  EXPECT_FALSE(exposed);
  EXPECT_EQ(int32_t(program->voice.note), 58);
  EXPECT_EQ(program->VCA.gate, 0);
  EXPECT_TRUE(program->running);

  // The program keeps answering the window after a close request.
  push_type(SDL_QUIT);
  push_key(SDL_KEYDOWN, SDLK_x);
  EXPECT_EQ(pump(), "");
  EXPECT_EQ(int32_t(program->voice.note), 63);
}

TEST_F(WindowEvents, ExposureAmongOtherEventsIsReportedOnce) {
  // The window system wants the window's pixels again; the keys around it still play.
  push_key(SDL_KEYDOWN, SDLK_x);
  push_type(SDL_VIDEOEXPOSE);
  push_type(SDL_VIDEOEXPOSE);
  push_key(SDL_KEYDOWN, SDLK_c);
  EXPECT_EQ(pump(), "");
  EXPECT_TRUE(exposed);
  EXPECT_EQ(int32_t(program->voice.note), 65);
  EXPECT_EQ(pump(), "");
  EXPECT_FALSE(exposed) << "an exposure is reported by the pump that takes it only";
}

TEST_F(WindowEvents, QueuedEventsAreAllHandledInOneCallInQueueOrder) {
  push_key(SDL_KEYDOWN, SDLK_x);   // 63
  push_type(SDL_USEREVENT, 1);     // UNTRIG, 54
  push_key(SDL_KEYDOWN, SDLK_z);   // 58
  push_key(SDL_KEYUP, SDLK_SPACE); // UNTRIG, 60
  EXPECT_EQ(pump(), "UNTRIG\nUNTRIG\n");
  EXPECT_EQ(int32_t(program->voice.note), 60);
  SDL_Event left;
  EXPECT_EQ(SDL_PollEvent(&left), 0) << "the queue is empty after the call";
}

TEST_F(WindowEvents, EscapeSaysQuitNowAndLeavesTheEventsBehindIt) {
  // Pressed or released, Escape ends the program; the events behind it are never handled
  // (C would have set note 65, the release of X would print "UNTRIG") and no line is printed.
  for (Uint8 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SCOPED_TRACE(type == SDL_KEYDOWN ? "pressed" : "released");
    drain();
    program = std::make_unique<Program>();
    push_key(SDL_KEYDOWN, SDLK_x);
    push_key(type, SDLK_ESCAPE);
    push_key(SDL_KEYDOWN, SDLK_c);
    push_key(SDL_KEYUP, SDLK_x);
    LoopAction action = LoopAction::carry_on;
    EXPECT_EQ(pump(action), "");
    EXPECT_EQ(action, LoopAction::quit_now);
    EXPECT_EQ(int32_t(program->voice.note), 63);
    SDL_Event left;
    ASSERT_EQ(SDL_PollEvent(&left), 1) << "the events behind Escape stay queued";
    EXPECT_EQ(left.key.keysym.sym, SDLK_c);
  }
}
