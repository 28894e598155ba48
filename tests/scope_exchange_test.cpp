// The hand-over of pictures from the audio thread to the main thread.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "scope/picture_exchange.h"

namespace {

// Every byte of the surface's 640 x 800 pixels is `value`.
bool uniform(const SDL_Surface* s, unsigned char value) {
  std::vector<unsigned char> row(640 * 4, value);
  for (int y = 0; y < 800; ++y) {
    if (std::memcmp(static_cast<const unsigned char*>(s->pixels) + size_t(y) * s->pitch,
                    row.data(), row.size()) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

TEST(PictureExchange, SurfacesAreBlack640By800WithRgbInTheLow24Bits) {
  PictureExchange exchange;
  ASSERT_TRUE(exchange.create());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SDL_Surface* s = exchange.drawing();
    EXPECT_EQ(s->w, 640);
    EXPECT_EQ(s->h, 800);
    EXPECT_EQ(s->format->BitsPerPixel, 32);
    EXPECT_EQ(s->format->Rmask, 0xFF0000u);
    EXPECT_EQ(s->format->Gmask, 0x00FF00u);
    EXPECT_EQ(s->format->Bmask, 0x0000FFu);
    EXPECT_TRUE(uniform(s, 0));
    exchange.publish();
  }
}

TEST(PictureExchange, MainThreadGetsTheNewestPictureOnceAndNeverTheOneBeingDrawn) {
  PictureExchange exchange;
  ASSERT_TRUE(exchange.create());
  EXPECT_EQ(exchange.take_latest(), nullptr);  // nothing published yet

  SDL_Surface* first = exchange.drawing();
  exchange.publish();
  SDL_Surface* second = exchange.drawing();
  EXPECT_NE(second, first);
  EXPECT_EQ(exchange.take_latest(), first);
  EXPECT_EQ(exchange.take_latest(), nullptr);  // already taken

  exchange.publish();  // second
  SDL_Surface* third = exchange.drawing();
  EXPECT_NE(third, first);  // first is being shown
  EXPECT_NE(third, second);
  exchange.publish();  // third replaces second, which goes back to drawing
  EXPECT_EQ(exchange.drawing(), second);
  EXPECT_EQ(exchange.take_latest(), third);  // the newest; second was never shown
  EXPECT_EQ(exchange.drawing(), second);
  EXPECT_EQ(exchange.take_latest(), nullptr);
}

TEST(PictureExchange, TwoThreadsHandOverWholePicturesOnly) {
  // The audio side paints each picture in one grey level, its block number, in two halves with
  // a pause between; the main side checks every picture it takes is one level throughout and
  // newer than the last. A surface shared while drawn shows two levels (and a race for
  // ThreadSanitizer).
  constexpr int kBlocks = 250;
  PictureExchange exchange;
  ASSERT_TRUE(exchange.create());

  std::thread audio([&exchange] {
    for (int block = 1; block <= kBlocks; ++block) {
      SDL_Surface* s = exchange.drawing();
      const size_t half = size_t(s->pitch) * 400;
      std::memset(s->pixels, block, half);
      std::this_thread::yield();
      std::memset(static_cast<unsigned char*>(s->pixels) + half, block, half);
      exchange.publish();
    }
  });

  int last = 0, taken = 0, torn = 0;
  while (last < kBlocks) {
    const SDL_Surface* p = exchange.take_latest();
    if (p == nullptr) {
      std::this_thread::yield();
      continue;
    }
    const int block = *static_cast<const unsigned char*>(p->pixels);
    if (!uniform(p, static_cast<unsigned char>(block))) ++torn;
    EXPECT_GT(block, last) << "an old picture came back";
    if (block <= last) break;
    last = block;
    ++taken;
  }
  audio.join();
  EXPECT_EQ(torn, 0) << "of " << taken << " pictures taken";
  EXPECT_EQ(last, kBlocks);
  EXPECT_EQ(exchange.take_latest(), nullptr);
}
