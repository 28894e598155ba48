#include "midi/jack_midi_input.h"

#include <jack/midiport.h>

#include <cstdint>

namespace {
void ignore_jack_text(const char*) {}
}  // namespace

bool JackMidiInput::open(const char* name) {
  close();
  // JACK's client library writes its own complaints (no server, a connection that exists
  // already, a server that went away) to standard error: ours go through the program's lines.
  jack_set_error_function(ignore_jack_text);
  jack_set_info_function(ignore_jack_text);
  client_ = jack_client_open(name, JackNoStartServer, nullptr);
  return client_ != nullptr;
}

bool JackMidiInput::listen(const char* name, Receive receive, void* user) {
  if (client_ == nullptr || port_ != nullptr) return false;
  // What the process thread reads is set before JACK starts calling it.
  receive_ = receive;
  user_ = user;
  port_ = jack_port_register(client_, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (port_ == nullptr) return false;
  return jack_set_process_callback(client_, process, this) == 0 && jack_activate(client_) == 0;
}

std::vector<std::string> JackMidiInput::sources() const {
  std::vector<std::string> names;
  if (client_ == nullptr) return names;
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  for (size_t i = 0; ports != nullptr && ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
  if (ports != nullptr) jack_free(ports);
  return names;
}

void JackMidiInput::connect(const std::string& source) {
  if (port_ == nullptr) return;
  // EEXIST for a connection there already, or a failure for a source gone since it was
  // listed: either way the next look at the sources sees how things are.
  jack_connect(client_, source.c_str(), jack_port_name(port_));
}

void JackMidiInput::close() {
  if (client_ == nullptr) return;
  jack_deactivate(client_);
  jack_client_close(client_);  // unregisters the port too
  client_ = nullptr;
  port_ = nullptr;
}

int JackMidiInput::process(jack_nframes_t frames, void* arg) {
  const auto* self = static_cast<const JackMidiInput*>(arg);
  void* buffer = jack_port_get_buffer(self->port_, frames);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) == 0) {
      self->receive_(event.buffer, event.size, self->user_);
    }
  }
  return 0;
}
