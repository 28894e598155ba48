// The oscilloscope window and the pictures shown in it.
//
// The audio thread draws each block's picture into a 640 x 800 32-bit 0xRRGGBB software
// surface of `screen` and publishes it; the main thread takes the newest picture and shows it
// in the window (blit, flip). Every SDL window call stays on the main thread, which today's
// window systems require.
#pragma once

#include <SDL.h>

#include "scope/picture_exchange.h"

struct ScopeWindow {
  SDL_Surface* window = nullptr;  // SDL's window surface; main thread only
  PictureExchange screen;         // drawn on the audio thread, shown on the main thread
};

// Asks SDL to present the window by a plain copy of its pixels rather than through OpenGL
// (unless the user's environment says otherwise). Call before any thread starts.
void prefer_plain_presentation();

// Initialises SDL's video, opens the 640 x 800 window and allocates the pictures. Null when
// all is there; otherwise what is missing, as one line's text. Main thread.
const char* open_window(ScopeWindow& scope);

// Shows the newest finished picture, if there is one the window does not show yet; true when
// it did. Main thread.
bool present_picture(ScopeWindow& scope);
