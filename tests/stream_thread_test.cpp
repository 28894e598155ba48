// The stream thread against a scripted device whose every call the test makes at exact times:
// blocks rendered to the fill level ahead of the device and no further, handed over whole and
// in order whatever the device's call sizes, silence counted where a block came late, a device
// catching up after a stall finding its frames ready, a device that pauses playing on from
// where it stopped without a word, one that fails or stays quiet long given up once with one
// line while the stream goes on at real-time pace, and no callback after close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sound/fsound.h"
#include "tests/support/fake_backend.h"
#include "tests/support/scripted_device.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stream_recorder.h"

namespace {

constexpr int64_t kRateHz = 44100;
constexpr int64_t kMs = 1000000;  // nanoseconds

int64_t frames_ns(int64_t frames) {
  return static_cast<int64_t>(double(frames) * 1e9 / double(kRateHz) + 0.5);
}

// The stream's callback for a scripted run: the recorder's pattern (frame f of block b, both
// from 1: left = b, right = f), a render cost spent on the scripted clock, the render's end.
struct ScriptedRender {
  StreamRecorder recorder;
  ScriptedClock* clock = nullptr;
  std::vector<int64_t> cost_ns;        // per block from 0; missing: no cost
  std::vector<int64_t> finished_ns;    // per block from 0: when its render ended
  std::vector<SoundSilence> silences;  // as the callbacks took them

  static signed char callback(FSOUND_STREAM* stream, void* block, int32_t length, void* user) {
    auto* self = static_cast<ScriptedRender*>(user);
    SoundSilence taken[8];
    const int32_t count = sound_stream_take_silences(stream, taken, 8);
    self->silences.insert(self->silences.end(), taken, taken + count);
    const std::size_t k = self->finished_ns.size();
    StreamRecorder::callback(stream, block, length, &self->recorder);
    if (k < self->cost_ns.size() && self->cost_ns[k] > 0) {
      // The whole cost, whatever wakes the thread meanwhile (a device call does).
      const int64_t end = self->clock->now_ns() + self->cost_ns[k];
      while (self->clock->now_ns() < end) self->clock->wait_until(end);
    }
    self->finished_ns.push_back(self->clock->now_ns());
    return 1;
  }
};

// One device call as the test made it.
struct Call {
  int64_t at_ns;
  std::size_t first_frame;  // in the playback
  int64_t frames;
};

// A stream of `block_bytes` playing on a scripted device, started at time 0.
class ScriptedStream {
 public:
  // `reopen_error`: what opening the device again after a loss gives; `low_latency`: the
  // low-latency mode's margin and planning.
  explicit ScriptedStream(int32_t block_bytes, int32_t reopen_error = kErrorDeviceInit,
                          bool low_latency = false)
      : block_frames_(block_bytes / 4) {
    FakeBackendScript script;
    script.drivers = {"scripted"};
    script.reopen_error = reopen_error;
    log_ = install_fake_backend(script);
    render_.recorder.fill_pattern = true;
    render_.recorder.expected_length = block_bytes;
    render_.finished_ns.reserve(4096);
    render_.silences.reserve(256);
    if (!FSOUND_SetOutput(kOutputAlsa) || !FSOUND_Init(44100, 32, 0)) return;
    sound_use_low_latency(low_latency);
    stream_ = FSOUND_Stream_Create(&ScriptedRender::callback, block_bytes, kProgramStreamMode,
                                   44100, &render_);
    if (stream_ == nullptr) return;
    render_.recorder.stream.store(stream_);
    render_.clock = &log_->device->clock;
    if (FSOUND_Stream_Play(0, stream_) != 0) {
      stream_ = nullptr;
      return;
    }
    // Blocks rendered before the device started; the thread renders no more before the device
    // has called.
    primed_ = render_.recorder.calls.load();
  }
  ~ScriptedStream() {
    FSOUND_Close();
    sound_use_low_latency(false);
  }

  bool playing() const { return stream_ != nullptr; }
  FSOUND_STREAM* stream() const { return stream_; }
  ScriptedDevice& device() { return *log_->device; }
  ScriptedRender& render() { return render_; }
  int64_t block_frames() const { return block_frames_; }
  std::size_t primed() const { return std::size_t(primed_); }

  // Device calls for `seconds` of sound from where the last left off, cycling through
  // `periods`, each made when the frames asked before it have played (a device at exact pace).
  // `late_every`: every n-th call carries the device's own output-underflow flag.
  ::testing::AssertionResult play(double seconds, const std::vector<int64_t>& periods,
                                  int late_every = 0) {
    const int64_t until = asked_ + static_cast<int64_t>(seconds * double(kRateHz));
    while (asked_ < until) {
      const int64_t frames = periods[calls_.size() % periods.size()];
      if (!device().clock.advance_to(next_ask_ns())) {
        return ::testing::AssertionFailure() << "the stream thread did not come to rest";
      }
      calls_.push_back({device().clock.now_ns(), played_.size() / 4, frames});
      const bool late = late_every > 0 && calls_.size() % std::size_t(late_every) == 0;
      device().ask(frames, played_, late);
      asked_ += frames;
    }
    return ::testing::AssertionSuccess();
  }

  // No device call for `seconds`: the time only. A later play() goes on from there.
  ::testing::AssertionResult pause(double seconds) {
    pace_from_ns_ = next_ask_ns() + static_cast<int64_t>(seconds * 1e9);
    pace_from_frames_ = asked_;
    if (!device().clock.advance_to(pace_from_ns_)) {
      return ::testing::AssertionFailure() << "the stream thread did not come to rest";
    }
    return ::testing::AssertionSuccess();
  }

  // `calls` device calls of `frames` each, all now, after `after_seconds` of time only; the
  // device's pace is counted from there on (its next call one call later).
  ::testing::AssertionResult burst(double after_seconds, int64_t frames, int calls) {
    if (!device().clock.advance_to(device().clock.now_ns() +
                                   static_cast<int64_t>(after_seconds * 1e9))) {
      return ::testing::AssertionFailure() << "the stream thread did not come to rest";
    }
    for (int k = 0; k < calls; ++k) {
      // Back to back, at one time; the stream thread runs between them, as on a second core.
      if (!device().clock.advance_to(device().clock.now_ns())) {
        return ::testing::AssertionFailure() << "the stream thread did not come to rest";
      }
      calls_.push_back({device().clock.now_ns(), played_.size() / 4, frames});
      device().ask(frames, played_, false);
      asked_ += frames;
    }
    pace_from_ns_ = device().clock.now_ns() + frames_ns(frames);
    pace_from_frames_ = asked_;
    return ::testing::AssertionSuccess();
  }

  const std::vector<Call>& calls() const { return calls_; }
  const std::vector<unsigned char>& played() const { return played_; }
  int64_t asked_frames() const { return asked_; }

 private:
  int64_t block_frames_;
  std::shared_ptr<FakeBackendLog> log_;
  ScriptedRender render_;
  FSOUND_STREAM* stream_ = nullptr;
  int primed_ = 0;
  std::vector<Call> calls_;
  std::vector<unsigned char> played_;
  int64_t asked_ = 0;
  // The device keeps pace from this time and stream position on.
  int64_t pace_from_ns_ = 0;
  int64_t pace_from_frames_ = 0;

  int64_t next_ask_ns() const { return pace_from_ns_ + frames_ns(asked_ - pace_from_frames_); }
};

// What the device was given, read back from the pattern.
struct Playback {
  std::string order_fault;  // empty: the blocks' frames came whole and in order
  int64_t silent_frames = 0;
  int64_t calls_with_silence = 0;
  std::vector<int64_t> first_asked_ns;  // per block from 0 that started: when its first frame went
};

Playback read_back(const ScriptedStream& s) {
  Playback p;
  const std::vector<unsigned char>& bytes = s.played();
  const auto sample = [&](std::size_t frame, int channel) {
    const std::size_t at = 4 * frame + 2 * std::size_t(channel);
    return unsigned(bytes[at]) | (unsigned(bytes[at + 1]) << 8);
  };
  int64_t block = 1;
  int64_t frame = 1;
  for (const Call& call : s.calls()) {
    bool silence = false;
    for (int64_t i = 0; i < call.frames; ++i) {
      const std::size_t at = call.first_frame + std::size_t(i);
      const unsigned left = sample(at, 0);
      const unsigned right = sample(at, 1);
      if (left == 0 && right == 0) {
        silence = true;
        ++p.silent_frames;
        continue;
      }
      if (left != unsigned(block & 0xFFFF) || right != unsigned(frame & 0xFFFF)) {
        if (p.order_fault.empty()) {
          p.order_fault = "played frame " + std::to_string(at) + " is block " +
                          std::to_string(left) + " frame " + std::to_string(right) +
                          ", not block " + std::to_string(block) + " frame " +
                          std::to_string(frame);
        }
        continue;
      }
      if (frame == 1) p.first_asked_ns.push_back(call.at_ns);
      if (++frame > s.block_frames()) {
        frame = 1;
        ++block;
      }
    }
    if (silence) ++p.calls_with_silence;
  }
  return p;
}

TEST(StreamThread, RendersEachBlockAMarginAheadOfTheDeviceAndHandsItOverWholeAndInOrder) {
  struct Row {
    const char* what;
    int32_t block_bytes;
    std::vector<int64_t> periods;  // device call sizes in frames, cycled
    int64_t cost_ms;               // of every render
    int late_every;                // every n-th call flagged late by the device
  };
  const Row rows[] = {
      {"program blocks, 512-frame calls", 32768, {512}, 0, 0},
      {"program blocks, call sizes that do not divide the block", 32768, {441, 1000, 3, 2048, 700},
       0, 7},
      {"blocks smaller than a call", 400, {1024, 333}, 0, 0},
      {"program blocks, each render 20 ms long", 32768, {256}, 20, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedStream s(row.block_bytes);
    ASSERT_TRUE(s.playing()) << FSOUND_GetError();
    s.render().cost_ns.assign(4096, row.cost_ms * kMs);
    ASSERT_TRUE(s.play(3.0, row.periods, row.late_every));
    const SoundStreamStats stats = sound_stream_stats(s.stream());
    EXPECT_GE(stats.margin_seconds, 0.02);

    const Playback p = read_back(s);
    EXPECT_EQ(p.order_fault, "");
    EXPECT_EQ(p.silent_frames, 0);
    EXPECT_EQ(stats.underflows, 0);
    EXPECT_EQ(stats.underflow_frames, 0);
    EXPECT_EQ(stats.device_calls, int64_t(s.calls().size()));
    EXPECT_EQ(stats.device_underflows,
              row.late_every > 0 ? int64_t(s.calls().size()) / row.late_every : 0);
    ASSERT_GE(p.first_asked_ns.size(), 10u);

    // The fill level: at every call once the device plays steadily, the frames ready beyond
    // what it asks cover the margin, less what a render takes and what this call asks beyond
    // the last one; and no more than the margin, a call and the block rendered to reach it.
    const int64_t largest = *std::max_element(row.periods.begin(), row.periods.end());
    const int64_t smallest = *std::min_element(row.periods.begin(), row.periods.end());
    const double cost_s = double(row.cost_ms) * 1e-3;
    const double call_s = double(largest) / double(kRateHz);
    const double block_s = double(s.block_frames()) / double(kRateHz);
    const double frame_s = 1.0 / double(kRateHz);
    EXPECT_GE(stats.least_slack_seconds,
              stats.margin_seconds - cost_s - double(largest - smallest) * frame_s - frame_s);
    EXPECT_LE(stats.most_slack_seconds, stats.margin_seconds + call_s + block_s + frame_s);
    EXPECT_LE(stats.least_slack_seconds, stats.most_slack_seconds);

    // Nothing rendered far beyond what was asked: at most the margin and a call ahead.
    const int64_t rendered_frames = stats.blocks_rendered * s.block_frames();
    EXPECT_LE(rendered_frames, s.asked_frames() + largest + s.block_frames() +
                                   static_cast<int64_t>(stats.margin_seconds * double(kRateHz)) + 1);
    EXPECT_EQ(s.render().recorder.most_inside.load(), 1);
    EXPECT_FALSE(s.render().recorder.changed_thread.load());
    EXPECT_FALSE(s.render().recorder.called_on_main_thread.load());
    EXPECT_FALSE(s.render().recorder.bad_arguments.load());
  }
}

TEST(StreamThread, ALateBlockIsCountedAsSilenceAndStillPlaysWholeAfterIt) {
  ScriptedStream s(32768);
  ASSERT_TRUE(s.playing());
  // Block 5's render takes 120 ms: 70 ms past the margin.
  s.render().cost_ns.assign(8, 0);
  s.render().cost_ns[5] = 120 * kMs;
  ASSERT_TRUE(s.play(3.0, {512}));
  const SoundStreamStats stats = sound_stream_stats(s.stream());
  const Playback p = read_back(s);
  EXPECT_EQ(p.order_fault, "");
  EXPECT_GT(p.silent_frames, 0);
  EXPECT_LE(p.silent_frames, static_cast<int64_t>(0.070 * double(kRateHz)) + 512);
  EXPECT_EQ(stats.underflow_frames, p.silent_frames);
  EXPECT_EQ(stats.underflows, p.calls_with_silence);
  // Told to the callback as one span before block 5's first frame (block 6 by the pattern's
  // count from 1), once the device went past it.
  ASSERT_EQ(s.render().silences.size(), 1u);
  EXPECT_EQ(s.render().silences[0].frame, 5 * 8192);
  EXPECT_EQ(s.render().silences[0].frames, p.silent_frames);
  EXPECT_LT(stats.least_slack_seconds, 0.0);
  EXPECT_GE(p.first_asked_ns.size(), 10u);
}

TEST(StreamThread, ALostDeviceIsReportedOnceAndTheStreamGoesOnAtRealTimePace) {
  struct Row {
    const char* what;
    double played_seconds;  // by the device before it is lost
    const char* failure;    // what the device reports, or null: it stops asking instead
    int64_t judged_ms;      // how long after its last call the device is given up, at least
    const char* line;
  };
  const Row rows[] = {
      {"device stops asking", 1.0, nullptr, 8000,
       "scopesynth: the sound output 'scripted' stopped (no frames asked for 8.0 s); going on "
       "without sound\n"},
      {"device never starts asking", 0.0, nullptr, 3000,
       "scopesynth: the sound output 'scripted' stopped (no frames asked for 3.0 s); going on "
       "without sound\n"},
      {"device ends the stream", 1.0, "the device ended the stream", 0,
       "scopesynth: the sound output 'scripted' stopped (the device ended the stream); going on "
       "without sound\n"},
  };
  const int64_t block_ns = frames_ns(8192);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StderrCapture captured;
    ScriptedStream s(32768);
    ASSERT_TRUE(s.playing());
    ASSERT_TRUE(s.play(row.played_seconds, {512}));
    const int64_t last_call_ns = s.calls().empty() ? 0 : s.calls().back().at_ns;
    if (row.failure != nullptr) s.device().fail(row.failure);
    ASSERT_TRUE(s.pause(12.0));
    const int64_t end_ns = s.device().clock.now_ns();
    const SoundStreamStats stats = sound_stream_stats(s.stream());
    EXPECT_TRUE(stats.output_lost);
    EXPECT_EQ(s.device().abandoned.load(), 1);

    // Given up when judged (a failure at the thread's next look, within 0.1 s), then one block
    // per block period to the end.
    const std::vector<int64_t>& ends = s.render().finished_ns;
    const auto first_silent = std::find_if(ends.begin(), ends.end(), [&](int64_t t) {
      return t >= last_call_ns + row.judged_ms * kMs;
    });
    ASSERT_NE(first_silent, ends.end());
    EXPECT_LE(*first_silent, last_call_ns + row.judged_ms * kMs + 120 * kMs);
    for (auto it = first_silent + 1; it != ends.end(); ++it) {
      EXPECT_NEAR(double(*it - *(it - 1)), double(block_ns), 1.0);
    }
    EXPECT_GT(ends.back() + block_ns, end_ns);
    EXPECT_GE(ends.end() - first_silent, 10);

    FSOUND_Close();
    EXPECT_EQ(captured.release(), row.line);
  }
}

TEST(StreamThread, ADeviceSlowToStartOrPausedIsNotGivenUpAndPlaysOnFromWhereItStopped) {
  struct Row {
    const char* what;
    int32_t block_bytes;
    bool low_latency;
    double before_s;  // of playing before the pause
    double pause_s;
  };
  const Row rows[] = {
      {"a sound server's stream starting late", 32768, false, 0.01, 2.5},
      {"a pause of 0.9 s", 32768, false, 1.0, 0.9},
      {"a pause of 1.5 s", 32768, false, 1.0, 1.5},
      {"a pause of 5 s", 32768, false, 1.0, 5.0},
      {"a pause of 1.5 s, low latency", 1024, true, 1.0, 1.5},
      {"a pause of 5 s, low latency", 1024, true, 1.0, 5.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StderrCapture captured;
    ScriptedStream s(row.block_bytes, kErrorDeviceInit, row.low_latency);
    ASSERT_TRUE(s.playing());
    ASSERT_TRUE(s.play(row.before_s, {512}));
    ASSERT_TRUE(s.pause(row.pause_s));
    if (row.pause_s > 1.2 && row.before_s > 0.5) {
      EXPECT_STREQ(sound_stream_stats(s.stream()).device_state, "stalled");
    }
    // The device resumes where it stopped; its pace is counted from now.
    ASSERT_TRUE(s.play(1.0, {512}));
    const SoundStreamStats stats = sound_stream_stats(s.stream());
    EXPECT_STREQ(stats.device_state, "playing");
    EXPECT_FALSE(stats.output_lost);
    EXPECT_EQ(s.device().abandoned.load(), 0);
    const Playback p = read_back(s);
    EXPECT_EQ(p.order_fault, "");
    EXPECT_EQ(p.silent_frames, 0);
    // A pause (over half a second) is told as the listener's silence where the device went
    // on, as long as the pause.
    const std::vector<SoundSilence>& told = s.render().silences;
    if (row.before_s > 0.5) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].frame, static_cast<int64_t>(row.before_s * double(kRateHz) + 511) / 512 * 512);
      EXPECT_NEAR(double(told[0].frames), row.pause_s * double(kRateHz), 1.0);
    }
    FSOUND_Close();
    EXPECT_EQ(captured.release(), "");
  }
}

// A sound server held back for a moment: its client's device waits, makes one call, and a
// little later asks for its buffer's worth at once. The blocks fall due earlier than the call
// after the stall let expect, by more than the low-latency margin; the stream thread sees it in
// time and the device finds every frame ready.
TEST(StreamThread, ADeviceCatchingUpAfterAStallFindsItsFramesReadyInTheLowLatencyMode) {
  ScriptedStream s(1024, kErrorDeviceInit, /*low_latency=*/true);
  ASSERT_TRUE(s.playing());
  ASSERT_TRUE(s.play(1.0, {220}));
  ASSERT_TRUE(s.pause(0.066));
  ASSERT_TRUE(s.play(0.004, {220}));  // one call
  ASSERT_TRUE(s.burst(0.007, 220, 4));  // a 20 ms buffer refilled
  ASSERT_TRUE(s.play(1.0, {220}));
  const SoundStreamStats stats = sound_stream_stats(s.stream());
  EXPECT_LT(stats.margin_seconds, 0.020);
  const Playback p = read_back(s);
  EXPECT_EQ(p.order_fault, "");
  EXPECT_EQ(p.silent_frames, 0);
  EXPECT_EQ(stats.underflows, 0);
}

// From the device call `first_call` on: silence, then whole blocks in order from a block's
// first frame, from block `after` + 1 or later; "" when so, else what is not.
std::string resumes_with_whole_blocks(const ScriptedStream& s, std::size_t first_call,
                                      int64_t after, int64_t* resumed_block) {
  const std::vector<unsigned char>& bytes = s.played();
  const auto sample = [&](std::size_t frame, int channel) {
    const std::size_t at = 4 * frame + 2 * std::size_t(channel);
    return int64_t(bytes[at]) | (int64_t(bytes[at + 1]) << 8);
  };
  if (first_call >= s.calls().size()) return "no call after the return";
  int64_t block = 0;
  int64_t frame = 0;
  for (std::size_t k = s.calls()[first_call].first_frame; k < bytes.size() / 4; ++k) {
    const int64_t left = sample(k, 0);
    const int64_t right = sample(k, 1);
    if (block == 0) {
      if (left == 0 && right == 0) continue;
      if (right != 1) return "the first frame after the return is frame " + std::to_string(right);
      if (left <= after) return "block " + std::to_string(left) + " played again";
      block = left;
      frame = 1;
      *resumed_block = block;
      continue;
    }
    if (++frame > s.block_frames()) {
      frame = 1;
      ++block;
    }
    if (left != block || right != frame) {
      return "frame " + std::to_string(k) + " is block " + std::to_string(left) + " frame " +
             std::to_string(right) + ", not block " + std::to_string(block) + " frame " +
             std::to_string(frame);
    }
  }
  return block == 0 ? "silence only after the return" : "";
}

// The last block whose frame the device got before call `call`.
int64_t last_block_before(const ScriptedStream& s, std::size_t call) {
  const std::vector<unsigned char>& bytes = s.played();
  int64_t last = 0;
  for (std::size_t k = 0; k < s.calls()[call].first_frame; ++k) {
    const int64_t left = int64_t(bytes[4 * k]) | (int64_t(bytes[4 * k + 1]) << 8);
    if (left != 0) last = left;
  }
  return last;
}

TEST(StreamThread, ALostDeviceIsOpenedAgainAndAnnouncedOnceItPlays) {
  StderrCapture captured;
  ScriptedStream s(32768, kErrorNone);
  ASSERT_TRUE(s.playing());
  ASSERT_TRUE(s.play(1.0, {512}));
  s.device().fail("the device ended the stream");
  ASSERT_TRUE(s.pause(1.5));  // given up at once, opened again a second later
  // The attempt runs on a thread of its own, in real time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (s.device().reopened() == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(s.device().reopened(), 1);
  // The device counts itself opened inside the attempt, which then still hands it over to the
  // stream thread; on a slow machine (an emulator beside other tests) that can come after the
  // scripted time below has all gone by, and the device would ask its fresh ring in vain.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(s.pause(0.3));  // the stream thread takes the new device at its next look
  EXPECT_TRUE(sound_stream_stats(s.stream()).output_lost) << "announced before it played";
  const std::size_t return_call = s.calls().size();
  ASSERT_TRUE(s.play(0.3, {512}));
  EXPECT_TRUE(sound_stream_stats(s.stream()).output_lost) << "announced before it played";
  ASSERT_TRUE(s.play(1.0, {512}));
  const SoundStreamStats stats = sound_stream_stats(s.stream());
  EXPECT_FALSE(stats.output_lost);
  EXPECT_EQ(s.device().abandoned.load(), 1);
  EXPECT_EQ(s.device().reopened(), 1);
  int64_t resumed = 0;
  EXPECT_EQ(resumes_with_whole_blocks(s, return_call, last_block_before(s, return_call),
                                      &resumed),
            "");
  FSOUND_Close();
  EXPECT_EQ(captured.release(),
            "scopesynth: the sound output 'scripted' stopped (the device ended the stream); going "
            "on without sound\n"
            "scopesynth: the sound output 'scripted' is back\n");
}

TEST(StreamThread, NoCallbackRunsOnceTheStreamIsClosedWhateverItWasDoing) {
  struct Row {
    const char* what;
    bool lost;           // the device given up before the close
    bool close_stream;   // FSOUND_Stream_Close before FSOUND_Close
  };
  const Row rows[] = {
      {"playing, library closed", false, false},
      {"playing, stream closed", false, true},
      {"silent after a loss, library closed", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StderrCapture captured;
    ScriptedStream s(32768);
    ASSERT_TRUE(s.playing());
    ASSERT_TRUE(s.play(0.5, {441}));
    if (row.lost) {
      ASSERT_TRUE(s.pause(1.5));
    }
    ScriptedRender& render = s.render();
    if (row.close_stream) {
      EXPECT_EQ(FSOUND_Stream_Close(s.stream()), 1);
    }
    FSOUND_Close();
    const int calls = render.recorder.calls.load();
    EXPECT_EQ(render.recorder.inside.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(render.recorder.calls.load(), calls);
    EXPECT_EQ(render.recorder.most_inside.load(), 1);
    captured.release();
  }
}

}  // namespace
