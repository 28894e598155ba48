// Writes a recording as a sound server's monitor would give it of the program playing whole
// blocks: silence, then blocks of the engine's render at the start settings, each block
// rendered at one note, then silence. The notes are picked from a list by index, as the
// program picks up the note the keys left when it renders a block; used to try
// recording_check on a run whose notes jump far along the list (a main thread that handled
// many keys between two blocks).
//
// Usage: recording_fixture OUTPUT SILENT_FRAMES NOTE...
// Writes raw 16-bit signed little-endian stereo frames: SILENT_FRAMES of silence, one block
// (8192 frames) per NOTE, SILENT_FRAMES of silence. Exit status 0, or 2 on a usage or file
// error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "synth/stream_format.h"
#include "synth/voice.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: recording_fixture OUTPUT SILENT_FRAMES NOTE...\n");
    return 2;
  }
  const long silent = std::atol(argv[2]);
  if (silent < 0) {
    std::fprintf(stderr, "recording_fixture: SILENT_FRAMES must not be negative\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  const std::vector<unsigned char> silence(std::size_t(silent) * std::size_t(kBytesPerFrame), 0);
  std::vector<unsigned char> block(std::size_t(kBlockFrames) * std::size_t(kBytesPerFrame));
  bool written = std::fwrite(silence.data(), 1, silence.size(), out) == silence.size();
  Voice voice;
  for (int i = 3; i < argc && written; ++i) {
    voice.note = int32_t(std::atoi(argv[i]));
    render_frames(voice, block.data(), int32_t(block.size()));
    written = std::fwrite(block.data(), 1, block.size(), out) == block.size();
  }
  written = written && std::fwrite(silence.data(), 1, silence.size(), out) == silence.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "recording_fixture: could not write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
