#include "app/main_loop.h"

#include <SDL.h>

#include "console/console.h"
#include "console/console_output.h"
#include "app/controls.h"
#include "app/midi_control.h"
#include "app/scope_keys.h"
#include "app/session_recorder.h"
#include "app/preset_control.h"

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

// With nothing to do, a pass waits for a console key. Where the window's events can be
// watched as well, one ends the wait the moment it comes in, so the wait only bounds how late
// a finished picture is shown (picture_wait_ms). Elsewhere the wait is 2 ms, so that a window
// event is still taken within a few milliseconds.
constexpr int kIdleWaitMs = 2;

}  // namespace

LoopAction main_loop_pass(Program& program, ScopeWindow& scope, std::FILE* out) {
  const LoopAction window = pump_window_events(program, out);
  if (window == LoopAction::quit_now) return LoopAction::quit_now;

  // MIDI input, with --midi: its events are applied as they come, its status block may be
  // held back a little (midi_wait_ms).
  int midi_wait_ms = -1;
  const bool midi_taken =
      program.midi != nullptr &&
      take_midi_events(program, *program.midi_play, *program.midi, out, stderr, &midi_wait_ms);

  // The pump has just emptied the window's queue: the only event that can be waiting now is
  // the one posted here.
  const bool event_posted = program.VCA.gate == 0;
  if (event_posted) {
    post_first_note_event();
    std::fputs("MIAM\n", out);
  }

  // Presenting talks to the window system, which may hand SDL window events on the way; the
  // next pass takes them before any wait.
  const bool presented = present_picture(scope, window == LoopAction::show_picture_again);

  if (!console_key_waiting()) {
    if (!event_posted && !presented && !midi_taken) {  // nothing to do: wait rather than spin
      int wait_ms =
          console_watches_window() ? picture_wait_ms(scope, program.voice) : kIdleWaitMs;
      if (midi_wait_ms >= 0 && midi_wait_ms < wait_ms) wait_ms = midi_wait_ms;
      console_wait_for_key_or_window(wait_ms);
    }
    return LoopAction::carry_on;
  }
  const int key = console_read_key();
  if (key < 0) return LoopAction::carry_on;
  const int32_t view = program.scope_cycles;
  if (handle_scope_key(program, scope, key, out)) {
    if (int32_t(program.scope_cycles) != view) {
      SessionEvent event;
      event.kind = SessionEventKind::scope;
      event.a = program.scope_cycles;
      record_session_event(program, event);
    }
    // Its line, then the status block that every key prints.
    print_status(program, out);
    return LoopAction::carry_on;
  }
  // A preset key's action and line, then the status block that every key prints.
  if (program.presets != nullptr) take_preset_key(program, *program.presets, key, out, stderr);
  handle_console_key(program, key, out);
  SessionEvent event;
  event.kind = SessionEventKind::key;
  event.a = key;
  record_session_event(program, event);
  return LoopAction::carry_on;
}

int run_main_loop(Program& program, ScopeWindow& scope) {
  // Status blocks are queued for the console, so that a console that is slow or stopped never
  // holds the window; at the end what is queued gets a second to appear.
  std::FILE* out = console_output();
  program.running = true;
  bool escaped = false;
  while (!escaped && program.running && console_termination_status() == 0) {
    escaped = main_loop_pass(program, scope, out) == LoopAction::quit_now;
  }
  console_output_drain(1000);
  return escaped ? 0 : console_termination_status();
}
