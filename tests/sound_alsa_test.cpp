// The sound layer on the real PortAudio and ALSA. Each test gives ALSA a configuration of its
// own: either the machine's as it is (a temporary HOME, so no user file), or one of the test's
// alone (ALSA_CONFIG_PATH) whose default device is a `file` plugin over `null`, which records
// every byte played. Standard error is captured for the whole test: nothing of ALSA's or JACK's
// probing may reach it.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sound/fsound.h"
#include "sound/sound_backend.h"
#include "sound_fixtures/stream_recorder.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ALSA loads a plugin's module when a device of the configuration needs it and unloads it
// after use. Some modules' libraries keep allocations in their globals (the a52 encoder's
// libavcodec does); once unloaded, LeakSanitizer reports them as leaks from an unknown module,
// which no suppression can name. Holding every plugin module of the machine loaded for the
// whole test process keeps those allocations reachable.
void keep_alsa_plugins_loaded() {
  static const bool loaded = [] {
    glob_t found{};
    for (const char* pattern : {"/usr/lib/*/alsa-lib/libasound_module_*.so",
                                "/usr/lib/alsa-lib/libasound_module_*.so",
                                "/usr/lib64/alsa-lib/libasound_module_*.so"}) {
      if (glob(pattern, 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) dlopen(found.gl_pathv[i], RTLD_NOW);
      }
      globfree(&found);
    }
    return true;
  }();
  (void)loaded;
}

class SoundOnAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/scopesynth-alsa-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    recording_ = dir_ + "/played.raw";
    stderr_path_ = dir_ + "/stderr.txt";
    setenv("HOME", dir_.c_str(), 1);
    // Drop any ALSA configuration read earlier in this process, so that ours is read.
    snd_config_update_free_global();
    use_sound_backend(nullptr);

    std::fflush(stderr);
    saved_stderr_ = dup(2);
    const int capture = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    close(capture);
  }

  void TearDown() override {
    FSOUND_Close();
    restore_stderr();
    unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
    std::remove(recording_.c_str());
    std::remove(stderr_path_.c_str());
    std::remove((dir_ + "/asound.conf").c_str());
    rmdir(dir_.c_str());
  }

  // Makes ALSA's configuration the test's alone: its default device a recorder of every byte
  // played, over the `null` device. None of the machine's devices or plugins is probed.
  void configure_recording_device() {
    const std::string config = dir_ + "/asound.conf";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    snd_config_update_free_global();
    std::ofstream rc(config);
    rc << "defaults.pcm.minperiodtime 5000\n"
          "pcm.null { type null }\n"
          "pcm.!default {\n"
          "  type file\n"
          "  slave.pcm \"null\"\n"
          "  file \"" << recording_ << "\"\n"
          "  format \"raw\"\n"
          "}\n";
  }

  // What reached standard error since the test began.
  std::string restore_stderr() {
    if (saved_stderr_ >= 0) {
      std::fflush(stderr);
      dup2(saved_stderr_, 2);
      close(saved_stderr_);
      saved_stderr_ = -1;
    }
    return read_file(stderr_path_);
  }

  std::string dir_;
  std::string recording_;
  std::string stderr_path_;
  int saved_stderr_ = -1;
};

TEST_F(SoundOnAlsa, ProbingThisMachinesDevicesPrintsNothing) {
  // No configuration of our own: the machine's ALSA as it is. Without a sound card its probing
  // is noisy, and so is JACK's when no server runs.
  keep_alsa_plugins_loaded();
  EXPECT_EQ(FSOUND_GetOutput(), kOutputAlsa);  // PortAudio's default host API on Linux
  EXPECT_EQ(FSOUND_SetOutput(2), 0);           // Direct Sound: not on this system
  EXPECT_EQ(FSOUND_GetOutput(), kOutputAlsa);
  std::vector<std::string> names;
  for (int32_t i = 0; i < FSOUND_GetNumDrivers(); ++i) names.push_back(FSOUND_GetDriverName(i));
  FSOUND_Close();
  const std::string chatter = restore_stderr();
  EXPECT_TRUE(chatter.empty()) << "on standard error: " << chatter.substr(0, 200);
  std::string listed;
  for (const std::string& name : names) listed += " \"" + name + "\"";
  std::printf("Alsa drivers here:%s\n", listed.empty() ? " none" : listed.c_str());
}

TEST_F(SoundOnAlsa, PlaysTheCallbacksBlocksInOrderByteForByte) {
  configure_recording_device();
  ASSERT_EQ(FSOUND_SetOutput(kOutputAlsa), 1);
  int32_t driver = -1;
  for (int32_t i = 0; i < FSOUND_GetNumDrivers(); ++i) {
    if (std::string(FSOUND_GetDriverName(i)) == "default") driver = i;
  }
  ASSERT_GE(driver, 0) << "the configured device is not offered";
  ASSERT_EQ(FSOUND_SetDriver(driver), 1);
  ASSERT_EQ(FSOUND_Init(44100, 32, 0), 1) << FSOUND_GetError();

  StreamRecorder recorder;
  recorder.fill_pattern = true;
  FSOUND_STREAM* stream = FSOUND_Stream_Create(&StreamRecorder::callback, 32768,
                                               kProgramStreamMode, 44100, &recorder);
  ASSERT_NE(stream, nullptr) << FSOUND_GetError();
  recorder.stream.store(stream);
  const double latency = sound_stream_output_latency(stream);
  ASSERT_EQ(FSOUND_Stream_Play(0, stream), 0) << FSOUND_GetError();
  // The null device takes sound as fast as it comes: a few blocks are there at once.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (recorder.calls.load() < 4 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(FSOUND_Stream_Close(stream), 1);
  const int blocks = recorder.calls.load();
  FSOUND_Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(recorder.calls.load(), blocks) << "a callback after the library was closed";
  EXPECT_EQ(recorder.inside.load(), 0);
  EXPECT_FALSE(recorder.bad_arguments.load());
  EXPECT_FALSE(recorder.called_on_main_thread.load());
  const std::string chatter = restore_stderr();
  EXPECT_TRUE(chatter.empty()) << "on standard error: " << chatter.substr(0, 200);

  std::printf("Stream output latency: %.1f ms; %d blocks rendered\n", latency * 1000.0, blocks);
  EXPECT_GT(latency, 0.0);
  EXPECT_LT(latency, 0.1);

  const std::string played = read_file(recording_);
  ASSERT_EQ(played.size() % 4, 0u);
  const std::size_t frames = played.size() / 4;
  const auto sample = [&](std::size_t frame, int channel) {
    const auto* p = reinterpret_cast<const unsigned char*>(played.data()) + 4 * frame + 2 * channel;
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
  };
  // The device starts on a buffer of silence (all-zero frames; no block frame is zero).
  std::size_t start = 0;
  while (start < frames && sample(start, 0) == 0 && sample(start, 1) == 0) ++start;
  ASSERT_LE(start, 44100u) << "more than a second of leading silence";
  const std::size_t block_frames = 8192;
  const std::size_t played_frames = frames - start;
  for (std::size_t k = 0; k < played_frames; ++k) {
    const unsigned want_block = unsigned(k / block_frames + 1);
    const unsigned want_frame = unsigned(k % block_frames + 1);
    if (sample(start + k, 0) != want_block || sample(start + k, 1) != want_frame) {
      FAIL() << "played frame " << k << " is block " << sample(start + k, 0) << " frame "
             << sample(start + k, 1) << ", not block " << want_block << " frame " << want_frame;
    }
  }
  // Every rendered block was played; only the last may be cut short where the stream stopped.
  EXPECT_GT(played_frames, (std::size_t(blocks) - 1) * block_frames);
  EXPECT_LE(played_frames, std::size_t(blocks) * block_frames);
}

}  // namespace
