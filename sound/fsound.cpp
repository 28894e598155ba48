// The sound-library operations over the back end the program installs (use_sound_backend),
// with the silent output NoSound run by this layer itself. Main thread only, apart from what
// the stream thread does inside stream.cpp.
#include "sound/fsound.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "sound/sound_backend.h"
#include "sound/stream.h"

namespace {

constexpr uint32_t kRequiredMode = FSOUND_16BITS | FSOUND_STEREO | FSOUND_SIGNED;
// Channel -1 asks for any free channel.
constexpr int32_t kAnyChannel = -1;
// The mix rates an output is asked to run at: a sane audio range.
constexpr int32_t kMinRateHz = 4000;
constexpr int32_t kMaxRateHz = 192000;
// A limit that keeps the channel count meaningful; the layer mixes nothing itself.
constexpr int32_t kMaxSoftwareChannels = 4096;

// What the layer plays on before a back end is installed, or after nullptr was: nothing but
// the silent output, as over a back end that cannot start.
class NoBackend : public SoundBackend {
 public:
  std::vector<int32_t> output_types() override { return {}; }
  int32_t default_output_type() override { return kOutputNoSound; }
  std::vector<SoundDevice> drivers(int32_t) override { return {}; }
  int32_t check_driver(int32_t, int32_t) override { return kErrorDeviceInit; }
  int32_t open_stream(int32_t, const std::shared_ptr<DeviceFeed>&, DeviceTiming,
                      std::unique_ptr<BackendStream>&) override {
    return kErrorDeviceInit;
  }
  void shut_down() override {}
};

struct SoundLibrary {
  // At process exit the library closes itself, whatever ended the process: the stream thread
  // is joined and the device released (within a bound) before the back end is.
  ~SoundLibrary() { close(); }

  std::unique_ptr<SoundBackend> backend;
  bool type_chosen = false;
  int32_t output_type = kOutputNoSound;  // in force once type_chosen
  int32_t driver = 0;
  bool drivers_listed = false;
  std::vector<SoundDevice> devices;  // of the type in force; a driver index counts into it
  bool initialised = false;
  int32_t software_channels = 0;
  int32_t last_error = kErrorNone;
  std::unique_ptr<FSOUND_STREAM> stream;  // the one stream the layer runs at a time
  bool low_latency = false;  // for the streams created from now on
  double device_latency_seconds = 0.0;  // 0: the back end's rule
  std::string type_name;     // the last sound_output_type_name()

  SoundBackend& the_backend() {
    if (!backend) backend = std::make_unique<NoBackend>();
    return *backend;
  }

  int32_t type_in_force() {
    return type_chosen ? output_type : the_backend().default_output_type();
  }

  const std::vector<SoundDevice>& drivers() {
    if (!drivers_listed) {
      const int32_t type = type_in_force();
      devices = type == kOutputNoSound ? std::vector<SoundDevice>{{0, kNoSoundDriverName}}
                                       : the_backend().drivers(type);
      drivers_listed = true;
    }
    return devices;
  }

  // The device of the chosen driver (which FSOUND_Init has checked is listed).
  int32_t device() { return drivers()[static_cast<std::size_t>(driver)].id; }

  // Records a failure; returns `result` so that a failing operation reads as one line.
  template <typename T>
  T fail(int32_t code, T result) {
    last_error = code;
    return result;
  }

  // Back to the state before any call: no stream, back end released, nothing chosen.
  void close() {
    stream.reset();
    if (backend) backend->shut_down();
    type_chosen = false;
    output_type = kOutputNoSound;
    driver = 0;
    drivers_listed = false;
    devices.clear();
    initialised = false;
    software_channels = 0;
  }
};

SoundLibrary& library() {
  static SoundLibrary the_library;
  return the_library;
}

}  // namespace

void use_sound_backend(std::unique_ptr<SoundBackend> backend) {
  SoundLibrary& lib = library();
  lib.close();
  lib.backend = std::move(backend);
  lib.last_error = kErrorNone;
}

float FSOUND_GetVersion() { return library().the_backend().version(); }

signed char FSOUND_SetOutput(int32_t output_type) {
  SoundLibrary& lib = library();
  if (lib.initialised) return lib.fail(kErrorAlreadyInitialised, 0);
  if (output_type != kOutputNoSound) {
    bool offered = false;
    for (int32_t t : lib.the_backend().output_types()) offered = offered || t == output_type;
    if (!offered) return lib.fail(kErrorInvalidParameter, 0);  // the type in force stays
  }
  if (!lib.type_chosen || lib.output_type != output_type) {
    lib.drivers_listed = false;
    lib.driver = 0;
  }
  lib.type_chosen = true;
  lib.output_type = output_type;
  return 1;
}

int32_t FSOUND_GetOutput() { return library().type_in_force(); }

int32_t FSOUND_GetNumDrivers() {
  return static_cast<int32_t>(library().drivers().size());
}

const char* FSOUND_GetDriverName(int32_t driver) {
  SoundLibrary& lib = library();
  const std::vector<SoundDevice>& devices = lib.drivers();
  if (driver < 0 || static_cast<std::size_t>(driver) >= devices.size()) {
    return lib.fail(kErrorInvalidParameter, static_cast<const char*>(nullptr));
  }
  return devices[static_cast<std::size_t>(driver)].name.c_str();
}

signed char FSOUND_SetDriver(int32_t driver) {
  SoundLibrary& lib = library();
  if (lib.initialised) return lib.fail(kErrorAlreadyInitialised, 0);
  if (driver < 0 || static_cast<std::size_t>(driver) >= lib.drivers().size()) {
    return lib.fail(kErrorInvalidParameter, 0);
  }
  lib.driver = driver;
  return 1;
}

int32_t FSOUND_GetDriver() { return library().driver; }

signed char FSOUND_Init(int32_t mix_rate, int32_t max_software_channels, uint32_t) {
  SoundLibrary& lib = library();
  if (lib.initialised) return lib.fail(kErrorAlreadyInitialised, 0);
  if (mix_rate < kMinRateHz || mix_rate > kMaxRateHz || max_software_channels < 0 ||
      max_software_channels > kMaxSoftwareChannels) {
    return lib.fail(kErrorInvalidParameter, 0);
  }
  const int32_t type = lib.type_in_force();
  if (static_cast<std::size_t>(lib.driver) >= lib.drivers().size()) {
    return lib.fail(kErrorDeviceInit, 0);  // no device to play on
  }
  if (type != kOutputNoSound) {
    const int32_t code = lib.the_backend().check_driver(lib.device(), mix_rate);
    if (code != kErrorNone) return lib.fail(code, 0);
  }
  // The type is fixed from here on, even when it was the default.
  lib.type_chosen = true;
  lib.output_type = type;
  lib.software_channels = max_software_channels;
  lib.initialised = true;
  return 1;
}

int32_t FSOUND_GetError() { return library().last_error; }

FSOUND_STREAM* FSOUND_Stream_Create(FSOUND_STREAMCALLBACK callback, int32_t length, uint32_t mode,
                                    int32_t sample_rate, void* userdata) {
  SoundLibrary& lib = library();
  FSOUND_STREAM* const failed = nullptr;
  if (!lib.initialised) return lib.fail(kErrorNotInitialised, failed);
  if (callback == nullptr || length < 4 || length % 4 != 0 ||
      (mode & kRequiredMode) != kRequiredMode || sample_rate < kMinRateHz ||
      sample_rate > kMaxRateHz) {
    return lib.fail(kErrorInvalidParameter, failed);
  }
  if (lib.stream) return lib.fail(kErrorDeviceInUse, failed);

  std::unique_ptr<FSOUND_STREAM> stream(new (std::nothrow) FSOUND_STREAM(
      callback, userdata, sample_rate, length, lib.low_latency));
  const bool on_device = lib.output_type != kOutputNoSound;
  if (!stream || !stream->allocate(on_device)) return lib.fail(kErrorOutOfMemory, failed);
  if (on_device) {
    lib.the_backend().set_device_latency(lib.device_latency_seconds);
    const int32_t code = lib.the_backend().open_stream(
        lib.device(), stream->ring,
        lib.low_latency ? DeviceTiming::low_latency : DeviceTiming::plain, stream->output);
    if (code != kErrorNone) return lib.fail(code, failed);
  }
  lib.stream = std::move(stream);
  return lib.stream.get();
}

int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM* stream) {
  SoundLibrary& lib = library();
  if (!lib.initialised) return lib.fail(kErrorNotInitialised, -1);
  if (stream == nullptr || stream != lib.stream.get() || channel < kAnyChannel ||
      channel >= lib.software_channels) {
    return lib.fail(kErrorInvalidParameter, -1);
  }
  const int32_t code = stream->play();
  if (code != kErrorNone) return lib.fail(code, -1);
  return channel == kAnyChannel ? 0 : channel;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM* stream) {
  SoundLibrary& lib = library();
  if (stream == nullptr || stream != lib.stream.get()) return lib.fail(kErrorInvalidParameter, 0);
  lib.stream.reset();  // joins the stream thread, then releases the device
  return 1;
}

void sound_use_low_latency(bool low) { library().low_latency = low; }

void sound_use_device_latency(double seconds) { library().device_latency_seconds = seconds; }

SoundJack sound_use_jack(const char* client_name) {
  SoundLibrary& lib = library();
  if (!lib.the_backend().name_client(client_name)) return SoundJack::unsupported;
  return FSOUND_SetOutput(kOutputJack) ? SoundJack::ready : SoundJack::no_server;
}

const char* sound_output_type_name(int32_t output_type) {
  SoundLibrary& lib = library();
  lib.type_name = output_type == kOutputNoSound ? std::string(kNoSoundDriverName)
                                                : lib.the_backend().output_type_name(output_type);
  return lib.type_name.c_str();
}

double sound_stream_output_latency(FSOUND_STREAM* stream) {
  SoundLibrary& lib = library();
  if (stream == nullptr || stream != lib.stream.get()) return 0.0;
  return stream->output_latency_seconds();
}

SoundStreamStats sound_stream_stats(FSOUND_STREAM* stream) {
  SoundLibrary& lib = library();
  if (stream == nullptr || stream != lib.stream.get()) return SoundStreamStats{};
  return stream->stats();
}

int32_t sound_stream_take_silences(FSOUND_STREAM* stream, SoundSilence* out, int32_t most) {
  return stream != nullptr ? stream->take_silences(out, most) : 0;
}

void FSOUND_Close() { library().close(); }
