/*
 * Checks that a surface fits the picture and blackens it, whole or by flagged rows, writing
 * straight to pixel memory between lock and unlock.
 */
#include "scope/picture_surface.h"

#include <cstring>

bool can_hold_picture(const SDL_Surface* surface) {
  // The null tests come first because && stops there, before the format is read.
  return surface != nullptr && surface->pixels != nullptr && surface->format != nullptr &&
         surface->format->BytesPerPixel == 4 && surface->w >= kScopeWidth &&
         surface->h >= kScopeHeight;
}

bool clear_surface(SDL_Surface* surface) {
  if (surface == nullptr) return false;
  if (SDL_LockSurface(surface) != 0) return false;  // nothing cleared, nothing to unlock
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  // memset repeats one byte, which gives black because all four bytes of a 0 pixel are alike.
  const int fill = int(black & 0xFFu);
  const size_t row_bytes = size_t(surface->w) * size_t(surface->format->BytesPerPixel);
  auto* row = static_cast<unsigned char*>(surface->pixels);
  for (int y = 0; y < surface->h; ++y, row += surface->pitch) {
    std::memset(row, fill, row_bytes);  // the padding after the pixels stays as it is
  }
  SDL_UnlockSurface(surface);
  return true;
}

bool clear_drawn_rows(SDL_Surface* surface, DrawnRows& rows) {
  // The loop below runs to 800 whatever the surface's height, so a smaller one must be refused
  // here.
  if (!can_hold_picture(surface)) return false;
  if (SDL_LockSurface(surface) != 0) return false;
  const int fill = int(SDL_MapRGB(surface->format, 0, 0, 0) & 0xFFu);
  const size_t row_bytes = size_t(surface->w) * size_t(surface->format->BytesPerPixel);
  auto* pixels = static_cast<unsigned char*>(surface->pixels);
  for (int y = 0; y < kScopeHeight; ++y) {
    if (!rows.drawn[y]) continue;
    std::memset(pixels + size_t(y) * surface->pitch, fill, row_bytes);
    // Dropped only after the fill, so after a failed lock the row is still due for clearing.
    rows.drawn[y] = false;
  }
  SDL_UnlockSurface(surface);
  return true;
}
