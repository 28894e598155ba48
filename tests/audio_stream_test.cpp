// The stream callback on explicit objects: the block it renders and the picture it hands to
// the main thread.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/audio_stream.h"
#include "scope/picture_exchange.h"
#include "scope/scope.h"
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

namespace {

// The settings of one sub-block case: OSC1's waveform and, for each LFO, its waveform and
// frequency (0: idle).
struct VoiceCase {
  const char* what;
  int32_t osc1_type;
  int32_t lfo_type[4];
  float lfo_freq[4];
};

void apply(const VoiceCase& c, Voice& v) {
  v.OSC1.type = c.osc1_type;
  Oscillator* const lfos[] = {&v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4};
  for (int i = 0; i < 4; ++i) {
    lfos[i]->type = c.lfo_type[i];
    lfos[i]->freq = c.lfo_freq[i];
  }
}

// A picture as taken right after the call that published it, and the frames rendered by then.
struct Published {
  int64_t after_frames;
  std::vector<uint32_t> pixels;
  bool operator==(const Published& o) const {
    return after_frames == o.after_frames && pixels == o.pixels;
  }
};

// What a run of the stream callback gave: the samples and the pictures published (a picture
// that a pass would draw again is not published again).
struct StreamRun {
  std::vector<unsigned char> sound;
  std::vector<Published> pictures;
};

std::vector<uint32_t> pixels_of(SDL_Surface* s) {
  std::vector<uint32_t> pixels(size_t(640) * 800);
  for (int y = 0; y < 800; ++y) {
    std::memcpy(&pixels[size_t(y) * 640], static_cast<unsigned char*>(s->pixels) + y * s->pitch,
                640 * sizeof(uint32_t));
  }
  return pixels;
}

// `blocks` blocks of the program's stream, in calls of `call_frames` frames (8192: the plain
// mode, a picture per call; fewer: sub-blocks, a picture per 8192 frames). `key`, when given,
// runs between two calls once `key_at` frames have been rendered.
template <typename Key>
StreamRun run_stream(const VoiceCase& c, int blocks, int32_t call_frames, int64_t key_at, Key key) {
  Voice voice;
  apply(c, voice);
  PictureExchange screen;
  EXPECT_TRUE(screen.create());
  StreamContext context{&voice, &screen};
  if (call_frames < kBlockFrames) context.frames_per_picture = kBlockFrames;
  StreamRun run;
  run.sound.assign(size_t(blocks) * stream_buffer_bytes, 0);
  for (int64_t done = 0; done < int64_t(blocks) * kBlockFrames; done += call_frames) {
    if (done == key_at) key(voice);
    EXPECT_EQ(stream_callback(nullptr, run.sound.data() + done * kBytesPerFrame,
                              call_frames * kBytesPerFrame, &context),
              1);
    if (SDL_Surface* picture = screen.take_latest()) {
      run.pictures.push_back({done + call_frames, pixels_of(picture)});
    }
  }
  return run;
}

StreamRun run_stream(const VoiceCase& c, int blocks, int32_t call_frames) {
  return run_stream(c, blocks, call_frames, -1, [](Voice&) {});
}

// The first frame at which two renders differ, or -1.
int64_t first_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  const auto end = std::min(a.size(), b.size());
  for (size_t i = 0; i < end; ++i) {
    if (a[i] != b[i]) return int64_t(i / kBytesPerFrame);
  }
  return a.size() == b.size() ? -1 : int64_t(end / kBytesPerFrame);
}

const VoiceCase kVoiceCases[] = {
    {"start settings", 1, {1, 1, 1, 1}, {0, 0, 0, 0}},
    {"OSC1 square", 2, {1, 1, 1, 1}, {0, 0, 0, 0}},
    {"OSC1 triangle", 3, {1, 1, 1, 1}, {0, 0, 0, 0}},
    {"OSC1 saw", 4, {1, 1, 1, 1}, {0, 0, 0, 0}},
    {"OSC1 random impulses", 5, {1, 1, 1, 1}, {0, 0, 0, 0}},
    {"every LFO a sine", 1, {1, 1, 1, 1}, {2.5f, 1.5f, 3.0f, 0.5f}},
    {"LFOs square, triangle, saw, sine", 4, {2, 3, 4, 1}, {4.0f, 2.0f, 7.0f, 1.0f}},
    {"LFO1 random", 1, {5, 1, 1, 1}, {30.0f, 0, 0, 0}},
    {"LFO2 and LFO4 random", 3, {1, 5, 1, 5}, {0, 12.0f, 0, 40.0f}},
    {"every LFO and OSC1 random", 5, {5, 5, 5, 5}, {8.0f, 9.0f, 10.0f, 11.0f}},
};

}  // namespace

TEST(StreamCallback, SubBlocksGiveTheSoundAndPicturesOfWholeBlocks) {
  for (const VoiceCase& c : kVoiceCases) {
    for (const int32_t sub_block : {256, 32, 4096}) {
      SCOPED_TRACE(std::string(c.what) + ", sub-blocks of " + std::to_string(sub_block));
      const StreamRun whole = run_stream(c, 3, kBlockFrames);
      const StreamRun parts = run_stream(c, 3, sub_block);
      EXPECT_EQ(first_difference(whole.sound, parts.sound), -1);
      ASSERT_GE(whole.pictures.size(), 1u);
      ASSERT_EQ(whole.pictures.size(), parts.pictures.size());
      for (size_t k = 0; k < whole.pictures.size(); ++k) {
        EXPECT_TRUE(whole.pictures[k] == parts.pictures[k]) << k;
      }
    }
  }
}

TEST(StreamCallback, AKeyBetweenSubBlocksChangesTheSoundFromTheNextSubBlockOn) {
  // A key that starts LFO1 (amplitude), one that changes OSC1's waveform and one that changes
  // the note (heard one frame later: the note step follows the knob copy).
  struct KeyCase {
    const char* what;
    void (*key)(Voice&);
    int64_t heard_after;  // frames after the key's sub-block starts
  };
  const KeyCase keys[] = {
      {"LFO1 frequency up", [](Voice& v) { v.LFO1.freq = 40.0f; }, 0},
      {"OSC1 square", [](Voice& v) { v.OSC1.type = 2; }, 0},
      {"note up", [](Voice& v) { v.note = 70; }, 1},
  };
  const VoiceCase& start = kVoiceCases[0];
  const VoiceCase& noisy = kVoiceCases[9];
  for (const VoiceCase* c : {&start, &noisy}) {
    for (const KeyCase& k : keys) {
      SCOPED_TRACE(std::string(c->what) + ", " + k.what);
      const int64_t key_at = kBlockFrames + 5 * 256;  // between sub-blocks 5 and 6 of block 2
      const StreamRun plain = run_stream(*c, 3, 256);
      const StreamRun keyed = run_stream(*c, 3, 256, key_at, k.key);
      // (Random impulses are mostly 0, so there the sound may differ only some frames later.)
      const int64_t changed = first_difference(plain.sound, keyed.sound);
      if (c == &start) {
        EXPECT_EQ(changed, key_at + k.heard_after);
      } else {
        EXPECT_GE(changed, key_at + k.heard_after);
        EXPECT_NE(changed, -1);
      }
      // The same as the key applied between two frames of a whole-block render, and the same
      // pictures (the one after block 2 already shows the key).
      Voice voice;
      apply(*c, voice);
      PictureExchange screen;
      ASSERT_TRUE(screen.create());
      StreamContext context{&voice, &screen};
      std::vector<unsigned char> sound(3 * stream_buffer_bytes);
      std::vector<Published> pictures;
      for (int64_t block = 0; block < 3; ++block) {
        unsigned char* at = sound.data() + block * stream_buffer_bytes;
        if (block * kBlockFrames < key_at && key_at < (block + 1) * kBlockFrames) {
          const int64_t before = key_at - block * kBlockFrames;
          render_frames(voice, at, int32_t(before * kBytesPerFrame));
          k.key(voice);
          render_frames(voice, at + before * kBytesPerFrame,
                        int32_t((kBlockFrames - before) * kBytesPerFrame));
          redraw_scope(voice, screen);
        } else {
          stream_callback(nullptr, at, stream_buffer_bytes, &context);
        }
        if (SDL_Surface* picture = screen.take_latest()) {
          pictures.push_back({(block + 1) * kBlockFrames, pixels_of(picture)});
        }
      }
      EXPECT_EQ(first_difference(sound, keyed.sound), -1);
      ASSERT_EQ(pictures.size(), keyed.pictures.size());
      for (size_t p = 0; p < pictures.size(); ++p) EXPECT_TRUE(pictures[p] == keyed.pictures[p]);
      // The key's picture follows the block it landed in.
      const auto after_key = [](const std::vector<Published>& run) {
        for (const Published& p : run) {
          if (p.after_frames == 2 * kBlockFrames) return p.pixels;
        }
        return std::vector<uint32_t>();
      };
      EXPECT_FALSE(after_key(keyed.pictures).empty());
      EXPECT_FALSE(after_key(keyed.pictures) == after_key(plain.pictures));
    }
  }
}
