#include "app/scope_window.h"

#include <cstdio>

#include "scope/scope.h"

const char* open_window(ScopeWindow& scope) {
  static char reason[256];
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::snprintf(reason, sizeof reason, "cannot start SDL's video (is there a display?): %s",
                  SDL_GetError());
    return reason;
  }
  // At the display's depth, any pixel format: the blit converts our 0xRRGGBB pictures.
  scope.window = SDL_SetVideoMode(kScopeWidth, kScopeHeight, 0, SDL_ANYFORMAT);
  if (scope.window == nullptr) {
    std::snprintf(reason, sizeof reason, "cannot open the %d x %d window: %s", kScopeWidth,
                  kScopeHeight, SDL_GetError());
    return reason;
  }
  if (!scope.screen.create()) {
    std::snprintf(reason, sizeof reason, "no memory for the oscilloscope pictures");
    return reason;
  }
  return nullptr;
}

void present_picture(ScopeWindow& scope) {
  SDL_Surface* picture = scope.screen.take_latest();
  if (picture == nullptr) return;
  SDL_BlitSurface(picture, nullptr, scope.window, nullptr);
  SDL_Flip(scope.window);
}
