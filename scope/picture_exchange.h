// Hands finished pictures from the audio thread to the main thread.
//
// Three 640 x 800 32-bit 0xRRGGBB surfaces: the audio thread draws into one, publishes it
// with one atomic exchange and never waits; the main thread takes the newest published one
// and shows it. Neither side ever sees a surface the other is using.
#pragma once

#include <SDL.h>

#include <atomic>

class PictureExchange {
 public:
  PictureExchange() = default;
  ~PictureExchange();
  PictureExchange(const PictureExchange&) = delete;
  PictureExchange& operator=(const PictureExchange&) = delete;

  // Allocates the three surfaces; false when one cannot be had.
  bool create();

  // Audio thread: the surface to draw the current block into.
  SDL_Surface* drawing() const;
  // Audio thread: hands the drawn surface over; the next drawing() is another one.
  void publish();

  // Main thread: the newest published picture not yet taken, or null when none is new. It
  // stays valid and untouched until the next call.
  SDL_Surface* take_latest();

 private:
  SDL_Surface* surfaces_[3] = {nullptr, nullptr, nullptr};
  int drawing_ = 0;                  // audio thread only
  int showing_ = 1;                  // main thread only
  std::atomic<int> middle_{2};       // index of the published slot, with kFresh when new
  static constexpr int kFresh = 4;
};
