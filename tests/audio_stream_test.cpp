// The stream callback on explicit objects: the block it renders and the picture it hands to
// the main thread.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/audio_stream.h"
#include "scope/picture_exchange.h"
#include "synth/voice.h"

namespace {

uint32_t pixel(SDL_Surface* s, int x, int y) {
  uint32_t p;
  std::memcpy(&p, static_cast<unsigned char*>(s->pixels) + y * s->pitch + 4 * x, sizeof p);
  return p;
}

int16_t sample(const std::vector<unsigned char>& block, int index) {
  return static_cast<int16_t>(block[2 * index] | block[2 * index + 1] << 8);
}

}  // namespace

TEST(StreamCallback, RendersTheBlockAndPublishesItsPicture) {
  Voice voice;
  PictureExchange screen;
  ASSERT_TRUE(screen.create());
  StreamContext context{&voice, &screen};

  std::vector<unsigned char> block(stream_buffer_bytes, 0xAB);
  EXPECT_EQ(stream_callback(nullptr, block.data(), stream_buffer_bytes, &context), 1);

  // The first frames of the start settings, left and right alike; the block is filled.
  const int16_t first[] = {1876, 3731, 5542, 7288};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sample(block, 2 * i), first[i]);
    EXPECT_EQ(sample(block, 2 * i + 1), first[i]);
  }
  EXPECT_FALSE(block[block.size() - 1] == 0xAB && block[block.size() - 2] == 0xAB);

  // The picture is handed over: the magenta baseline on row 120, the blue LFO line on 119,
  // row 0 never drawn and black after the clear.
  SDL_Surface* picture = screen.take_latest();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(pixel(picture, 0, 120), 0xFF00FFu);
  EXPECT_EQ(pixel(picture, 639, 119), 0x0000FFu);
  EXPECT_EQ(pixel(picture, 320, 0), 0u);
  EXPECT_EQ(screen.take_latest(), nullptr) << "one picture per block";
}

TEST(StreamCallback, ShortBlockStillRedrawsThePicture) {
  Voice voice;
  PictureExchange screen;
  ASSERT_TRUE(screen.create());
  StreamContext context{&voice, &screen};

  unsigned char block[3] = {1, 2, 3};
  EXPECT_EQ(stream_callback(nullptr, block, 3, &context), 1);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[2], 3);
  ASSERT_NE(screen.take_latest(), nullptr);
}
