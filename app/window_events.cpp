#include "app/window_events.h"

#include <SDL.h>

#include <cstdint>

#include "synth/numbers.h"
#include "synth/random.h"

namespace {

// The note a window key plays, or -1 for a key that plays none.
int32_t window_note(SDLKey sym) {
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

}  // namespace

void random_note(Program& program, std::FILE* out) {
  program.VCA.untrig(out);
  program.voice.note = trunc_rem(random_draw(), 10) + 53;
  program.VCA.trig();
}

LoopAction pump_window_events(Program& program, std::FILE* out) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_KEYDOWN: {
        const SDLKey sym = event.key.keysym.sym;
        if (sym == SDLK_ESCAPE) return LoopAction::quit_now;
        const int32_t note = window_note(sym);
        if (note >= 0) {
          program.voice.note = note;
          program.VCA.trig();
        }
        break;
      }
      case SDL_KEYUP: {
        const SDLKey sym = event.key.keysym.sym;
        if (sym == SDLK_ESCAPE) return LoopAction::quit_now;
        if (window_note(sym) >= 0) program.VCA.untrig(out);
        random_note(program, out);
        break;
      }
      case SDL_USEREVENT:
        random_note(program, out);
        break;
      default:
        break;  // mouse, focus, exposure, the close box: nothing
    }
  }
  return LoopAction::carry_on;
}
