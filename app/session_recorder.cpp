/*
 * Carries events between three threads and into the session file. A sent event waits in the feed
 * until the audio thread applies it to `sound_` with the frame of that call; the writer thread
 * then takes it and writes it. Spans of silence reach the writer through a ring of their own.
 * `finish` joins the writer and then does what is left of both threads' work itself.
 */
#include "app/session_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/session_events.h"

namespace {

// How often the writer writes and flushes what was applied: a ninth of a block.
constexpr std::chrono::milliseconds kWriteInterval{20};
// How often an idle writer looks for silence the audio thread noted (which cannot wake it).
constexpr std::chrono::milliseconds kSilenceLookInterval{150};

// The audio-side fields of one oscillator, into its shown copy.
void show_oscillator(const Oscillator& from, Oscillator& to) {
  // Just these five fields are copied, so the type and the other settings in the shown oscillator
  // stay as the control thread made them.
  to.out = float(from.out);
  to.time = float(from.time);
  to.aphase = float(from.aphase);
  to.aampl = float(from.aampl);
  to.afreq = float(from.afreq);
}

}  // namespace

SessionRecorder::~SessionRecorder() {
  if (thread_.joinable()) finish(0);
}

bool SessionRecorder::create(const std::string& path, std::string* error) {
  return writer_.create(path, error);
}

void SessionRecorder::discard() { writer_.discard(); }

bool SessionRecorder::start(const SessionHeader& header, Program& shown) {
  sound_ = create_program();
  if (sound_ == nullptr) return false;
  shown_ = &shown.voice;
  // The header goes out before the thread exists: from then on `writer_` is the writer thread's,
  // until `finish` has joined it.
  writer_.write_header(header);
  writer_.flush();
  thread_ = std::thread([this] { write_loop(); });
  return true;
}

void SessionRecorder::send(const SessionEvent& event) {
  while (!feed_->send(event)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
}

void SessionRecorder::apply_sent(int64_t frame) {
  feed_->apply_sent(frame,
                    [this](const SessionEvent& e) { apply_session_event(*sound_, sound_midi_, e); });
}

void SessionRecorder::note_silences(FSOUND_STREAM* stream) {
  SoundSilence spans[16];
  const int32_t count = sound_stream_take_silences(stream, spans, 16);
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t put = silences_put_.load(std::memory_order_relaxed);
    // The unsigned difference holds across wraparound: put 3 and written 4294967295 give 4. At
    // 256, say put 300 and written 44, the ring is full.
    if (put - silences_written_.load(std::memory_order_acquire) >= kSilenceCapacity) return;
    SessionEvent& event = silences_[put & (kSilenceCapacity - 1)];
    event = SessionEvent{};
    event.kind = SessionEventKind::silence;
    event.frame = spans[k].frame;
    event.b = static_cast<int32_t>(std::min<int64_t>(spans[k].frames, INT32_MAX));
    silences_put_.store(put + 1, std::memory_order_release);
  }
}

void SessionRecorder::show() {
  const Voice& v = sound_->voice;
  show_oscillator(v.OSC1, shown_->OSC1);
  show_oscillator(v.LFO1, shown_->LFO1);
  show_oscillator(v.LFO2, shown_->LFO2);
  show_oscillator(v.LFO3, shown_->LFO3);
  show_oscillator(v.LFO4, shown_->LFO4);
  show_oscillator(v.OSC2, shown_->OSC2);
  shown_->OSC1.freq = float(v.OSC1.freq);  // the note step's
}

void SessionRecorder::write_taken() {
  SessionEvent event;
  // Both loops call `write_event` on the left of `||`: the other way round, the first success
  // would skip the call, and later events would be taken but not written.
  bool wrote = false;
  while (feed_->take_applied(&event)) wrote = writer_.write_event(event) || wrote;
  for (uint32_t done = silences_written_.load(std::memory_order_relaxed);
       done != silences_put_.load(std::memory_order_acquire); ++done) {
    wrote = writer_.write_event(silences_[done & (kSilenceCapacity - 1)]) || wrote;
    silences_written_.store(done + 1, std::memory_order_release);
  }
  if (wrote) writer_.flush();
  if (writer_.failed() && !failure_told_) {
    failure_told_ = true;
    std::fprintf(stderr, "scopesynth: %s; playing on without recording\n",
                 writer_.failure().c_str());
  }
}

// A look every kSilenceLookInterval while nothing was sent; from a send on, one every
// kWriteInterval until all that was sent is written (the audio thread applies it within a
// block, and cannot wake anyone).
void SessionRecorder::write_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (pending_) {
      wake_.wait_for(lock, kWriteInterval);
    } else {
      wake_.wait_for(lock, kSilenceLookInterval, [this] { return pending_ || stopping_; });
    }
    // Cleared before the lock is let go and the feed is read, so that a send during the writing
    // raises it again; cleared afterwards, that send's flag would be lost.
    pending_ = false;
    lock.unlock();
    write_taken();
    const bool behind = !feed_->all_written();
    lock.lock();
    // Raised here but not lowered, since a send may have set it meanwhile; the next wait is then
    // the short one.
    if (behind) pending_ = true;
  }
}

void SessionRecorder::finish(int64_t frames) {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Events sent after the last call (the quit key among them) are told at the end: they took
  // effect on nothing that was played.
  if (sound_ != nullptr) apply_sent(frames);
  // The loop may have seen `stopping_` without another look at the feed, so what is left is
  // written here, ahead of `end`.
  write_taken();
  SessionEvent end;
  end.kind = SessionEventKind::end;
  end.frame = frames;
  writer_.write_event(end);
  writer_.close();
  // Looked at again because writing `end` or closing the file can fail after the check in
  // `write_taken`.
  if (writer_.failed() && !failure_told_) {
    failure_told_ = true;
    std::fprintf(stderr, "scopesynth: %s\n", writer_.failure().c_str());
  }
}

void record_session_event(Program& program, const SessionEvent& event) {
  if (program.recorder != nullptr) program.recorder->send(event);
}

void record_session_preset(Program& program, const Preset& preset) {
  if (program.recorder == nullptr) return;
  const int32_t whole[kSessionSettings] = {preset.note, 0, preset.osc1_type_sel};
  float real[kSessionSettings] = {0.0f, preset.osc1_ampl};
  int32_t types[4] = {};
  for (int i = 0; i < 4; ++i) {
    real[3 + 3 * i] = preset.lfo[i].freq;
    real[4 + 3 * i] = preset.lfo[i].ampl;
    types[i] = preset.lfo[i].type_sel;
  }
  real[15] = preset.vca_attack;
  real[16] = preset.vca_decay;
  real[17] = preset.vca_sustain;
  for (int i = 0; i < kSessionSettings; ++i) {
    SessionEvent set;
    set.kind = SessionEventKind::set;
    set.a = i;
    if (i == 0 || i == 2) {
      set.b = whole[i];
    } else if (session_setting_is_whole(i)) {
      // The LFO types sit at settings 5, 8, 11 and 14, after each LFO's frequency and amplitude:
      // setting 11 gives (11 - 5) / 3 = 2, the third LFO.
      set.b = types[(i - 5) / 3];
    } else {
      // A real setting travels as its bit pattern, not rounded to a whole number: 1.0f becomes
      // 1065353216 in `b`.
      std::memcpy(&set.b, &real[i], sizeof(float));
    }
    program.recorder->send(set);
  }
  SessionEvent apply;
  apply.kind = SessionEventKind::preset;
  program.recorder->send(apply);
}
