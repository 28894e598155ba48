// --record FILE: the session written while the program plays.
//
// So that each event has a frame from which it took effect, the sound is rendered from a
// program of the audio thread's own while recording: the control thread applies each event to
// its program as ever (the status lines, the "UNTRIG"s, the random notes drawn) and sends it,
// with the note it drew, to the audio thread, which applies it to its program at the start of
// its next call, the frame stamped then. A key's edits therefore land between two calls, never
// inside one: what is recorded is what was played, and a replay that applies the same events at
// the same frames gives the same samples and pictures. (The plain program reads a key's edits
// the frame after they land, which within a call is a frame no one can tell afterwards.) The
// fields the audio side computes are copied to the control program's voice after each call,
// for its status lines.
//
// A writer thread of its own writes the stamped events and flushes them every 20 ms while any
// are on their way, well within a block, so that a crash or a lost machine loses at most the
// last block's events; with none on their way it sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/midi_control.h"
#include "app/preset.h"
#include "app/program.h"
#include "sound/fsound.h"
#include "session/event_feed.h"
#include "session/session_writer.h"

class SessionRecorder {
 public:
  SessionRecorder() = default;
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Creates the file, before the dialog. False with "PATH: why" in `*error`.
  bool create(const std::string& path, std::string* error);
  // Nothing was played (the dialog was left): the file goes.
  void discard();

  // Before the stream starts: writes the header, makes the audio thread's program (as `shown`
  // is now, fresh from create_program) and starts the writer. False when memory is short.
  bool start(const SessionHeader& header, Program& shown);

  // Control thread: an event as it happens, applied already to the control program. Waits
  // only while the writer is thousands of events behind.
  void send(const SessionEvent& event);

  // Audio thread, at the start of each call: the events sent since, applied at `frame`.
  void apply_sent(int64_t frame);
  // Audio thread, in each call: the silence the stream's device got instead of its frames
  // since the last call, to be written as `silence` lines.
  void note_silences(FSOUND_STREAM* stream);
  // Audio thread: the voice that is rendered, and the view its pictures are drawn in.
  Voice& voice() { return sound_->voice; }
  const Relaxed<int32_t>& scope_cycles() { return sound_->scope_cycles; }
  // Audio thread, after each call: what the audio side computed, into the shown voice.
  void show();

  // After the stream is closed: the events left (those sent after the last call at `frames`),
  // `end` at `frames`, the file closed. A write
  // that failed is told on standard error (once, when it failed).
  void finish(int64_t frames);

 private:
  void write_loop();
  void write_taken();

  std::unique_ptr<SessionEventFeed> feed_ = std::make_unique<SessionEventFeed>();
  // `silence` events, from the audio thread to the writer (one writer side each; a full ring
  // drops the newest).
  static constexpr uint32_t kSilenceCapacity = 256;  // a power of two
  SessionEvent silences_[kSilenceCapacity] = {};
  std::atomic<uint32_t> silences_put_{0};
  std::atomic<uint32_t> silences_written_{0};
  Program* sound_ = nullptr;  // the audio thread's; kept to the end, as the program's is
  MidiPlay sound_midi_;
  Voice* shown_ = nullptr;
  SessionWriter writer_;  // the writer thread's once it runs
  bool failure_told_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool pending_ = false;  // events sent that the writer may not have written yet
};

// The control thread's hook: sends `event` when the program records a session, else nothing.
void record_session_event(Program& program, const SessionEvent& event);
// The same for a preset just applied to the program: each of its settings a `set` event, then
// `preset`, which applies them as a whole.
void record_session_preset(Program& program, const Preset& preset);
