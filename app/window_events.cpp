#include "app/window_events.h"

#include <SDL.h>

#include <cstdint>

#include "app/session_recorder.h"
#include "synth/numbers.h"

namespace {

// The note a window key plays, or -1 for a key that plays none.
int32_t window_note(int32_t sym) {
  switch (sym) {
    case SDLK_z: return 58;  // 440 Hz
    case SDLK_x: return 63;
    case SDLK_c: return 65;
    case SDLK_v: return 66;
    case SDLK_b: return 68;
    case SDLK_n: return 70;  // 880 Hz
    default: return -1;
  }
}

SessionEvent window_event(SessionEventKind kind, int32_t sym, int32_t note) {
  SessionEvent event;
  event.kind = kind;
  event.a = sym;
  event.b = note;
  return event;
}

// A key other than Escape, pressed or released; with --record, told to the session.
void handle_key(Program& program, std::FILE* out, Uint8 type, SDLKey sym) {
  if (type == SDL_KEYDOWN) {
    press_window_key(program, sym);
    record_session_event(program, window_event(SessionEventKind::press, sym, 0));
    return;
  }
  const int32_t note = draw_random_note(program);
  release_window_key(program, sym, note, out);
  record_session_event(program, window_event(SessionEventKind::release, sym, note));
}

// SDL 1.2's queue holds 128 events, and each time SDL reads the window system's connection it
// queues everything waiting there, dropping what does not fit: a burst of keys that came in
// while the main thread was busy elsewhere would be lost. So the keys are handled the moment
// SDL reads them, by an event filter that runs inside the pump on the main thread, and only
// what the filter lets through waits in the queue: the user events, exposures, and Escape with
// every event after it, so that Escape still ends the program from the queue, before the
// events behind it. Window events the pump ignores anyway (the mouse, focus) are dropped at
// once.
constexpr int kQueueCapacity = 128;

struct KeyTaker {
  Program* program = nullptr;
  std::FILE* out = nullptr;
  bool escape_queued = false;
};
KeyTaker key_taker;

int take_keys_at_once(const SDL_Event* event) {
  if (key_taker.escape_queued || key_taker.program == nullptr) return 1;
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (event->key.keysym.sym == SDLK_ESCAPE) {
        key_taker.escape_queued = true;
        return 1;
      }
      handle_key(*key_taker.program, key_taker.out, event->type, event->key.keysym.sym);
      return 0;
    case SDL_USEREVENT:
    case SDL_VIDEOEXPOSE:
      return 1;
    default:
      return 0;
  }
}

// Installs the filter once. SDL 1.2 itself throws away every event waiting in the queue when a
// filter is set: they are taken out first and put back after, unfiltered, for the pump.
void install_key_taker() {
  SDL_Event waiting[kQueueCapacity];
  const int count = SDL_PeepEvents(waiting, kQueueCapacity, SDL_GETEVENT, SDL_ALLEVENTS);
  SDL_SetEventFilter(take_keys_at_once);
  if (count > 0) SDL_PeepEvents(waiting, count, SDL_ADDEVENT, SDL_ALLEVENTS);
}

}  // namespace

void press_window_key(Program& program, int32_t sym) {
  const int32_t note = window_note(sym);
  if (note < 0) return;
  program.voice.note = note;
  program.VCA.trig();
}

void release_window_key(Program& program, int32_t sym, int32_t random_note, std::FILE* out) {
  if (window_note(sym) >= 0) program.VCA.untrig(out);
  play_random_note(program, random_note, out);
}

int32_t draw_random_note(Program& program) { return trunc_rem(program.random.draw(), 10) + 53; }

void play_random_note(Program& program, int32_t note, std::FILE* out) {
  program.VCA.untrig(out);
  program.voice.note = note;
  program.VCA.trig();
}

void random_note(Program& program, std::FILE* out) {
  const int32_t note = draw_random_note(program);
  play_random_note(program, note, out);
  record_session_event(program, window_event(SessionEventKind::random_note, 0, note));
}

LoopAction pump_window_events(Program& program, std::FILE* out) {
  key_taker.program = &program;
  key_taker.out = out;
  if (SDL_GetEventFilter() != take_keys_at_once) install_key_taker();
  LoopAction action = LoopAction::carry_on;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const SDLKey sym = event.key.keysym.sym;
        if (sym == SDLK_ESCAPE) {
          key_taker.escape_queued = false;  // the events behind it stay unhandled
          return LoopAction::quit_now;
        }
        handle_key(program, out, event.type, sym);
        break;
      }
      case SDL_USEREVENT:
        random_note(program, out);
        break;
      case SDL_VIDEOEXPOSE:
        action = LoopAction::show_picture_again;
        break;
      default:
        break;  // mouse, focus, the close box: nothing
    }
  }
  return action;
}
