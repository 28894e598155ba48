// The oscilloscope picture: a 640 x 800 surface of 32-bit 0xRRGGBB pixels, redrawn for
// every audio block from a silent re-run of the voice.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "synth/voice.h"

constexpr int kScopeWidth = 640;
constexpr int kScopeHeight = 800;

// Fills the surface with black (under the surface lock; nothing when the lock fails).
void clear_surface(SDL_Surface* surface);

// Writes one 32-bit pixel at column x, row y when 0 < y < 800. x must lie in 0..639.
void plot_pixel(SDL_Surface* surface, int32_t x, int32_t y, uint32_t colour);

// Re-runs the voice from time zero for 12,802 steps without its note step, plotting the
// eight traces; the running times are restored afterwards. Audio thread.
void draw_scope(Voice& voice, SDL_Surface* surface);
