// Hands finished pictures from the audio thread to the main thread: a triple buffer.
//
// Three 640 x 800 software surfaces of 32-bit 0xRRGGBB pixels. At any moment one belongs to
// the audio thread (being drawn), one to the main thread (being shown) and one is in the
// middle: the last picture published, or one already taken. Ownership changes only by one
// atomic exchange of the middle slot, so the audio thread never waits, locks or allocates, and
// the main thread only ever gets a surface whose drawing is complete: the exchange releases
// the drawing to the thread that acquires the slot.
//
// When the audio thread publishes faster than the main thread takes, older pictures are simply
// replaced; the main thread always gets the newest. The audio side also keeps the record of the
// pass that drew the newest picture it published, so that it need not draw and publish that
// picture again (scope/pass_record.h).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

#include "scope/pass_record.h"
#include "scope/picture.h"

class PictureExchange {
 public:
  PictureExchange() = default;
  ~PictureExchange();
  PictureExchange(const PictureExchange&) = delete;
  PictureExchange& operator=(const PictureExchange&) = delete;

  // Allocates the three surfaces (black); false when one cannot be had, with none kept. Works
  // before any SDL_Init: a software surface needs no video subsystem. Call it once, before the
  // audio thread starts.
  bool create();

  // Audio thread: the surface to draw the current block into. Only the audio thread touches it
  // until publish().
  SDL_Surface* drawing() const;
  // Audio thread: hands the drawn surface over; the next drawing() is another one. One atomic
  // exchange; never waits, never allocates. `drawn_from` is the record of the pass that drew
  // it; without one, nothing stands in for a pass over the newest picture.
  void publish(const ScopePassRecord& drawn_from = ScopePassRecord());

  // Audio thread: the rows of the drawing surface drawn into since it was last cleared. Who
  // draws into drawing() flags the rows there, so that clearing them clears the surface.
  DrawnRows& drawing_rows() { return rows_[drawing_]; }

  // Audio thread: the record of the pass that drew the newest picture published.
  const ScopePassRecord& newest_drawn_from() const { return newest_drawn_from_; }

  // Main thread: the newest published picture not yet taken, or null when none is new. The
  // surface taken stays untouched by the audio thread until the main thread's next take that
  // returns a new picture, so it can be blitted and flipped at leisure.
  SDL_Surface* take_latest();

  // Main thread: the picture taken last (a black one before the first take). It stays as it is
  // until the next take that returns a new picture, so the window can be given it again.
  SDL_Surface* taken() const { return surfaces_[showing_]; }

  // Main thread: the picture taken last was published with a repeatable record: no new picture
  // comes until the settings change.
  bool taken_is_steady() const { return taken_steady_; }

 private:
  // The middle slot holds a surface index (0..2), while the picture there has not been taken
  // yet the fresh bit, and the steady bit of the picture published there.
  static constexpr uint32_t kIndexMask = 3;
  static constexpr uint32_t kFresh = 4;
  static constexpr uint32_t kSteady = 8;

  SDL_Surface* surfaces_[3] = {nullptr, nullptr, nullptr};
  DrawnRows rows_[3];  // of each surface; the audio thread's (created black: none drawn)
  uint32_t drawing_ = 0;             // audio thread only
  ScopePassRecord newest_drawn_from_;  // audio thread only
  uint32_t showing_ = 1;             // main thread only
  bool taken_steady_ = false;        // main thread only
  std::atomic<uint32_t> middle_{2};  // shared: exchanged by both threads
};
