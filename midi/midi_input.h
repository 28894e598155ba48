// MIDI input: an input named "scopesynth", connected to the machine's MIDI sources, whose
// events are decoded on the MIDI library's threads and handed to the main loop through a
// MidiEventQueue.
//
// Back ends: on Linux the ALSA sequencer (where keyboards appear) when the machine has one,
// otherwise JACK MIDI when a JACK server runs; on Windows the multimedia MIDI input. The ALSA
// sequencer and Windows go through RtMidi, JACK through a client of our own
// (jack_midi_input.h), whose every event reaches our decoder as it came. Sources
// are every readable MIDI port but the sequencer's own "Through" ports, or those whose name
// contains a given text. A thread of ours looks at the sources twice a second: one that
// appears is connected, one that went away is forgotten, so it is connected again when it
// comes back. Other programs can connect their outputs to our input as well (except on
// Windows, where an input cannot be offered to others).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "midi/midi_event_queue.h"

enum class MidiSystem { automatic, alsa, jack };

struct MidiSettings {
  std::string source_filter;  // connect only sources whose name contains this; empty: all
  MidiSystem api = MidiSystem::automatic;
  int channel = -1;  // 0 to 15: only that channel's events; -1: every channel's
};

// The MIDI sources there are now, one name each, into `sources`. False, with one line in
// `error`, when there is no MIDI system to ask.
bool list_midi_sources(MidiSystem api, std::vector<std::string>* sources, std::string* error);

class MidiInput {
 public:
  // `wake` is called, from a MIDI thread, after an event was queued while the consumer had
  // taken all before (see take_wake()); null for none.
  explicit MidiInput(void (*wake)() = nullptr);
  ~MidiInput();  // closes everything
  MidiInput(const MidiInput&) = delete;
  MidiInput& operator=(const MidiInput&) = delete;

  // Opens the input and connects the sources. False, with one line in `error`, when there is
  // no MIDI system (nothing is left open then).
  bool open(const MidiSettings& settings, std::string* error);

  // Stops the watching thread and closes every connection; no event is queued afterwards.
  void close();

  // The consumer, before it empties the queue: from here on a new event calls `wake` again.
  void take_wake() { wake_due_.exchange(false, std::memory_order_acq_rel); }

  MidiEventQueue& events() { return queue_; }

  // The back end in use ("ALSA sequencer", "JACK", "Windows MIDI"), once open.
  const char* api_name() const;

  // Once open: where no source was there to connect and no other program can connect to our
  // input (Windows), one line that says so; empty otherwise.
  const std::string& notice() const { return notice_; }

  struct Impl;  // the library's objects and the watching thread

 private:
  friend struct Impl;
  void (*wake_)();
  std::atomic<bool> wake_due_{false};
  MidiEventQueue queue_;
  std::string notice_;
  std::unique_ptr<Impl> impl_;
};
