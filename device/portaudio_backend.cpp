#include "device/portaudio_backend.h"

#include <portaudio.h>
#if defined(__linux__)
#include <pa_linux_alsa.h>
#endif

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "device/alsa_configuration.h"
#include "device/backend_chatter.h"
#include "device/device_threads.h"
#include "device/portaudio_host_apis.h"
#include "device/quiet_backends.h"
#include "console/quiet_stderr.h"
#include "synth/stream_format.h"

namespace {

// The device buffer the stream asks for: the device's own default low latency as PortAudio
// states it, or the mode's floor where that is longer, or what the user asked for
// (--latency). Plain: blocks are ready 50 ms ahead and a key waits for the next 186 ms block
// anyway, so the buffer is long enough for a device thread to ride out a loaded machine. Low
// latency: short, so that a sub-block is heard soon after its render, yet long enough for a
// pulse server paced in 10 ms periods to serve on a machine with both cores busy: there a
// plain player with a 10 ms buffer had 4 to 8 gaps in 20 s, with 15 ms 0 to 3, and the
// program with 15 ms none of its own. Windows' MME and DirectSound state defaults of 90 ms and
// more, below which their mixer runs dry while a block renders.
constexpr double kPlainLatencySeconds = 0.050;
constexpr double kLowLatencySeconds = 0.015;
// What a device is asked for while listing and checking the devices.
constexpr double kSuggestedLatencySeconds = kPlainLatencySeconds;

double latency_for(DeviceTiming timing, double asked_seconds, PaDeviceIndex device) {
  if (asked_seconds > 0.0) return asked_seconds;
  const double floor =
      timing == DeviceTiming::low_latency ? kLowLatencySeconds : kPlainLatencySeconds;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  return info != nullptr && info->defaultLowOutputLatency > floor ? info->defaultLowOutputLatency
                                                                  : floor;
}
// At close: how long the device may take to play out the silence it is then given, and how
// long it may take to stop after that. Together they keep a quit under a second whatever the
// device does; a device that takes longer is left to the process exit.
constexpr std::chrono::milliseconds kSilenceWait{250};
constexpr std::chrono::milliseconds kReleaseWait{750};

PaStreamParameters output_parameters(PaDeviceIndex device,
                                     double wanted_latency = kSuggestedLatencySeconds) {
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = kChannels;
  p.sampleFormat = paInt16;
  p.suggestedLatency = wanted_latency;
  p.hostApiSpecificStreamInfo = nullptr;
  return p;
}

bool plays_our_format(PaDeviceIndex device, double rate_hz) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (info == nullptr || info->maxOutputChannels < 1) return false;
  const PaStreamParameters p = output_parameters(device);
  return Pa_IsFormatSupported(nullptr, &p, rate_hz) == paFormatIsSupported;
}

int32_t error_code_of(PaError e, int32_t otherwise) {
  if (e == paInsufficientMemory) return kErrorOutOfMemory;
  if (e == paDeviceUnavailable) return kErrorDeviceInUse;
  return otherwise;
}

// What a device's release in the background shares with the stream that started it: the
// PortAudio stream, the ring its callback reads, and whether the release has finished. It
// lives as long as either side needs it, so a device left to the process exit still reads a
// live ring.
struct DeviceRelease {
  PaStream* stream = nullptr;
  std::shared_ptr<DeviceFeed> ring;
  bool started = false;
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::chrono::steady_clock::time_point began;  // of the release
};

// Stops or aborts the stream and closes it on a thread of its own. `in_flight` counts the
// releases not finished, so that the back end never terminates PortAudio under one.
void release_in_background(const std::shared_ptr<DeviceRelease>& release, bool abort,
                           const std::shared_ptr<std::atomic<int>>& in_flight) {
  in_flight->fetch_add(1);
  release->began = std::chrono::steady_clock::now();
  const auto run = [release, abort, in_flight] {
    if (release->started) {
      // Stop plays out what the device holds (silence by now); abort drops it at once, for a
      // device that has failed.
      if (abort) {
        Pa_AbortStream(release->stream);
      } else {
        Pa_StopStream(release->stream);
      }
    }
    Pa_CloseStream(release->stream);
    in_flight->fetch_sub(1);
    {
      std::lock_guard<std::mutex> lock(release->mutex);
      release->finished = true;
    }
    release->finished_changed.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to spare: release here, unbounded
  }
}

// What opening a device takes, kept so that it can be opened again after a loss without the
// back end: the device, its parameters and timing, and the back end's shared facts.
struct DeviceRecipe {
  PaStreamParameters parameters{};
  DeviceTiming timing = DeviceTiming::plain;
  std::string name;
  std::shared_ptr<std::atomic<int>> releases_in_flight;  // releases and openings not finished
  std::shared_ptr<std::atomic<bool>> output_lost;         // a device of the back end was lost
};

class PortAudioStream;
// Opens (and with `start`, starts) a stream on the recipe's device fed from `ring`.
int32_t open_device(const DeviceRecipe& recipe, const std::shared_ptr<DeviceFeed>& ring,
                    bool start, std::unique_ptr<BackendStream>& out);

class PortAudioStream final : public BackendStream {
 public:
  PortAudioStream(PaStream* stream, std::shared_ptr<DeviceFeed> ring, DeviceRecipe recipe)
      : release_(std::make_shared<DeviceRelease>()),
        device_name_(recipe.name),
        releases_in_flight_(recipe.releases_in_flight),
        recipe_(std::move(recipe)) {
    release_->stream = stream;
    release_->ring = std::move(ring);
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    latency_seconds_ = info != nullptr ? info->outputLatency : 0.0;
  }

  // Silence first, so that no device (a server's ALSA plugin among them) repeats the last sound it was given
  // after the stop; then the release, waited for within a bound.
  ~PortAudioStream() override {
    if (!releasing_) {
      if (release_->started) play_out_silence();
      release_in_background(release_, false, releases_in_flight_);
    }
    // Counted from the release's start: a device given up long ago is not waited for again.
    std::unique_lock<std::mutex> lock(release_->mutex);
    release_->finished_changed.wait_until(lock, release_->began + kReleaseWait,
                                          [this] { return release_->finished; });
    // Not finished: the device is left to the process exit, holding what it needs.
  }
  PortAudioStream(const PortAudioStream&) = delete;
  PortAudioStream& operator=(const PortAudioStream&) = delete;

  int32_t start() override { return start_quietly(true); }

  // Starts the device; `quiet`: standard error goes nowhere meanwhile (main thread only).
  int32_t start_quietly(bool quiet) {
    if (release_->started) return kErrorNone;
    std::unique_ptr<QuietStandardError> silenced;
    if (quiet) silenced = std::make_unique<QuietStandardError>();
    DeviceThreads threads;
    threads.note_existing();
    const PaError e = Pa_StartStream(release_->stream);
    if (e != paNoError) return error_code_of(e, kErrorPlay);
    threads.raise_added();  // PortAudio's thread that feeds the device, and a plugin's
    release_->started = true;
    return kErrorNone;
  }

  double output_latency_seconds() const override { return latency_seconds_; }
  const std::string& device_name() const override { return device_name_; }

  std::string failure() override {
    const PaError active = Pa_IsStreamActive(release_->stream);
    if (active == 1) return std::string();
    if (active == 0) return "the device ended the stream";
    return Pa_GetErrorText(active);
  }

  void abandon() override {
    recipe_.output_lost->store(true);
    release_->ring->go_silent();
    releasing_ = true;
    release_in_background(release_, true, releases_in_flight_);
  }

  Reopener reopener() override {
    const DeviceRecipe recipe = recipe_;
    return [recipe](const std::shared_ptr<DeviceFeed>& ring, std::unique_ptr<BackendStream>& out) {
      // Counted as a release, so that PortAudio is never terminated under it.
      recipe.releases_in_flight->fetch_add(1);
      const int32_t code = open_device(recipe, ring, true, out);
      recipe.releases_in_flight->fetch_sub(1);
      return code;
    };
  }

  // PortAudio's thread: hands the device the next frames of the stream.
  static int on_device(const void*, void* output, unsigned long frames,
                       const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
    static_cast<DeviceFeed*>(user)->fill(static_cast<unsigned char*>(output), frames,
                                        SteadyStreamClock::steady_now_ns(),
                                        (flags & paOutputUnderflow) != 0);
    return paContinue;
  }

 private:
  // Waits until the device has asked for its latency's worth of silence in at least two calls,
  // so that what it holds is silence; a device that stops asking is not waited for long.
  void play_out_silence() {
    DeviceFeed& ring = *release_->ring;
    ring.go_silent();
    const int64_t calls = ring.stats().calls;
    const auto latency_frames = static_cast<int64_t>(latency_seconds_ * double(ring.rate_hz()));
    const auto give_up = std::chrono::steady_clock::now() + kSilenceWait;
    while ((ring.stats().silent_frames < latency_frames || ring.stats().calls < calls + 2) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::shared_ptr<DeviceRelease> release_;
  std::string device_name_;
  std::shared_ptr<std::atomic<int>> releases_in_flight_;
  DeviceRecipe recipe_;
  double latency_seconds_ = 0.0;
  bool releasing_ = false;
};

int32_t open_device(const DeviceRecipe& recipe, const std::shared_ptr<DeviceFeed>& ring,
                    bool start, std::unique_ptr<BackendStream>& out) {
  PaStream* pa_stream = nullptr;
  DeviceThreads threads;
  threads.note_existing();
  const PaError e =
      Pa_OpenStream(&pa_stream, nullptr, &recipe.parameters, double(ring->rate_hz()),
                    paFramesPerBufferUnspecified, paNoFlag,
                    &PortAudioStream::on_device, ring.get());
  if (e != paNoError) return error_code_of(e, kErrorDeviceInit);
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
  // PortAudio's own thread that feeds an ALSA device, at real-time priority where granted.
  // (Not in a ThreadSanitizer build: its runtime stops on an internal check when this thread
  // starts after a device failed; the device threads are raised below instead.)
  const PaDeviceInfo* info = Pa_GetDeviceInfo(recipe.parameters.device);
  const PaHostApiInfo* api = info != nullptr ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
  if (api != nullptr && api->type == paALSA) PaAlsa_EnableRealtimeScheduling(pa_stream, 1);
#endif
  threads.raise_added();  // an ALSA plugin's client threads (PulseAudio's main loop, JACK's)
  auto stream = std::make_unique<PortAudioStream>(pa_stream, ring, recipe);
  if (start) {
    const int32_t code = stream->start_quietly(false);
    if (code != kErrorNone) return code;  // the stream is released as it goes
  }
  out = std::move(stream);
  return kErrorNone;
}

class PortAudioBackend final : public SoundBackend {
 public:
  ~PortAudioBackend() override { shut_down(); }

  std::vector<int32_t> output_types() override {
    std::vector<int32_t> types;
    if (!start()) return types;
    for (PaHostApiIndex h = 0; h < Pa_GetHostApiCount(); ++h) {
      const PaHostApiInfo* info = Pa_GetHostApiInfo(h);
      if (offered(info)) types.push_back(output_type_of_host_api(info->type));
    }
    return types;
  }

  int32_t default_output_type() override {
    if (!start()) return kOutputNoSound;
    const PaHostApiInfo* info = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
    return offered(info) ? output_type_of_host_api(info->type) : kOutputNoSound;
  }

  std::string output_type_name(int32_t output_type) override {
    const PaHostApiIndex h = host_api_of(output_type);
    const PaHostApiInfo* info = h >= 0 ? Pa_GetHostApiInfo(h) : nullptr;
    return info != nullptr && info->name != nullptr ? std::string(info->name) : std::string();
  }

  // The playable devices of the type's host API (probing each), by PortAudio device index.
  std::vector<SoundDevice> drivers(int32_t output_type) override {
    std::vector<SoundDevice> devices;
    const PaHostApiIndex h = host_api_of(output_type);
    if (h < 0) return devices;
    QuietStandardError quiet;
    const int count = Pa_GetHostApiInfo(h)->deviceCount;
    for (int i = 0; i < count; ++i) {
      const PaDeviceIndex d = Pa_HostApiDeviceIndexToDeviceIndex(h, i);
      if (d >= 0 && plays_our_format(d, double(mix_rate))) {
        devices.push_back(SoundDevice{d, Pa_GetDeviceInfo(d)->name});
      }
    }
    return devices;
  }

  int32_t check_driver(int32_t device, int32_t rate_hz) override {
    if (!is_device(device)) return kErrorDeviceInit;
    QuietStandardError quiet;
    return plays_our_format(device, double(rate_hz)) ? kErrorNone : kErrorDeviceInit;
  }

  int32_t open_stream(int32_t device, const std::shared_ptr<DeviceFeed>& ring,
                      DeviceTiming timing, std::unique_ptr<BackendStream>& out) override {
    if (!is_device(device)) return kErrorDeviceInit;
    DeviceRecipe recipe;
    recipe.parameters = output_parameters(device, latency_for(timing, asked_latency_, device));
    recipe.timing = timing;
    recipe.name = Pa_GetDeviceInfo(device)->name;
    recipe.releases_in_flight = releases_in_flight_;
    recipe.output_lost = output_lost_;
    QuietStandardError quiet;
    return open_device(recipe, ring, false, out);
  }

  void set_device_latency(double seconds) override { asked_latency_ = seconds; }

  void shut_down() override {
    if (!started_) return;
    // PortAudio stays initialised under a device still being released or opened again
    // (terminating would wait on it), and once a device was lost: its server may have gone,
    // and a host API may hold a client of it that asserts at termination. The process exit
    // releases it instead.
    if (initialised_ && releases_in_flight_->load() == 0 && !output_lost_->load()) {
      QuietStandardError quiet;
      Pa_Terminate();
    }
    started_ = initialised_ = false;
  }

 private:
  // Initialises PortAudio once; false if it cannot be.
  bool start() {
    if (!started_) {
      started_ = true;
      silence_alsa_messages();
      silence_backend_chatter();
      // PortAudio aborts on an ALSA configuration it cannot use: no PortAudio then (the
      // program says why before its dialog).
      if (!alsa_configuration_problem().empty()) return false;
      QuietStandardError quiet;
      use_portaudio_host_apis_without_jack();
      initialised_ = Pa_Initialize() == paNoError;
    }
    return initialised_;
  }

  // The PortAudio host API of an output type code, or -1.
  PaHostApiIndex host_api_of(int32_t output_type) {
    if (!start()) return -1;
    for (PaHostApiIndex h = 0; h < Pa_GetHostApiCount(); ++h) {
      const PaHostApiInfo* info = Pa_GetHostApiInfo(h);
      if (offered(info) && output_type_of_host_api(info->type) == output_type) return h;
    }
    return -1;
  }

  // Whether a host API is one this back end offers: not JACK's, should a PortAudio have it
  // (the program plays through JACK with a client of its own).
  static bool offered(const PaHostApiInfo* info) {
    return info != nullptr && info->type != paJACK;
  }

  // Whether `device` names a device of the initialised PortAudio.
  bool is_device(int32_t device) { return start() && device >= 0 && device < Pa_GetDeviceCount(); }

  std::shared_ptr<std::atomic<int>> releases_in_flight_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> output_lost_ = std::make_shared<std::atomic<bool>>(false);
  bool started_ = false;
  bool initialised_ = false;
  double asked_latency_ = 0.0;  // seconds; 0: by the rule
};

}  // namespace

int32_t output_type_of_host_api(int host_api_type_id) {
  switch (host_api_type_id) {
    case paDirectSound: return kOutputDirectSound;
    case paMME: return kOutputWinMM;
    case paASIO: return kOutputAsio;
    case paOSS: return kOutputOss;
    case paALSA: return kOutputAlsa;
    default: return 8 + host_api_type_id;
  }
}

std::unique_ptr<SoundBackend> make_portaudio_backend() {
  return std::make_unique<PortAudioBackend>();
}
