#include "midi/midi_input.h"

#include <RtMidi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "midi/jack_midi_input.h"
#endif

#include "console/quiet_stderr.h"

namespace {

constexpr const char* kName = "scopesynth";  // our client and our input port
constexpr auto kWatchPeriod = std::chrono::milliseconds(500);

// What an RtMidi object reports: the first error is kept; warnings (a source that went away
// between the listing and the connection, say) are the watcher's business, not the console's.
struct Complaint {
  bool failed = false;
  std::string text;
};

void note_complaint(RtMidiError::Type type, const std::string& text, void* user) {
  auto* complaint = static_cast<Complaint*>(user);
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  if (!complaint->failed) complaint->text = text;
  complaint->failed = true;
}

bool compiled(RtMidi::Api api) {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (RtMidi::Api a : apis) {
    if (a == api) return true;
  }
  return false;
}

#ifdef _WIN32
// Under Wine, Windows MIDI's inputs are the ALSA sequencer's ports. Where the machine has no
// sequencer device there are none, and the first question to Windows MIDI has Wine's ALSA
// library write its failure to open the device onto our console, out of reach of ours: so
// nothing is asked.
bool wine_without_sequencer() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
  return GetFileAttributesW(L"\\\\?\\unix\\dev\\snd\\seq") == INVALID_FILE_ATTRIBUTES;
}
#else
bool sequencer_device_present() { return access("/dev/snd/seq", F_OK) == 0; }
#endif

// An RtMidi input on `api`, its complaints going to `complaint`; null when the library cannot
// make one (no sequencer device).
// `quiet` (main thread only) keeps the libraries' own complaints off the console while it
// tries: ours is one line.
std::unique_ptr<RtMidiIn> make_input(RtMidi::Api api, Complaint* complaint, bool quiet) {
  if (!compiled(api)) return nullptr;
  std::unique_ptr<QuietStandardError> quiet_stderr;
  if (quiet) quiet_stderr.reset(new QuietStandardError);
  std::unique_ptr<RtMidiIn> in;
  try {
    in.reset(new RtMidiIn(api, kName));
  } catch (const RtMidiError&) {
    return nullptr;
  }
  in->setErrorCallback(note_complaint, complaint);
  // Time code, clock and active sensing come through too: the decoder takes them out of
  // the stream. System Exclusive is left to the library to skip, since it would otherwise
  // gather one message of any length in memory.
  in->ignoreTypes(true, false, false);
  return in;
}

// The readable ports of `in`, by name.
std::vector<std::string> source_names(RtMidiIn& in) {
  std::vector<std::string> names;
  const unsigned count = in.getPortCount();
  for (unsigned i = 0; i < count; ++i) {
    std::string name = in.getPortName(i);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// A source we connect to by ourselves: not the sequencer's "Through" ports, which echo what
// others send, and not one that `filter` leaves out.
bool wanted(const std::string& name, const std::string& filter) {
  if (name.find("Through") != std::string::npos) return false;
  return filter.empty() || name.find(filter) != std::string::npos;
}

struct Backend {
  RtMidi::Api api;
  const char* name;
};

// The back end's first object: an RtMidi input (the ALSA sequencer, Windows MIDI) or, for
// JACK, our own client.
struct BackendInput {
  std::unique_ptr<RtMidiIn> rtmidi;
#ifdef _WIN32
  bool no_device = false;  // Windows MIDI known to have no input (Wine without the sequencer)
#else
  std::unique_ptr<JackMidiInput> jack;
#endif

  bool made() const {
#ifdef _WIN32
    if (no_device) return true;
#else
    if (jack) return true;
#endif
    return rtmidi != nullptr;
  }

  // The sources there are now, by name.
  std::vector<std::string> sources() const {
#ifdef _WIN32
    if (no_device) return {};
#else
    if (jack) return jack->sources();
#endif
    return source_names(*rtmidi);
  }

  // JACK: connects the source `name` to our port.
  void connect(const std::string& name) {
#ifndef _WIN32
    if (jack) jack->connect(name);
#else
    (void)name;
#endif
  }
};

// The back end to use, with its first object; the reason in `error` when none.
BackendInput choose_backend(MidiSystem wanted_system, Backend* chosen, Complaint* complaint,
                            std::string* error) {
  BackendInput in;
#ifdef _WIN32
  (void)wanted_system;
  *chosen = {RtMidi::WINDOWS_MM, "Windows MIDI"};
  in.no_device = wine_without_sequencer();
  if (!in.no_device) in.rtmidi = make_input(RtMidi::WINDOWS_MM, complaint, true);
  if (!in.made()) *error = "no MIDI input: Windows MIDI cannot be opened";
#else
  if (wanted_system != MidiSystem::jack) {
    *chosen = {RtMidi::LINUX_ALSA, "ALSA sequencer"};
    const bool sequencer = sequencer_device_present();
    if (sequencer) {
      in.rtmidi = make_input(RtMidi::LINUX_ALSA, complaint, true);
      if (in.made()) return in;
    }
    if (wanted_system == MidiSystem::alsa) {
      *error = sequencer
                   ? "no MIDI input: the ALSA sequencer cannot be opened"
                   : "no MIDI input: this machine has no ALSA sequencer (/dev/snd/seq)";
      return in;
    }
  }
  *chosen = {RtMidi::UNIX_JACK, "JACK"};
  auto jack = std::make_unique<JackMidiInput>();
  {
    QuietStandardError quiet;
    if (jack->open(kName)) in.jack = std::move(jack);
  }
  if (!in.made()) {
    *error = wanted_system == MidiSystem::jack
                 ? "no MIDI input: no JACK server is running"
                 : "no MIDI input: no ALSA sequencer (/dev/snd/seq) and no JACK server running";
  }
#endif
  return in;
}

}  // namespace

// One stream of bytes we decode: our own input port, or one source's connection where the
// library gives each source an object of its own.
struct Connection {
  MidiInput* owner = nullptr;
  MidiDecoder decoder;
  std::unique_ptr<RtMidiIn> in;  // null for the input port itself (Impl::input)
  Complaint complaint;
  std::string source;
};

struct MidiInput::Impl {
  Backend backend{};
  MidiSettings settings;
  Complaint complaint;
  BackendInput input;       // our input port (ALSA, JACK) or the source lister (Windows)
  Connection input_stream;  // what comes in on `input`
  std::vector<std::unique_ptr<Connection>> connections;  // sources with an object of their own

  std::thread watcher;
  std::mutex mutex;
  std::condition_variable stop_asked;
  bool stopping = false;

  // Whether each source has an object of its own: ALSA and Windows connect one source per
  // object; JACK connects any number to our one port.
  bool one_object_per_source() const { return backend.api != RtMidi::UNIX_JACK; }

  // The bytes that came in on the Connection `user`, decoded and queued. On the library's
  // thread (JACK's process thread for JACK): nothing allocated, locked or printed.
  static void take(const unsigned char* bytes, size_t size, void* user) {
    auto* c = static_cast<Connection*>(user);
    MidiInput& owner = *c->owner;
    bool queued = false;
    for (size_t i = 0; i < size; ++i) {
      MidiEvent event;
      if (c->decoder.feed(bytes[i], &event)) queued |= owner.queue_.push(event);
    }
    if (queued && !owner.wake_due_.exchange(true, std::memory_order_acq_rel) && owner.wake_) {
      owner.wake_();
    }
  }

  static void on_message(double, std::vector<unsigned char>* bytes, void* user) {
    take(bytes->data(), bytes->size(), user);
  }

  // Connects the wanted sources not yet connected and forgets those that went away.
  void look_at_sources() {
    const std::vector<std::string> names = input.sources();
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [&](const std::unique_ptr<Connection>& c) {
                                       return std::find(names.begin(), names.end(), c->source) ==
                                              names.end();
                                     }),
                      connections.end());
    for (const std::string& name : names) {
      if (!wanted(name, settings.source_filter)) continue;
      if (one_object_per_source()) {
        if (!connected(name)) connect_own_object(name);
      } else {
        // JACK: a source that went away and came back between two looks has the same name,
        // so every look connects every source; one already connected stays as it is.
        input.connect(name);
      }
    }
  }

  bool connected(const std::string& name) const {
    return std::any_of(connections.begin(), connections.end(),
                       [&](const std::unique_ptr<Connection>& c) { return c->source == name; });
  }

  void connect_own_object(const std::string& name) {
    auto c = std::make_unique<Connection>();
    c->owner = input_stream.owner;
    c->decoder = MidiDecoder(settings.channel);
    c->source = name;
    c->in = make_input(backend.api, &c->complaint, false);
    if (!c->in) return;
    // The port may have moved in the list since it was read: connect by name.
    const std::vector<std::string> now = source_names(*c->in);
    for (unsigned i = 0; i < now.size(); ++i) {
      if (now[i] != name) continue;
      c->in->setCallback(on_message, c.get());
      c->in->openPort(i, kName);
      if (!c->complaint.failed) connections.push_back(std::move(c));
      return;
    }
  }

  void watch() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      lock.unlock();
      look_at_sources();
      lock.lock();
      stop_asked.wait_for(lock, kWatchPeriod, [this] { return stopping; });
    }
  }
};

MidiInput::MidiInput(void (*wake)()) : wake_(wake) {}

MidiInput::~MidiInput() { close(); }

bool MidiInput::open(const MidiSettings& settings, std::string* error) {
  close();
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  // What the library's thread reads in the callback is set before the library starts it.
  impl->input_stream.owner = this;
  impl->input_stream.decoder = MidiDecoder(settings.channel);
  impl->input = choose_backend(settings.api, &impl->backend, &impl->complaint, error);
  if (!impl->input.made()) return false;
  if (impl->backend.api == RtMidi::LINUX_ALSA) {
    impl->input.rtmidi->setCallback(Impl::on_message, &impl->input_stream);
    impl->input.rtmidi->openVirtualPort(kName);
  }
#ifndef _WIN32
  if (impl->input.jack && !impl->input.jack->listen(kName, Impl::take, &impl->input_stream)) {
    *error = "no MIDI input: JACK refused our MIDI port";
    return false;
  }
#endif
  Impl* watched = impl.get();
  impl_ = std::move(impl);
  impl_->look_at_sources();  // the sources there are now, before the first note can be played
  notice_.clear();
#ifdef _WIN32
  if (impl_->input.no_device) {
    notice_ = "no MIDI input device: under Wine they are the ALSA sequencer's, and this machine "
              "has no sequencer (/dev/snd/seq)";
  } else if (impl_->connections.empty()) {
    notice_ = "no MIDI input device; one plugged in later is connected when it appears";
  }
#endif
  impl_->watcher = std::thread([watched] { watched->watch(); });
  return true;
}

void MidiInput::close() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stop_asked.notify_all();
  if (impl_->watcher.joinable()) impl_->watcher.join();
  impl_->connections.clear();
  if (impl_->input.rtmidi) impl_->input.rtmidi->cancelCallback();
  impl_->input = BackendInput();  // our input port closed before what its callback uses goes
  impl_.reset();
}

const char* MidiInput::api_name() const { return impl_ ? impl_->backend.name : ""; }

bool list_midi_sources(MidiSystem api, std::vector<std::string>* sources, std::string* error) {
  Backend backend{};
  Complaint complaint;
  const BackendInput in = choose_backend(api, &backend, &complaint, error);
  if (!in.made()) return false;
  *sources = in.sources();
  return true;
}
