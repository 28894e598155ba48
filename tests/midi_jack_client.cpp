// A JACK client for the MIDI tests (tests/e2e/midi_jack_e2e.py): a MIDI output port "out" that
// sends what it is told, and two audio inputs that record whatever is connected to them, on one
// clock, JACK's frame time. Written against JACK itself so that its process callback is as
// punctual as the program's: a recorder that misses cycles would leave gaps the program never
// made.
//
// Driven through standard input, one command a line; each answers with one line on standard
// output:
//   send HEX...              one event of these bytes, in the next cycle   -> sent FRAME
//   many HEX... COUNT RATE   COUNT copies of the event, RATE a second, spread over the cycles;
//                            answers once all are out                    -> sent FIRST LAST
//   record                   start recording the audio inputs; from now on each audio output
//                            that appears is connected to them within milliseconds (one
//                            whose name ends in an even number to in_1, odd to in_2)
//                                                                        -> recording FRAME
//   stop PATH                stop, write raw 16-bit stereo               -> stopped FRAMES MISSED
//                            (MISSED: cycles the client was not run for, left silent)
//   slips                    where the recording ran out of step         -> slips FRAME...
//   quit
// FRAME is the frame time of the event or of the first recorded frame.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

jack_client_t* g_client = nullptr;
jack_port_t* g_midi_out = nullptr;
jack_port_t* g_audio_in[2] = {};

// What the main thread hands the process callback, and back. A try-lock in the callback: a
// cycle that finds it taken sends nothing and records into the spare room below.
std::mutex g_lock;
struct Sending {
  std::vector<uint8_t> bytes;
  long left = 0;
  double rate = 0;  // events a second; 0: all in the next cycle
  jack_nframes_t first = 0, last = 0;
  bool started = false, done = true;
} g_send;

constexpr size_t kMaxFrames = size_t(44100) * 120;  // two minutes
std::vector<float> g_left, g_right;                   // reserved before recording starts
std::atomic<size_t> g_recorded{0};
std::atomic<bool> g_recording{false};
std::atomic<bool> g_record_asked{false};
std::atomic<jack_nframes_t> g_record_start{0};

// The recording frames where a cycle began elsewhere on the server's frame clock than where
// the last one ended (the cycles we were not run for while recording): it ran late, in a later
// cycle of the server's (an xrun of a server without real-time scheduling), and read that
// cycle's frames. The recording skips or repeats what the program played there, and a frame
// or two of it may be the program's next cycle half written. All are counted; the first
// kMaxSlips kept.
constexpr int kMaxSlips = 4096;
size_t g_slips[kMaxSlips];
std::atomic<int> g_slip_count{0};

int process(jack_nframes_t frames, void*) {
  const jack_nframes_t start = jack_last_frame_time(g_client);
  void* out = jack_port_get_buffer(g_midi_out, frames);
  jack_midi_clear_buffer(out);

  if (g_record_asked.load() && !g_recording.load()) {
    g_record_start = start;
    g_recorded = 0;
    g_slip_count = 0;
    g_recording = true;
    g_record_asked = false;
  }
  if (g_recording.load()) {
    // Frames keep their times: a cycle we were not run for is left as silence, and counted.
    const size_t at = size_t(start - g_record_start.load());
    if (at != g_recorded.load()) {
      const int n = g_slip_count.load();
      if (n < kMaxSlips) g_slips[n] = g_recorded.load();
      g_slip_count.store(n + 1);
    }
    // Until both inputs are connected, silence: a stream whose first frames reach one
    // channel only would be no stream the program played.
    const bool both = jack_port_connected(g_audio_in[0]) > 0 && jack_port_connected(g_audio_in[1]) > 0;
    if (at + frames <= kMaxFrames && !both) {
      g_recorded = at + frames;
    } else if (at + frames <= kMaxFrames) {
      const auto* l = static_cast<const float*>(jack_port_get_buffer(g_audio_in[0], frames));
      const auto* r = static_cast<const float*>(jack_port_get_buffer(g_audio_in[1], frames));
      std::copy(l, l + frames, g_left.begin() + long(at));
      std::copy(r, r + frames, g_right.begin() + long(at));
      g_recorded = at + frames;
    }
  }

  std::unique_lock<std::mutex> lock(g_lock, std::try_to_lock);
  if (!lock.owns_lock() || g_send.done) return 0;
  long share = g_send.rate > 0 ? std::max(1L, long(g_send.rate * frames / 44100.0)) : g_send.left;
  share = std::min(share, g_send.left);
  long written = 0;
  for (long k = 0; k < share; ++k) {
    const jack_nframes_t offset = jack_nframes_t(k * long(frames) / share);
    if (jack_midi_event_write(out, offset, g_send.bytes.data(), g_send.bytes.size()) != 0) break;
    if (!g_send.started) {
      g_send.started = true;
      g_send.first = start + offset;
    }
    g_send.last = start + offset;
    ++written;
  }
  g_send.left -= written;
  if (g_send.left == 0) g_send.done = true;
  return 0;
}

// Connects each new audio output of another client to our inputs, until the process ends.
void follow_new_outputs() {
  std::set<std::string> known;    // every audio output seen
  std::set<std::string> waiting;  // those not connected yet
  bool first = true;
  for (;;) {
    const char** ports = jack_get_ports(g_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
      if (known.insert(ports[i]).second && !first) waiting.insert(ports[i]);
    }
    if (ports != nullptr) jack_free(ports);
    first = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
      // A client's ports may come one by one, in any order: its channel is the number its
      // name ends with (ALSA's jack plugin: out_000, out_001), even to in_1, odd to in_2.
      // A port can be connected only once its client is active: until then, try again.
      const std::string& port = *it;
      const size_t digits = port.find_last_not_of("0123456789") + 1;
      const int channel = digits < port.size() ? std::stoi(port.substr(digits)) % 2 : 0;
      const int result = jack_connect(g_client, port.c_str(), jack_port_name(g_audio_in[channel]));
      const bool gone = jack_port_by_name(g_client, port.c_str()) == nullptr;
      it = (result == 0 || result == EEXIST || gone) ? waiting.erase(it) : std::next(it);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int16_t to_s16(float s) {
  const double x = std::round(double(s) * 32768.0);
  return int16_t(std::max(-32768.0, std::min(32767.0, x)));
}

std::vector<uint8_t> hex_bytes(std::istringstream& in, std::vector<std::string>* rest) {
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  std::vector<uint8_t> bytes;
  for (const std::string& word : words) {
    if (word.size() == 2 && std::isxdigit(word[0]) && std::isxdigit(word[1])) {
      bytes.push_back(uint8_t(std::stoul(word, nullptr, 16)));
    } else {
      rest->push_back(word);
    }
  }
  return bytes;
}

}  // namespace

int main() {
  g_client = jack_client_open("midi_test", JackNoStartServer, nullptr);
  if (g_client == nullptr) {
    std::fprintf(stderr, "midi_jack_client: no JACK server\n");
    return 1;
  }
  g_midi_out = jack_port_register(g_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  g_audio_in[0] = jack_port_register(g_client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  g_audio_in[1] = jack_port_register(g_client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  g_left.assign(kMaxFrames, 0.0f);
  g_right.assign(kMaxFrames, 0.0f);
  jack_set_process_callback(g_client, process, nullptr);
  if (jack_activate(g_client) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "send" || verb == "many") {
      std::vector<std::string> rest;
      std::vector<uint8_t> bytes = hex_bytes(in, &rest);
      {
        std::lock_guard<std::mutex> lock(g_lock);
        g_send = Sending();
        g_send.bytes = bytes;
        g_send.left = verb == "many" && rest.size() == 2 ? std::stol(rest[0]) : 1;
        g_send.rate = verb == "many" && rest.size() == 2 ? std::stod(rest[1]) : 0;
        g_send.done = false;
      }
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_send.done) continue;
        if (verb == "send") {
          std::printf("sent %u\n", g_send.first);
        } else {
          std::printf("sent %u %u\n", g_send.first, g_send.last);
        }
        break;
      }
    } else if (verb == "record") {
      g_record_asked = true;
      while (!g_recording.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::thread(follow_new_outputs).detach();
      std::printf("recording %u\n", g_record_start.load());
    } else if (verb == "stop") {
      std::string path;
      in >> path;
      g_recording = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last cycle's copy
      const size_t frames = g_recorded.load();
      std::FILE* f = std::fopen(path.c_str(), "wb");
      for (size_t i = 0; f != nullptr && i < frames; ++i) {
        const int16_t s[2] = {to_s16(g_left[i]), to_s16(g_right[i])};
        uint8_t b[4] = {uint8_t(s[0] & 0xFF), uint8_t(uint16_t(s[0]) >> 8),
                        uint8_t(s[1] & 0xFF), uint8_t(uint16_t(s[1]) >> 8)};
        std::fwrite(b, 1, 4, f);
      }
      if (f != nullptr) std::fclose(f);
      std::printf("stopped %zu %d\n", frames, g_slip_count.load());
    } else if (verb == "slips") {
      std::printf("slips");
      const int kept = std::min(g_slip_count.load(), kMaxSlips);
      for (int i = 0; i < kept; ++i) std::printf(" %zu", g_slips[i]);
      std::printf("\n");
    } else if (verb == "quit") {
      break;
    }
    std::fflush(stdout);
  }
  jack_deactivate(g_client);
  jack_client_close(g_client);
  return 0;
}
