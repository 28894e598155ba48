#include "app/main_loop.h"

#include <SDL.h>

#include "app/audio_stream.h"
#include "app/console.h"
#include "app/controls.h"

namespace {

// The event that asks the window event pump for a random note.
void post_first_note_event() {
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  event.user.code = 1;
  event.user.data1 = nullptr;
  event.user.data2 = nullptr;
  SDL_PushEvent(&event);  // if the queue is full, the next pass posts again
}

// With nothing to do, a pass waits for a console key. Where the window system's connection
// can be watched as well, a window event ends the wait the moment it comes in, so the wait
// only bounds how late a finished picture is shown (picture_wait_ms). Elsewhere the wait is
// 2 ms, so that a window event is still taken within a few milliseconds.
constexpr int kIdleWaitMs = 2;

}  // namespace

void main_loop_pass(Program& program, ScopeWindow& scope, std::FILE* out, ShutdownHook on_escape) {
  const bool exposed = pump_window_events(program, out, on_escape);

  // The pump has just emptied the window's queue: the only event that can be waiting now is
  // the one posted here.
  const bool event_posted = program.VCA.gate == 0;
  if (event_posted) {
    post_first_note_event();
    std::fputs("MIAM\n", out);
  }

  // Presenting talks to the window system, which may hand SDL window events on the way; the
  // next pass takes them before any wait.
  const bool presented = present_picture(scope, exposed);

  if (!console_key_waiting()) {
    if (!event_posted && !presented) {  // nothing to do: wait rather than spin
      const int wait_ms =
          scope.events_fd >= 0 ? picture_wait_ms(scope, program.voice) : kIdleWaitMs;
      console_wait_for_key(wait_ms, scope.events_fd);
    }
    return;
  }
  const int key = console_read_key();
  if (key >= 0) handle_console_key(program, key, out);
}

void run_main_loop(Program& program, ScopeWindow& scope) {
  program.running = true;
  while (program.running && console_termination_signal() == 0) {
    // Escape in the window: the sound stops before the exit handlers release the window.
    main_loop_pass(program, scope, stdout, close_sound);
  }
}
