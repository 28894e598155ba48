// The sound layer on the real PortAudio and ALSA. Each test gives ALSA a configuration of its
// own: either none at all (this machine as it is, with whatever devices and plugins it has,
// behind a temporary HOME), or one file instead of the machine's whole configuration, whose
// only devices are `null` and a default that is a `file` plugin over `null`, writing every byte
// played into a file: a recording, /dev/full for a device that fails, or a pipe nobody reads
// for a device that stops taking sound. The null device is
// not paced: it asks for frames as fast as PortAudio hands them over, far faster than real
// time. Standard error is captured for the whole test: nothing of ALSA's, PortAudio's or
// JACK's may reach it, from any thread.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/device_backend.h"
#include "device/portaudio_backend.h"
#include "sound/fsound.h"
#include "sound/sound_backend.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stream_recorder.h"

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

// Waits up to `seconds` for `done()`; its last answer.
template <typename Done>
bool wait_for(Done done, double seconds) {
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
  while (!done() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class SoundOnAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/scopesynth-alsa-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    recording_ = dir_ + "/played.raw";
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("ALSA_CONFIG_PATH");
    // Drop any ALSA configuration read earlier in this process, so that ours is read.
    snd_config_update_free_global();
    use_sound_backend(make_portaudio_backend());
    captured_ = std::make_unique<StderrCapture>();
  }

  void TearDown() override {
    FSOUND_Close();
    captured_.reset();
    std::remove(recording_.c_str());
    unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
    std::remove((dir_ + "/asound.conf").c_str());
    rmdir(dir_.c_str());
  }

  // Makes ALSA's configuration one file that holds `text`.
  void configure(const std::string& text) {
    const std::string conf = dir_ + "/asound.conf";
    std::ofstream(conf) << text;
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }

  // Makes ALSA's configuration one file whose default device writes every byte played into
  // `file`.
  void configure_file_device(const std::string& file) {
    configure("pcm.null {\n"
              "  type null\n"
              "}\n"
              "pcm.default {\n"
              "  type file\n"
              "  slave.pcm \"null\"\n"
              "  file \"" + file + "\"\n"
              "  format \"raw\"\n"
              "}\n");
  }

  // The library initialised on ALSA's default device and a stream of the program's shape
  // created for `recorder`; null (with a test failure) when a step fails.
  FSOUND_STREAM* create_default_device_stream(StreamRecorder& recorder,
                                              int32_t block_bytes = 32768) {
    EXPECT_EQ(FSOUND_SetOutput(kOutputAlsa), 1);
    int32_t driver = -1;
    for (int32_t i = 0; i < FSOUND_GetNumDrivers(); ++i) {
      if (std::string(FSOUND_GetDriverName(i)) == "default") driver = i;
    }
    EXPECT_GE(driver, 0) << "the configured device is not offered";
    if (driver < 0 || FSOUND_SetDriver(driver) != 1 || FSOUND_Init(44100, 32, 0) != 1) {
      ADD_FAILURE() << "initialisation failed: " << FSOUND_GetError();
      return nullptr;
    }
    recorder.expected_length = block_bytes;
    FSOUND_STREAM* stream = FSOUND_Stream_Create(&StreamRecorder::callback, block_bytes,
                                                 kProgramStreamMode, 44100, &recorder);
    EXPECT_NE(stream, nullptr) << FSOUND_GetError();
    recorder.stream.store(stream);
    return stream;
  }

  std::string dir_;
  std::string recording_;
  std::unique_ptr<StderrCapture> captured_;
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
  const std::string chatter = captured_->release();
  EXPECT_TRUE(chatter.empty()) << "on standard error: " << chatter.substr(0, 200);
  std::string listed;
  for (const std::string& name : names) listed += " \"" + name + "\"";
  std::printf("Alsa drivers here:%s\n", listed.empty() ? " none" : listed.c_str());
}

TEST_F(SoundOnAlsa, PlaysTheCallbacksBlocksInOrderByteForByte) {
  configure_file_device(recording_);
  StreamRecorder recorder;
  recorder.fill_pattern = true;
  FSOUND_STREAM* stream = create_default_device_stream(recorder);
  ASSERT_NE(stream, nullptr);
  const double latency = sound_stream_output_latency(stream);
  ASSERT_EQ(FSOUND_Stream_Play(0, stream), 0) << FSOUND_GetError();
  // The unpaced device takes a block the moment it is ready: a few are played at once.
  wait_for([&] { return recorder.calls.load() >= 4; }, 10.0);
  const SoundStreamStats stats = sound_stream_stats(stream);
  ASSERT_EQ(FSOUND_Stream_Close(stream), 1);
  const int blocks = recorder.calls.load();
  FSOUND_Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(recorder.calls.load(), blocks) << "a callback after the library was closed";
  EXPECT_EQ(recorder.inside.load(), 0);
  EXPECT_EQ(recorder.most_inside.load(), 1);
  EXPECT_FALSE(recorder.bad_arguments.load());
  EXPECT_FALSE(recorder.called_on_main_thread.load());
  EXPECT_FALSE(recorder.changed_thread.load());
  const std::string chatter = captured_->release();
  EXPECT_TRUE(chatter.empty()) << "on standard error: " << chatter.substr(0, 200);

  std::printf("Stream output latency: %.1f ms; %d blocks rendered; %lld device calls, %lld of "
              "them short of frames\n",
              latency * 1000.0, blocks, static_cast<long long>(stats.device_calls),
              static_cast<long long>(stats.underflows));
  EXPECT_GT(latency, 0.0);
  EXPECT_LT(latency, 0.1);
  EXPECT_FALSE(stats.output_lost);

  const std::string played = read_file(recording_);
  ASSERT_EQ(played.size() % 4, 0u);
  const std::size_t frames = played.size() / 4;
  const auto sample = [&](std::size_t frame, int channel) {
    const auto* p = reinterpret_cast<const unsigned char*>(played.data()) + 4 * frame + 2 * channel;
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
  };
  // Silence (all-zero frames; no block frame is zero) comes before the first block, between
  // two blocks when the device was ahead of the renders, and after the stream stopped; never
  // inside a block that went on afterwards.
  const unsigned block_frames = 8192;
  unsigned block = 1;
  unsigned frame = 1;
  std::size_t silent_in_gaps = 0;
  std::size_t pending_silence = 0;
  for (std::size_t k = 0; k < frames; ++k) {
    if (sample(k, 0) == 0 && sample(k, 1) == 0) {
      ++pending_silence;
      continue;
    }
    if (pending_silence > 0 && frame != 1) {
      FAIL() << "silence inside block " << block << " before its frame " << frame;
    }
    if (block > 1 || frame > 1) silent_in_gaps += pending_silence;
    pending_silence = 0;
    if (sample(k, 0) != block || sample(k, 1) != frame) {
      FAIL() << "played frame " << k << " is block " << sample(k, 0) << " frame "
             << sample(k, 1) << ", not block " << block << " frame " << frame;
    }
    if (++frame > block_frames) {
      frame = 1;
      ++block;
    }
  }
  // The blocks played are the first ones rendered; those rendered ahead of the device (at most
  // the margin and a device call's worth) are dropped at the stop.
  const unsigned played_blocks = block - 1 + (frame > 1 ? 1 : 0);
  EXPECT_LE(played_blocks, unsigned(blocks));
  EXPECT_GE(played_blocks + 3, unsigned(blocks));
  // Silence between blocks is what the device asked for while nothing was ready.
  EXPECT_GE(stats.underflow_frames, 0);
  std::printf("Silence between blocks: %zu frames\n", silent_in_gaps);
}

// The null device asks for frames as fast as it is given them, as a capture to a file does: a
// device with no clock, held to real time by the program's. It gets every frame, in order,
// from the stream's first one: no silence between blocks, in either mode, and no more frames
// than real time played (the start's allowance aside), little silence appended at the close.
// (Before the first, the capture holds the device buffer's worth of silence that PortAudio
// starts an ALSA device with.)
TEST_F(SoundOnAlsa, ADeviceAheadOfRealTimeGetsEveryFrameFromTheFirstOne) {
  struct Row {
    const char* what;
    bool low_latency;
    int32_t block_bytes;
  };
  const Row rows[] = {{"plain mode, 8192-frame blocks", false, 32768},
                      {"low-latency mode, 256-frame sub-blocks", true, 1024}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    configure_file_device(recording_);
    sound_use_low_latency(row.low_latency);
    StreamRecorder recorder;
    recorder.fill_pattern = true;
    FSOUND_STREAM* stream = create_default_device_stream(recorder, row.block_bytes);
    ASSERT_NE(stream, nullptr);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(FSOUND_Stream_Play(0, stream), 0) << FSOUND_GetError();
    const int64_t block_frames = row.block_bytes / 4;
    const int64_t wanted_frames = 16 * 8192;  // more than 12 of the program's blocks
    ASSERT_TRUE(wait_for([&] { return recorder.calls.load() * block_frames >= wanted_frames; },
                         30.0));
    const SoundStreamStats stats = sound_stream_stats(stream);
    FSOUND_Close();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
                            .count();
    sound_use_low_latency(false);
    EXPECT_FALSE(stats.output_lost);

    const std::string played = read_file(recording_);
    // Real time's worth, and the half second a device may take before it is found to have no
    // clock (its stated latency and 200 ms).
    EXPECT_LE(double(played.size() / 4), (took + 0.5) * 44100.0);
    std::remove(recording_.c_str());
    const std::size_t frames = played.size() / 4;
    const auto sample = [&](std::size_t frame, int channel) {
      const auto* p =
          reinterpret_cast<const unsigned char*>(played.data()) + 4 * frame + 2 * channel;
      return unsigned(p[0]) | (unsigned(p[1]) << 8);
    };
    std::size_t first_sound = 0;
    while (first_sound < frames && sample(first_sound, 0) == 0 && sample(first_sound, 1) == 0) {
      ++first_sound;
    }
    EXPECT_LE(first_sound, std::size_t(0.1 * 44100)) << "more silence than a device buffer";
    // The pattern from the first sound on, up to the stop (after which the device may get
    // silence).
    std::size_t k = first_sound;
    for (; k < frames; ++k) {
      const std::size_t n = k - first_sound;
      const unsigned block = unsigned(n / std::size_t(block_frames)) + 1;
      const unsigned frame = unsigned(n % std::size_t(block_frames)) + 1;
      if (sample(k, 0) != (block & 0xFFFF) || sample(k, 1) != frame) break;
    }
    const std::size_t in_order = k - first_sound;
    std::printf("%s: %zu frames in order from the first sound (frame %zu), of %zu captured; "
                "%lld device calls, %lld short of frames\n",
                row.what, in_order, first_sound, frames,
                static_cast<long long>(stats.device_calls),
                static_cast<long long>(stats.underflows));
    EXPECT_GE(int64_t(in_order), 12 * 8192) << "frame " << k << " is block " << sample(k, 0)
                                            << " frame " << sample(k, 1);
    for (std::size_t rest = k; rest < frames; ++rest) {
      ASSERT_TRUE(sample(rest, 0) == 0 && sample(rest, 1) == 0)
          << "sound after the stream's order broke at frame " << k << ": frame " << rest;
    }
    EXPECT_LE(frames - k, std::size_t(0.5 * 44100)) << "silence appended at the close";
  }
  const std::string chatter = captured_->release();
  EXPECT_TRUE(chatter.empty()) << "on standard error: " << chatter.substr(0, 200);
}

// --latency MS through the back end the program plays through (PortAudio's types and our JACK
// client as one): the device is opened with the buffer asked for, whichever part opens it.
TEST_F(SoundOnAlsa, TheDeviceBufferAskedForIsTheOneTheDeviceGets) {
  for (const double asked : {0.020, 0.120}) {
    SCOPED_TRACE(asked);
    use_sound_backend(make_device_backend("scopesynth_alsa_test"));
    sound_use_device_latency(asked);
    configure_file_device(recording_);
    StreamRecorder recorder;
    FSOUND_STREAM* stream = create_default_device_stream(recorder);
    const double latency = stream != nullptr ? sound_stream_output_latency(stream) : 0.0;
    FSOUND_Close();
    sound_use_device_latency(0.0);
    ASSERT_NE(stream, nullptr);
    std::printf("Asked for %.0f ms: the device states %.1f ms\n", asked * 1000.0,
                latency * 1000.0);
    // ALSA rounds the buffer to whole periods.
    EXPECT_GT(latency, asked * 0.75);
    EXPECT_LT(latency, asked * 1.5);
  }
}

TEST_F(SoundOnAlsa, ADeviceThatFailsIsReportedOnceAndTheStreamGoesOnSilently) {
  configure_file_device("/dev/full");  // every write fails: no space left on device
  StreamRecorder recorder;
  FSOUND_STREAM* stream = create_default_device_stream(recorder);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(FSOUND_Stream_Play(0, stream), 0) << FSOUND_GetError();
  ASSERT_TRUE(wait_for([&] { return sound_stream_stats(stream).output_lost; }, 10.0));
  // The callback goes on at the real-time pace: a block every 0.19 s.
  const int calls = recorder.calls.load();
  EXPECT_TRUE(wait_for([&] { return recorder.calls.load() >= calls + 3; }, 10.0));
  FSOUND_Close();
  EXPECT_EQ(recorder.inside.load(), 0);
  EXPECT_EQ(recorder.most_inside.load(), 1);
  EXPECT_FALSE(recorder.changed_thread.load());
  EXPECT_EQ(captured_->release(),
            "scopesynth: the sound output 'default' stopped (the device ended the stream); "
            "going on without sound\n");
}

// A device whose thread blocks for good in the middle of writing (a pipe that is full and never
// read, as a hung sound server's socket): its stop would wait for ever.
TEST_F(SoundOnAlsa, ADeviceThatStopsTakingSoundDoesNotHoldTheClose) {
  const std::string pipe = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // opens, reads nothing
  ASSERT_GE(reader, 0);
  const auto previous_sigpipe = std::signal(SIGPIPE, SIG_IGN);
  configure_file_device(pipe);
  StreamRecorder recorder;
  FSOUND_STREAM* stream = create_default_device_stream(recorder);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(FSOUND_Stream_Play(0, stream), 0) << FSOUND_GetError();
  // The unpaced device fills the pipe at once and then waits inside a write.
  int64_t calls = -1;
  ASSERT_TRUE(wait_for(
      [&] {
        const int64_t now = sound_stream_stats(stream).device_calls;
        const bool still = now == calls && now > 0;
        calls = now;
        if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return still;
      },
      10.0));

  const auto begin = std::chrono::steady_clock::now();
  FSOUND_Close();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("Close with the device stuck in a write: %.0f ms\n", took * 1000.0);
  // By design about a second (silence, then the stop, each with its bound); far more means the
  // close waited on the device.
  EXPECT_LT(took, 5.0);
  const int blocks = recorder.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorder.calls.load(), blocks) << "a callback after the library was closed";
  EXPECT_EQ(recorder.inside.load(), 0);

  // Reading the pipe lets the device's thread go on: it sees the stop, and the stop left
  // behind closes the device, which ends the pipe.
  std::vector<char> sink(1 << 16);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < give_up) {
    pollfd p{reader, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) ended = read(reader, sink.data(), sink.size()) == 0;
  }
  EXPECT_TRUE(ended) << "the device was never closed";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the stop's thread ends
  close(reader);
  std::signal(SIGPIPE, previous_sigpipe);
  const std::string errors = captured_->release();
  const std::string lost_line =
      "scopesynth: the sound output 'default' stopped (no frames asked for 1.0 s); going on "
      "without sound\n";
  EXPECT_TRUE(errors.empty() || errors == lost_line) << "on standard error: " << errors;
  std::remove(pipe.c_str());
}

}  // namespace
