#include "scope/picture_exchange.h"

#include "scope/picture_surface.h"

namespace {

// Direct colour, 0xRRGGBB in each 32-bit word, so the traces' colours are written as they are
// and SDL converts them once, in the blit to the window, whatever the window's format.
constexpr Uint32 kRedMask = 0xFF0000;
constexpr Uint32 kGreenMask = 0x00FF00;
constexpr Uint32 kBlueMask = 0x0000FF;

}  // namespace

PictureExchange::~PictureExchange() {
  for (SDL_Surface*& s : surfaces_) {
    SDL_FreeSurface(s);  // null is fine
    s = nullptr;
  }
}

bool PictureExchange::create() {
  for (SDL_Surface*& s : surfaces_) {
    if (s != nullptr) continue;
    s = SDL_CreateRGBSurface(SDL_SWSURFACE, kScopeWidth, kScopeHeight, 32, kRedMask, kGreenMask,
                             kBlueMask, 0);
    if (s == nullptr) {
      for (SDL_Surface*& made : surfaces_) {
        SDL_FreeSurface(made);
        made = nullptr;
      }
      return false;
    }
    clear_surface(s);
  }
  return true;
}

SDL_Surface* PictureExchange::drawing() const { return surfaces_[drawing_]; }

void PictureExchange::publish(const ScopePassRecord& drawn_from) {
  newest_drawn_from_ = drawn_from;
  // Release: the drawing is complete before the main thread can acquire this index. Acquire:
  // the main thread's reads of the surface handed back here are complete before it is redrawn.
  const uint32_t steady = drawn_from.repeatable() ? kSteady : 0;
  const uint32_t previous =
      middle_.exchange(drawing_ | kFresh | steady, std::memory_order_acq_rel);
  drawing_ = previous & kIndexMask;
}

SDL_Surface* PictureExchange::take_latest() {
  // Only publish() sets the fresh bit and only this thread clears it, so once it is seen the
  // exchange below is sure to get a fresh picture (perhaps an even newer one).
  if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return nullptr;
  const uint32_t previous = middle_.exchange(showing_, std::memory_order_acq_rel);
  showing_ = previous & kIndexMask;
  taken_steady_ = (previous & kSteady) != 0;
  return surfaces_[showing_];
}
