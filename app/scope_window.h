// The oscilloscope window and the pictures shown in it.
//
// The audio thread draws each block's picture into a 640 x 800 32-bit 0xRRGGBB software
// surface of `screen` and publishes it, unless the picture published last is the one it would
// draw; the main thread takes the newest picture and shows it in the window (blit, flip), and
// shows it again when the window system has lost the window's pixels. Every SDL window call
// stays on the main thread, which today's window systems require.
#pragma once

#include <SDL.h>

#include <chrono>

#include "scope/cycles_scope.h"
#include "scope/picture_exchange.h"
#include "synth/voice.h"

struct ScopeWindow {
  SDL_Surface* window = nullptr;  // SDL's window surface; main thread only
  PictureExchange screen;         // drawn on the audio thread, shown on the main thread
  // Main thread, for picture_wait_ms(): the settings and note last seen, and until when a new
  // picture may come because they changed.
  VoiceReading seen_settings{};
  int32_t seen_note = 0;
  std::chrono::steady_clock::time_point pictures_due_until{};
  // Main thread: the cycles the cycles view shows, kept while the block view is shown; and
  // whether the window holds the picture it shows (new pictures are left untaken meanwhile).
  int32_t cycles = kDefaultCycles;
  bool frozen = false;
};

// Asks SDL to present the window by a plain copy of its pixels rather than through OpenGL
// (unless the user's environment says otherwise). Call before any thread starts.
void prefer_plain_presentation();

// Initialises SDL's video, opens the 640 x 800 window and allocates the pictures. Null when
// all is there; otherwise what is missing, as one line's text. Main thread.
const char* open_window(ScopeWindow& scope);

// How long the main loop, with nothing to do, may wait for a key or a window event before a
// new picture could need showing: 20 ms while one may come (the picture taken last was drawn
// from settings that changed while it was drawn or that draw random numbers, or the settings
// or the note changed less than three blocks ago); half a second while the picture stays as
// it is, since only a change of settings, which the main thread makes itself, brings a new
// one, or while the window holds its picture. Main thread.
int picture_wait_ms(ScopeWindow& scope, const Voice& voice);

// Tells picture_wait_ms() that new pictures come (as after a change of settings): the view was
// changed. Main thread.
void expect_new_pictures(ScopeWindow& scope);

// Shows the newest finished picture, if there is one the window does not show yet; with
// `again` (the window system lost the window's pixels: uncovered, resized, re-exposed) it shows
// the one it showed last when none is newer. True when it showed one. Nothing is copied or
// shown while the picture stays the same. While `frozen`, only the picture shown is shown
// again. Main thread.
bool present_picture(ScopeWindow& scope, bool again = false);
