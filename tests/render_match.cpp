// Compares a captured stream with what this build's engine renders: the sound the program
// plays from its start settings with the note `first` and then, from some frame on, `second`
// (the note the program starts with, then the start-up random note). The capture is raw
// 16-bit signed stereo little-endian, as a sound device was handed it; leading silence (the
// zeros a device is primed with before the first block) and trailing silence (what a recorder
// took after the program stopped) are left out: the program's sound is never silent for long,
// since its fixed 880 Hz tone is always mixed in. The reference renders block by block as the
// stream callback does: the sample loop, then the scope pass, which also steps the voice.
//
// With --preset FILE the program started with that preset (--preset), whose note it plays from
// the first frame and never changes: the render is the preset's, from its first frame to the
// capture's end.
//
// Prints the frame where the note changed and how many frames were compared. Exit status 0
// when every captured frame equals the render, 1 with the first differing frame otherwise,
// 2 on a usage or file error. Used by the Windows end-to-end tests, which capture the Windows
// build's sound under Wine and compare it with the Linux render, and by the preset test.
//
// Usage: render_match [--allow-gaps] CAPTURE FIRST_NOTE SECOND_NOTE
//        render_match [--allow-gaps] --preset FILE CAPTURE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/preset.h"
#include "app/preset_file.h"
#include "app/program.h"
#include "scope/scope.h"
#include "synth/stream_format.h"
#include "synth/voice.h"

namespace {

// With --allow-gaps, a run of at least this many silent frames inside the capture is a gap the
// device filled while the stream was late (an underrun), not the program's sound, which never
// rests at zero: it is left out, and the frames on both sides must join up exactly.
constexpr size_t kGapFrames = 16;

// The preset the program started with (--preset), or null for the start values.
const Preset* start_preset = nullptr;

// `frames` frames of the program's sound: note `first`, then `second` set just before frame
// `change` (never, when `change` is past the end).
std::vector<int16_t> render(size_t frames, int32_t first, int32_t second, size_t change) {
  std::unique_ptr<Program> program(create_program());
  if (start_preset != nullptr) apply_preset(*program, *start_preset);
  Voice& voice = program->voice;
  voice.note = first;
  std::vector<int16_t> out(2 * frames);
  std::vector<unsigned char> block(stream_buffer_bytes);
  for (size_t start = 0; start < frames; start += kBlockFrames) {
    const size_t end = start + kBlockFrames;
    if (change >= start && change < end) {
      const int32_t before = int32_t(change - start) * kBytesPerFrame;
      render_frames(voice, block.data(), before);
      voice.note = second;
      render_frames(voice, block.data() + before, stream_buffer_bytes - before);
    } else {
      render_frames(voice, block.data(), stream_buffer_bytes);
    }
    draw_scope(voice, nullptr);  // the scope pass of the same callback
    for (size_t i = 0; i < 2 * kBlockFrames && 2 * start + i < out.size(); ++i) {
      out[2 * start + i] = int16_t(uint16_t(block[2 * i] | (block[2 * i + 1] << 8)));
    }
  }
  return out;
}

// How many frames of `render` the capture (`frames` frames from `at`, 4 bytes each) plays in
// order before the first that differs. A frame inside a run of at least kGapFrames silent
// frames of the capture (`in_gap`) that does not match the render's next frame is the device's
// silence and is passed over; one that matches is the program's own (its sound crosses zero
// now and then, also right beside a gap), and silent frames are all alike, so taking it as the
// render's next frame never misplaces the ones after. With `consumed`, whether the whole
// capture was taken.
size_t frames_matched(const unsigned char* at, size_t frames, const std::vector<bool>& in_gap,
                      const std::vector<int16_t>& render, bool* consumed = nullptr) {
  size_t c = 0, r = 0;
  while (c < frames) {
    const unsigned char* frame = at + c * kBytesPerFrame;
    const int16_t left = int16_t(uint16_t(frame[0] | (frame[1] << 8)));
    const int16_t right = int16_t(uint16_t(frame[2] | (frame[3] << 8)));
    if (2 * r < render.size() && left == render[2 * r] && right == render[2 * r + 1]) {
      ++r;
    } else if (!in_gap[c]) {
      break;
    }
    ++c;
  }
  if (consumed) *consumed = c == frames;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argv[0];
  const bool allow_gaps = argc >= 2 && std::string(argv[1]) == "--allow-gaps";
  if (allow_gaps) {
    --argc;
    ++argv;
  }
  Preset preset;
  if (argc == 4 && std::string(argv[1]) == "--preset") {
    std::vector<std::string> problems;
    if (!read_preset_file(argv[2], &preset, &problems)) {
      for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
      return 2;
    }
    start_preset = &preset;
    argc -= 2;
    argv += 2;
  }
  if (start_preset == nullptr ? argc != 4 : argc != 2) {
    std::fprintf(stderr,
                 "usage: %s [--allow-gaps] CAPTURE FIRST_NOTE SECOND_NOTE\n"
                 "       %s [--allow-gaps] --preset FILE CAPTURE\n", name, name);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "render_match: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  const int32_t first = start_preset != nullptr ? start_preset->note : std::atoi(argv[2]);
  const int32_t second = start_preset != nullptr ? first : std::atoi(argv[3]);

  size_t skip = 0;  // leading silent frames
  while (skip + kBytesPerFrame <= bytes.size() &&
         bytes[skip] == 0 && bytes[skip + 1] == 0 && bytes[skip + 2] == 0 && bytes[skip + 3] == 0) {
    skip += kBytesPerFrame;
  }
  size_t end = skip + (bytes.size() - skip) / kBytesPerFrame * kBytesPerFrame;
  while (end > skip && bytes[end - 1] == 0 && bytes[end - 2] == 0 && bytes[end - 3] == 0 &&
         bytes[end - 4] == 0) {
    end -= kBytesPerFrame;  // the silence recorded after the program stopped
  }
  const size_t frames = (end - skip) / kBytesPerFrame;
  if (frames == 0) {
    std::printf("the capture holds no sound (%zu bytes)\n", bytes.size());
    return 1;
  }
  // The runs of silence that the device or server inserted (with --allow-gaps).
  const unsigned char* at = bytes.data() + skip;
  std::vector<bool> in_gap(frames, false);
  size_t gaps = 0, gap_frames = 0;
  for (size_t f = 0; f < frames;) {
    size_t silent = 0;  // silent frames from here on
    const unsigned char* run = at + f * kBytesPerFrame;
    while (f + silent < frames && run[4 * silent] == 0 && run[4 * silent + 1] == 0 &&
           run[4 * silent + 2] == 0 && run[4 * silent + 3] == 0) {
      ++silent;
    }
    if (allow_gaps && silent >= kGapFrames) {
      ++gaps;
      gap_frames += silent;
      for (size_t i = 0; i < silent; ++i) in_gap[f + i] = true;
    }
    f += silent > 0 ? silent : 1;
  }
  if (gaps > 0) {
    std::printf("%zu gaps of silence (%zu frames) left out\n", gaps, gap_frames);
  }
  // The frames the program played: those outside the gaps, and at most a few of its own
  // silent frames beside each.
  const size_t played = frames - gap_frames + gaps * kGapFrames;

  // Where the capture leaves the first note's render; the note changed a frame or two before
  // (the note step takes effect on the next frame).
  bool all = false;
  const size_t leaves =
      frames_matched(at, frames, in_gap, render(played, first, second, frames), &all);
  if (start_preset != nullptr) {
    std::printf("%zu silent frames skipped; the preset's note %d throughout\n",
                skip / kBytesPerFrame, first);
    if (all) {
      std::printf("all %zu frames equal the render\n", leaves);
      return 0;
    }
    std::printf("frames 0 to %zu equal the render; frame %zu differs\n",
                leaves == 0 ? 0 : leaves - 1, leaves);
    return 1;
  }
  if (all) {
    std::printf("all %zu frames (after %zu silent ones) are note %d's: the note never changed\n",
                leaves, skip / kBytesPerFrame, first);
    return 1;
  }
  size_t best_change = 0, best_equal = 0;
  bool best_all = false;
  for (size_t back = 0; back <= 2 && back <= leaves; ++back) {
    const size_t change = leaves - back;
    bool consumed = false;
    const size_t equal =
        frames_matched(at, frames, in_gap, render(played, first, second, change), &consumed);
    if (equal > best_equal) {
      best_equal = equal;
      best_change = change;
      best_all = consumed;
    }
  }
  std::printf("%zu silent frames skipped; note %d until frame %zu, then note %d\n",
              skip / kBytesPerFrame, first, best_change, second);
  if (best_all) {
    std::printf("all %zu frames equal the render\n", best_equal);
    return 0;
  }
  std::printf("frames 0 to %zu equal the render; frame %zu differs\n",
              best_equal == 0 ? 0 : best_equal - 1, best_equal);
  return 1;
}
