// A session replayed to a WAV and pictures against a plain reference of the voice and the
// scope driven by the same events (tests/support/voice_reference.h, no code of the engine):
// the same samples, and the same pictures after blocks 1 and 4. And what a replay does with a
// faulty session or an output it cannot write: the exit status, nothing written.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/session_replay.h"
#include "tests/support/scope_support.h"
#include "tests/support/voice_reference.h"

namespace {

namespace fs = std::filesystem;
using voice_reference::f32;

const std::string kSession = std::string(SCOPESYNTH_TEST_DATA) + "/knobs_and_notes.session";

fs::path fresh_folder(const char* name) {
  const fs::path folder = fs::path(testing::TempDir()) / (std::string("session_replay_") + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

float note_frequency_reference(int32_t note) {
  return f32(8.1757989 * std::pow(2.0, double(note + 11) / 12.0));
}

// The session's events applied by hand to the reference at the frames the file gives.
struct Reference {
  voice_reference::Voice voice;
  std::vector<int16_t> frames;  // interleaved left, right
  std::vector<std::vector<uint32_t>> pictures;  // after each block

  Reference() {
    for (int64_t frame = 0; frame < 40960; ++frame) {
      apply_at(frame);
      const auto [left, right] = voice.frame();
      frames.push_back(left);
      frames.push_back(right);
      if ((frame + 1) % 8192 == 0) pictures.push_back(picture());
    }
  }

  void apply_at(int64_t frame) {
    switch (frame) {
      case 0: voice.note = 54; break;
      case 8192: voice.lfo[0].freq = f32(0.0 + 0.5); break;  // 'e'
      case 12000: voice.lfo[1].freq = f32(double(f32(0.0 + 0.1)) + 0.1); break;  // 't' twice
      case 20480: voice.note = 58; break;  // Z pressed
      case 24576: voice.note = 60; break;  // released: the random note drawn then
      case 28000: voice.lfo[1].type = 2; break;  // '8' twice: LFO2's selector 2, the ramp
      default: break;
    }
  }

  // The window's picture now: the pass from time zero at the settings, OSC1's frequency as
  // the last frame's note step left it.
  std::vector<uint32_t> picture() const {
    scope_reference::Settings s;
    s.osc1_freq = note_frequency_reference(voice.note);
    for (int i = 0; i < 4; ++i) {
      s.lfo_freq[i] = voice.lfo[i].freq;
      s.lfo_type[i] = voice.lfo[i].type;
    }
    return scope_reference::picture(s).pixels;
  }
};

std::vector<int16_t> wav_frames(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::vector<int16_t> frames(size_t(info.frames) * 2);
  sf_readf_short(file, frames.data(), info.frames);
  sf_close(file);
  return frames;
}

std::vector<uint32_t> png_pixels(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  std::vector<uint32_t> pixels(rgb.size() / 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  }
  return pixels;
}

TEST(SessionReplay, GivesTheSamplesAndPicturesOfTheReferencePlayingTheSameEvents) {
  const fs::path folder = fresh_folder("reference");
  ReplayRequest request;
  request.session_path = kSession;
  request.wav_path = (folder / "take.wav").string();
  request.pictures_dir = (folder / "pictures").string();
  ASSERT_EQ(replay_session(request), 0);

  const Reference reference;
  const std::vector<int16_t> frames = wav_frames(request.wav_path);
  ASSERT_EQ(frames.size(), reference.frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i], reference.frames[i]) << "first difference at frame " << i / 2
                                              << (i % 2 ? ", right" : ", left");
  }
  for (int block : {1, 4}) {
    SCOPED_TRACE(block);
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", block);
    const std::vector<uint32_t> pixels = png_pixels(folder / "pictures" / name);
    ASSERT_EQ(pixels.size(), size_t(640 * 800));
    EXPECT_EQ(scope_reference::first_difference(reference.pictures[size_t(block)], pixels), "");
  }
  EXPECT_TRUE(fs::exists(folder / "pictures" / "000000.png"));
  EXPECT_FALSE(fs::exists(folder / "pictures" / "000005.png"));
  EXPECT_FALSE(fs::exists(request.wav_path + ".partial"));
}

// The plain header of the sessions written by hand below, with the first random note.
const char* const kHandHeader =
    "scopesynth-session 1\nprogram 0.1.0\nrate 44100\nblock 8192\nmode plain\n0 random 54\n";

// Writes `text` as the session `name` in `folder` and replays it to `name`.wav (and, with
// `pictures`, to the folder `name`); the request, or none when the replay failed.
bool replay_text(const fs::path& folder, const std::string& name, const std::string& text,
                 bool pictures, ReplayRequest* request) {
  const fs::path path = folder / (name + ".session");
  std::ofstream(path) << text;
  request->session_path = path.string();
  request->wav_path = (folder / (name + ".wav")).string();
  if (pictures) request->pictures_dir = (folder / name).string();
  return replay_session(*request) == 0;
}

// The scope's view changes at its event's frame: pictures in the cycles view while it is on,
// the block view's again after, and the sound untouched by either.
TEST(SessionReplay, TheViewChangesAtItsFrameAndLeavesTheSoundAlone) {
  const fs::path folder = fresh_folder("view");
  const std::string sessions[2] = {
      std::string(kHandHeader) + "8192 key 101\n24576 end\n",
      std::string(kHandHeader) + "0 scope 4\n8192 key 101\n16384 scope 0\n24576 end\n"};
  std::vector<int16_t> sound[2];
  std::vector<uint32_t> pictures[2][3];
  for (int k = 0; k < 2; ++k) {
    ReplayRequest request;
    ASSERT_TRUE(replay_text(folder, "s" + std::to_string(k), sessions[k], true, &request))
        << sessions[k];
    sound[k] = wav_frames(request.wav_path);
    for (int block = 0; block < 3; ++block) {
      char name[16];
      std::snprintf(name, sizeof name, "%06d.png", block);
      pictures[k][block] = png_pixels(fs::path(request.pictures_dir) / name);
      ASSERT_EQ(pictures[k][block].size(), size_t(640 * 800));
    }
  }
  EXPECT_EQ(sound[0], sound[1]);
  EXPECT_NE(pictures[0][0], pictures[1][0]);
  EXPECT_NE(pictures[0][1], pictures[1][1]);
  EXPECT_EQ(pictures[0][2], pictures[1][2]);
}

// A preset loaded while recording is a `set` line for each setting and `preset`: applied at
// its frame as a preset is, it gives the sound of the keys that make the same settings.
TEST(SessionReplay, APresetSetsTheSoundAsTheKeysThatMakeItDo) {
  const fs::path folder = fresh_folder("preset");
  const std::string sessions[2] = {
      std::string(kHandHeader) + "8192 key 101\n8192 key 97\n8192 key 97\n24576 end\n",
      std::string(kHandHeader) + "8192 set note 56\n8192 set lfo1_freq 0.5\n"
                                 "8192 set vca_decay 400\n8192 preset\n24576 end\n"};
  std::string wav[2];
  for (int k = 0; k < 2; ++k) {
    ReplayRequest request;
    ASSERT_TRUE(replay_text(folder, "s" + std::to_string(k), sessions[k], false, &request))
        << sessions[k];
    wav[k] = file_bytes(request.wav_path);
  }
  EXPECT_EQ(wav[0].size(), size_t(44 + 24576 * 4));
  EXPECT_EQ(wav[0], wav[1]);
}

TEST(SessionReplay, TheSameSessionGivesTheSameBytes) {
  const fs::path folder = fresh_folder("twice");
  std::string bytes[2];
  for (int run = 0; run < 2; ++run) {
    ReplayRequest request;
    request.session_path = kSession;
    request.wav_path = (folder / ("take" + std::to_string(run) + ".wav")).string();
    ASSERT_EQ(replay_session(request), 0);
    bytes[run] = file_bytes(request.wav_path);
  }
  EXPECT_EQ(bytes[0].size(), size_t(44 + 40960 * 4));
  EXPECT_EQ(bytes[0], bytes[1]);
}

TEST(SessionReplay, FromAndToCutTheWavAndThePictures) {
  const fs::path folder = fresh_folder("cut");
  ReplayRequest request;
  request.session_path = kSession;
  request.wav_path = (folder / "cut.wav").string();
  request.pictures_dir = (folder / "pictures").string();
  request.from_frame = 10000;
  request.to_frame = 20000;
  ASSERT_EQ(replay_session(request), 0);
  const Reference reference;
  const std::vector<int16_t> frames = wav_frames(request.wav_path);
  const std::vector<int16_t> expected(reference.frames.begin() + 2 * 10000,
                                      reference.frames.begin() + 2 * 20000);
  EXPECT_TRUE(frames == expected);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder / "pictures")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"000001.png", "000002.png"}));
}

// Each fault ends the replay with its status, and nothing is written: an OUT.wav that was
// there stays as it was.
TEST(SessionReplay, AFaultySessionOrAnUnwritableOutputWritesNothing) {
  const std::string header = "scopesynth-session 1\nprogram 0.1.0\nrate 44100\nblock 8192\nmode plain\n";
  struct Case {
    const char* what;
    std::string session;  // the file's text; empty: no file at all
    bool wav_in_missing_folder;
    int status;
  } cases[] = {
      {"malformed", header + "0 key e\n", false, 2},
      {"truncated", header + "0 key 10", false, 2},
      {"unknown event", header + "0 chord 1\n", false, 2},
      {"frame backwards", header + "8192 key 1\n0 key 2\n", false, 2},
      {"newer version", "scopesynth-session 9\n", false, 2},
      {"no such session file", "", false, 2},
      {"cannot create the WAV", header + "8192 end\n", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = fresh_folder("faults");
    const fs::path session = folder / "bad.session";
    if (!c.session.empty()) std::ofstream(session, std::ios::binary) << c.session;
    const fs::path wav = c.wav_in_missing_folder ? folder / "none" / "out.wav" : folder / "out.wav";
    if (!c.wav_in_missing_folder) std::ofstream(wav, std::ios::binary) << "the old take";
    ReplayRequest request;
    request.session_path = session.string();
    request.wav_path = wav.string();
    request.pictures_dir = (folder / "pictures").string();
    EXPECT_EQ(replay_session(request), c.status);
    if (!c.wav_in_missing_folder) {
      EXPECT_EQ(file_bytes(wav), "the old take");
    }
    EXPECT_FALSE(fs::exists(wav.string() + ".partial"));
    if (c.status == 2) {
      EXPECT_FALSE(fs::exists(folder / "pictures"));
    }
  }
}

}  // namespace

namespace {

// Without pictures the replay leaves out the scope passes that cannot change the sound; where
// a noise oscillator draws in them, they stay. The WAV is the same either way.
TEST(SessionReplay, TheWavIsTheSameWithOrWithoutPictures) {
  const fs::path folder = fresh_folder("noise");
  const fs::path session = folder / "noise.session";
  std::ofstream(session, std::ios::binary)
      << "scopesynth-session 1\nprogram 0.1.0\nrate 44100\nblock 8192\nmode plain\n"
         "0 random 54\n0 key 101\n"
         // LFO1 made noise ('7' five times) in block 2, a pulse again ('7' twice more) in
         // block 4; OSC1 noise ('+' five times) from the middle of block 5.
         "16384 key 55\n16384 key 55\n16384 key 55\n16384 key 55\n16384 key 55\n"
         "32768 key 55\n32768 key 55\n"
         "45000 key 43\n45000 key 43\n45000 key 43\n45000 key 43\n45000 key 43\n"
         "65536 end\n";
  std::string bytes[2];
  for (int pictures = 0; pictures < 2; ++pictures) {
    ReplayRequest request;
    request.session_path = session.string();
    request.wav_path = (folder / ("take" + std::to_string(pictures) + ".wav")).string();
    if (pictures) request.pictures_dir = (folder / "pictures").string();
    ASSERT_EQ(replay_session(request), 0);
    bytes[pictures] = file_bytes(request.wav_path);
  }
  ASSERT_EQ(bytes[0].size(), size_t(44 + 65536 * 4));
  EXPECT_TRUE(bytes[0] == bytes[1]);
}

}  // namespace
