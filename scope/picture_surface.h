// The surface a picture is drawn into: whether a surface can hold one, and clearing it.
#pragma once

#include <SDL.h>

#include "scope/picture.h"

// The pass writes whole 32-bit words up to row 799 and column 639: anything smaller or of
// another depth would be written outside.
bool can_hold_picture(const SDL_Surface* surface);

// Fills the first w x BytesPerPixel bytes of every row with the low byte of the surface's
// black (0 in any direct-colour format), under SDL_LockSurface; when the lock fails nothing is
// cleared. Bytes between the end of a row's pixels and the next row are left alone. A null
// surface is ignored. True when the surface was cleared.
bool clear_surface(SDL_Surface* surface);

// clear_surface() for a 640 x 800 picture whose rows other than those flagged in `rows` are
// black already: only the flagged rows are filled, and their flags dropped. False, with
// nothing cleared or dropped, when the lock fails.
bool clear_drawn_rows(SDL_Surface* surface, DrawnRows& rows);
