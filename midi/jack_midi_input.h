// A JACK MIDI input of our own: a JACK client with one MIDI input port, whose process callback
// hands each event's bytes, as they came, to a function of the owner's, which decodes them.
//
// RtMidi's JACK input is not used for this: once an event starts a System Exclusive message
// (F0) and does not end it (F7), it takes every later event that does not end in F7 for the
// rest of that message and drops it, so one cut-short SysEx would silence every note after it.
// Our decoder ends a SysEx at the next status byte, as MIDI defines.
#pragma once

#include <jack/jack.h>

#include <cstddef>
#include <string>
#include <vector>

class JackMidiInput {
 public:
  // Called on JACK's process thread, once per event, with the event's bytes: it must not
  // allocate, lock or print.
  using Receive = void (*)(const unsigned char* bytes, size_t size, void* user);

  JackMidiInput() = default;
  ~JackMidiInput() { close(); }
  JackMidiInput(const JackMidiInput&) = delete;
  JackMidiInput& operator=(const JackMidiInput&) = delete;

  // Opens the client `name` on the running server (never starts one), JACK's own error and
  // information texts kept off the console. False when no JACK server runs.
  bool open(const char* name);

  // Once open: registers the MIDI input port `name` and starts handing its events to
  // `receive`. False when JACK refuses.
  bool listen(const char* name, Receive receive, void* user);

  // Once open: the full names ("client:port") of the server's MIDI outputs, ours aside.
  std::vector<std::string> sources() const;

  // Once listening: connects the output `source` to our port; one connected already stays so.
  void connect(const std::string& source);

  // Closes the client: no event is handed on afterwards.
  void close();

 private:
  static int process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  Receive receive_ = nullptr;
  void* user_ = nullptr;
};
