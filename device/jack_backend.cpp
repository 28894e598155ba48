#include "device/jack_backend.h"

#include <jack/jack.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "device/backend_chatter.h"
#include "device/device_threads.h"
#include "synth/stream_format.h"

namespace {

constexpr const char* kOutputTypeName = "JACK Audio Connection Kit";
constexpr const char* kPortNames[kChannels] = {"out_1", "out_2"};
// The frames handed to the feed at a time: JACK2's longest period, so one fill per cycle
// (a longer cycle, which no server gives, is filled in several).
constexpr jack_nframes_t kChunkFrames = 8192;
// A 16-bit sample as JACK's float, x / 32768: exact in float, 1/32768 being a power of two.
constexpr float kSampleScale = 1.0f / 32768.0f;
// How long a client's close may take before the client is left to the process exit: a server
// that is stopped, or gone, may never answer.
constexpr std::chrono::milliseconds kReleaseWait{750};
// How long a stream's start waits for its first cycle, so that the thread that runs it is
// the one JACK has finished scheduling when it is raised.
constexpr std::chrono::milliseconds kFirstCycleWait{500};
// How long opening again waits for the last client of ours to close, so that the new one gets
// the same name (a client's name is unique on its server).
constexpr std::chrono::milliseconds kLastCloseWait{1000};

// A client of ours and all that its callbacks use. Shared by its user (the back end while it
// looks at the server, or a stream) and its release, so it lives as long as JACK may call
// into it.
struct JackClient {
  jack_client_t* client = nullptr;
  jack_port_t* ports[kChannels] = {nullptr, nullptr};
  std::shared_ptr<DeviceFeed> feed;        // a stream's: what the process callback plays
  std::unique_ptr<int16_t[]> samples;      // kChunkFrames frames, interleaved, for fill()
  std::atomic<bool> connected{false};      // the ports lead to the chosen client's inputs
  std::atomic<bool> server_gone{false};    // JACK said the server shut down
  std::atomic<long> process_thread{0};     // the kernel id of JACK's thread for the cycles
  std::atomic<bool> cycled{false};         // a process cycle has run
  std::atomic<jack_nframes_t> latency_frames{0};  // of the output ports, as JACK states it
  std::atomic<jack_nframes_t> period_frames{0};   // the server's, as the stream started
  // The release.
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::chrono::steady_clock::time_point began;
};

// JACK's thread for the cycles: the next frames from the feed onto the ports. Allocates,
// locks and prints nothing.
int on_process(jack_nframes_t frames, void* arg) {
  auto* c = static_cast<JackClient*>(arg);
  auto* left = static_cast<float*>(jack_port_get_buffer(c->ports[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(c->ports[1], frames));
  if (!c->connected.load(std::memory_order_acquire)) {
    // Active but not connected yet (JACK connects active clients only): frames taken now
    // would be heard by no one.
    std::memset(left, 0, frames * sizeof(float));
    std::memset(right, 0, frames * sizeof(float));
    c->cycled.store(true, std::memory_order_release);
    return 0;
  }
  const int64_t now_ns = SteadyStreamClock::steady_now_ns();
  int16_t* const samples = c->samples.get();
  for (jack_nframes_t done = 0; done < frames;) {
    const jack_nframes_t n = std::min(frames - done, kChunkFrames);
    c->feed->fill(reinterpret_cast<unsigned char*>(samples), n, now_ns, false);
    for (jack_nframes_t i = 0; i < n; ++i) {
      left[done + i] = static_cast<float>(samples[2 * i]) * kSampleScale;
      right[done + i] = static_cast<float>(samples[2 * i + 1]) * kSampleScale;
    }
    done += n;
  }
  c->cycled.store(true, std::memory_order_release);
  return 0;
}

// JACK's thread for the cycles, once as it starts, before any cycle: its kernel id, by which
// it is raised.
void on_thread_start(void* arg) {
  static_cast<JackClient*>(arg)->process_thread.store(static_cast<long>(syscall(SYS_gettid)));
}

// JACK's notification thread: the server enters or leaves freewheel mode. Entering it, JACK
// takes the cycle thread's real-time scheduling away; leaving it, a server without real-time
// scheduling never gives it back, so it is asked for again here, outside the cycle.
void on_freewheel(int starting, void* arg) {
  auto* c = static_cast<JackClient*>(arg);
  c->feed->set_pace(starting != 0 ? DevicePace::freewheeling : DevicePace::realtime);
  if (starting == 0) {
    if (const long thread = c->process_thread.load()) DeviceThreads::raise(thread, true);
  }
}

// JACK's notification thread: the latencies changed (a connection made, a server's setting).
void on_latency(jack_latency_callback_mode_t mode, void* arg) {
  auto* c = static_cast<JackClient*>(arg);
  if (mode != JackPlaybackLatency || c->ports[0] == nullptr) return;
  jack_latency_range_t range{};
  jack_port_get_latency_range(c->ports[0], JackPlaybackLatency, &range);
  c->latency_frames.store(range.max);
}

// A thread of JACK's client library: the server shut down, or dropped us. No JACK call may
// follow here; the stream thread sees it at its next look (failure()).
void on_shutdown(jack_status_t, const char*, void* arg) {
  static_cast<JackClient*>(arg)->server_gone.store(true);
}

// Opens a client of ours on the running server (never starting one); null when none runs.
std::shared_ptr<JackClient> open_client(const std::string& name) {
  silence_backend_chatter();  // JACK's own complaints stay off the console
  auto c = std::make_shared<JackClient>();
  jack_status_t status{};
  c->client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (c->client == nullptr) return nullptr;
  jack_on_info_shutdown(c->client, &on_shutdown, c.get());
  return c;
}

// Closes the client on a thread of its own (a close deactivates it first). `in_flight` counts
// the closes not finished.
void release_in_background(const std::shared_ptr<JackClient>& c,
                           const std::shared_ptr<std::atomic<int>>& in_flight) {
  in_flight->fetch_add(1);
  c->began = std::chrono::steady_clock::now();
  const auto run = [c, in_flight] {
    jack_client_close(c->client);
    in_flight->fetch_sub(1);
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->finished = true;
    }
    c->finished_changed.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to spare: closed here, unbounded
  }
}

// Waits for a release begun by release_in_background, within kReleaseWait of its start; a
// client that takes longer is left to the process exit, holding what it needs.
void wait_released(JackClient& c) {
  std::unique_lock<std::mutex> lock(c.mutex);
  c.finished_changed.wait_until(lock, c.began + kReleaseWait, [&c] { return c.finished; });
}

// The full names of the audio inputs of the client `target`, in the server's order.
std::vector<std::string> inputs_of(jack_client_t* client, const std::string& target) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  const std::string prefix = target + ":";
  for (std::size_t i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
    if (std::strncmp(ports[i], prefix.c_str(), prefix.size()) == 0) names.emplace_back(ports[i]);
  }
  if (ports != nullptr) jack_free(ports);
  return names;
}

// The clients of the server, ours aside, with two audio inputs or more, in the order of their
// first input.
std::vector<std::string> clients_taking_stereo(jack_client_t* client) {
  std::vector<std::pair<std::string, int>> counted;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  const std::string ours = jack_get_client_name(client);
  for (std::size_t i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
    const std::string port = ports[i];
    const std::string owner = port.substr(0, port.find(':'));
    if (owner == ours) continue;
    auto at = std::find_if(counted.begin(), counted.end(),
                           [&owner](const std::pair<std::string, int>& o) { return o.first == owner; });
    if (at == counted.end()) {
      counted.emplace_back(owner, 1);
    } else {
      ++at->second;
    }
  }
  if (ports != nullptr) jack_free(ports);
  std::vector<std::string> names;
  for (const auto& [owner, inputs] : counted) {
    if (inputs >= kChannels) names.push_back(owner);
  }
  return names;
}

// What opening a stream takes, kept so that it can be opened again after a loss without the
// back end: our client's name, the client played into, and the back end's count of closes.
struct JackRecipe {
  std::string client_name;
  std::string target;
  std::shared_ptr<std::atomic<int>> releases_in_flight;
};

int32_t open_stream_on(const JackRecipe& recipe, const std::shared_ptr<DeviceFeed>& feed,
                       bool start, std::unique_ptr<BackendStream>& out);

class JackStream final : public BackendStream {
 public:
  JackStream(std::shared_ptr<JackClient> client, JackRecipe recipe)
      : client_(std::move(client)), recipe_(std::move(recipe)) {}

  // The close deactivates the client, whose ports then leave the graph: nothing of ours
  // plays after it, so no silence is played out first.
  ~JackStream() override {
    if (!releasing_) release_in_background(client_, recipe_.releases_in_flight);
    wait_released(*client_);
  }
  JackStream(const JackStream&) = delete;
  JackStream& operator=(const JackStream&) = delete;

  int32_t start() override {
    if (active_) return kErrorNone;
    JackClient& c = *client_;
    if (jack_activate(c.client) != 0) return kErrorPlay;
    active_ = true;
    const std::vector<std::string> inputs = inputs_of(c.client, recipe_.target);
    if (inputs.size() < static_cast<std::size_t>(kChannels)) return kErrorPlay;
    for (int channel = 0; channel < kChannels; ++channel) {
      if (jack_connect(c.client, jack_port_name(c.ports[channel]),
                       inputs[static_cast<std::size_t>(channel)].c_str()) != 0) {
        return kErrorPlay;
      }
    }
    c.connected.store(true, std::memory_order_release);
    c.period_frames.store(jack_get_buffer_size(c.client));
    jack_latency_range_t range{};
    jack_port_get_latency_range(c.ports[0], JackPlaybackLatency, &range);
    c.latency_frames.store(range.max);
    // JACK's thread for the cycles, at real-time priority above our render thread (a server
    // without real-time scheduling leaves it ordinary; a real-time one sets it below its own,
    // which may be below ours), once JACK has set it up: after its first cycle.
    const auto give_up = std::chrono::steady_clock::now() + kFirstCycleWait;
    while (!c.cycled.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (const long thread = c.process_thread.load()) DeviceThreads::raise(thread, true);
    return kErrorNone;
  }

  // The playback latency of our ports (what the server and its driver hold after our cycle);
  // one period before any is known. No JACK call: the client may be closed by now.
  double output_latency_seconds() const override {
    jack_nframes_t frames = client_->latency_frames.load();
    if (frames == 0) frames = client_->period_frames.load();
    return double(frames) / double(client_->feed->rate_hz());
  }

  const std::string& device_name() const override { return recipe_.target; }

  std::string failure() override {
    return client_->server_gone.load() ? "the JACK server shut down" : std::string();
  }

  void abandon() override {
    client_->feed->go_silent();
    releasing_ = true;
    release_in_background(client_, recipe_.releases_in_flight);
  }

  // A fresh client, as a restarted server needs: the old one belongs to the server it joined.
  Reopener reopener() override {
    const JackRecipe recipe = recipe_;
    return [recipe](const std::shared_ptr<DeviceFeed>& feed, std::unique_ptr<BackendStream>& out) {
      const auto give_up = std::chrono::steady_clock::now() + kLastCloseWait;
      while (recipe.releases_in_flight->load() > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return open_stream_on(recipe, feed, true, out);
    };
  }

 private:
  std::shared_ptr<JackClient> client_;
  JackRecipe recipe_;
  bool active_ = false;
  bool releasing_ = false;
};

// Opens a client of ours with a stream fed from `feed`, and with `start` starts it. On failure
// the client is released as the stream goes.
int32_t open_stream_on(const JackRecipe& recipe, const std::shared_ptr<DeviceFeed>& feed,
                       bool start, std::unique_ptr<BackendStream>& out) {
  const std::shared_ptr<JackClient> c = open_client(recipe.client_name);
  if (!c) return kErrorDeviceInit;
  c->feed = feed;
  auto stream = std::make_unique<JackStream>(c, recipe);  // releases the client on failure
  if (jack_get_sample_rate(c->client) != static_cast<jack_nframes_t>(feed->rate_hz())) {
    return kErrorDeviceInit;  // JACK plays at its server's rate only
  }
  c->samples.reset(new (std::nothrow) int16_t[kChunkFrames * kChannels]);
  if (!c->samples) return kErrorOutOfMemory;
  std::memset(c->samples.get(), 0, kChunkFrames * kChannels * sizeof(int16_t));  // paged in
  for (int channel = 0; channel < kChannels; ++channel) {
    c->ports[channel] = jack_port_register(c->client, kPortNames[channel],
                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (c->ports[channel] == nullptr) return kErrorDeviceInit;
  }
  if (jack_set_process_callback(c->client, &on_process, c.get()) != 0 ||
      jack_set_thread_init_callback(c->client, &on_thread_start, c.get()) != 0 ||
      jack_set_freewheel_callback(c->client, &on_freewheel, c.get()) != 0 ||
      jack_set_latency_callback(c->client, &on_latency, c.get()) != 0) {
    return kErrorDeviceInit;
  }
  if (start) {
    const int32_t code = stream->start();
    if (code != kErrorNone) return code;
  }
  out = std::move(stream);
  return kErrorNone;
}

// Our client joins the server only for as long as it is needed (to see whether a server runs,
// to list its clients, to play), so that a program that plays elsewhere leaves no client of
// its on the server, and its name is free for its MIDI input.
class JackBackend final : public SoundBackend {
 public:
  explicit JackBackend(std::string client_name) : client_name_(std::move(client_name)) {}
  ~JackBackend() override { shut_down(); }

  // JACK while a server runs (seen once, until shut_down).
  std::vector<int32_t> output_types() override {
    if (!looked_) {
      looked_ = true;
      server_runs_ = visit([](jack_client_t*) {});
    }
    if (!server_runs_) return {};
    return {kOutputJack};
  }

  // The output type of the machine's default device is another back end's.
  int32_t default_output_type() override { return kOutputNoSound; }

  std::string output_type_name(int32_t output_type) override {
    return output_type == kOutputJack ? kOutputTypeName : std::string();
  }

  bool name_client(const char* name) override {
    if (looked_) return false;  // it has joined under its name already
    client_name_ = name;
    return true;
  }

  // The clients that take stereo sound; a client's id stays its own until shut_down.
  std::vector<SoundDevice> drivers(int32_t output_type) override {
    std::vector<SoundDevice> devices;
    if (output_type != kOutputJack) return devices;
    visit([this, &devices](jack_client_t* client) {
      for (const std::string& name : clients_taking_stereo(client)) {
        auto at = std::find(targets_.begin(), targets_.end(), name);
        if (at == targets_.end()) at = targets_.insert(targets_.end(), name);
        devices.push_back(SoundDevice{static_cast<int32_t>(at - targets_.begin()), name});
      }
    });
    return devices;
  }

  int32_t check_driver(int32_t device, int32_t rate_hz) override {
    if (!is_device(device)) return kErrorDeviceInit;
    bool plays = false;
    visit([rate_hz, &plays](jack_client_t* client) {
      plays = jack_get_sample_rate(client) == static_cast<jack_nframes_t>(rate_hz);
    });
    return plays ? kErrorNone : kErrorDeviceInit;
  }

  int32_t open_stream(int32_t device, const std::shared_ptr<DeviceFeed>& feed, DeviceTiming,
                      std::unique_ptr<BackendStream>& out) override {
    if (!is_device(device)) return kErrorDeviceInit;
    JackRecipe recipe;
    recipe.client_name = client_name_;
    recipe.target = targets_[static_cast<std::size_t>(device)];
    recipe.releases_in_flight = releases_in_flight_;
    return open_stream_on(recipe, feed, false, out);
  }

  void shut_down() override {
    looked_ = server_runs_ = false;
    targets_.clear();
  }

 private:
  // Joins the server for `look` (a function of our client) and leaves it again; false when
  // no server runs.
  template <typename Look>
  bool visit(Look look) {
    const std::shared_ptr<JackClient> c = open_client(client_name_);
    if (!c) return false;
    look(c->client);
    release_in_background(c, releases_in_flight_);
    wait_released(*c);
    return true;
  }

  bool is_device(int32_t device) const {
    return device >= 0 && static_cast<std::size_t>(device) < targets_.size();
  }

  std::string client_name_;
  bool looked_ = false;       // whether a server runs has been seen
  bool server_runs_ = false;  // as seen then
  std::vector<std::string> targets_;  // the clients listed so far, by device id
  std::shared_ptr<std::atomic<int>> releases_in_flight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace

std::unique_ptr<SoundBackend> make_jack_backend(const char* client_name) {
  return std::make_unique<JackBackend>(client_name);
}
