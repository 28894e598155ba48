/*
 * Plays streams through PortAudio, translating between the library's output types and driver
 * numbers and PortAudio's host APIs and devices. Queries start PortAudio on first need, and a
 * driver number counts into a cached list of the devices that passed a format probe. An opened
 * stream belongs to its caller, and PortAudio's own thread then pulls frames from the
 * FSOUND_STREAM given at opening. Streams must be destroyed before the back end shuts down,
 * because termination invalidates their handles.
 */
#include "sound/portaudio_backend.h"

#include <portaudio.h>

#include <string>
#include <utility>
#include <vector>

#include "sound/quiet_stderr.h"
#include "sound/quiet_backends.h"
#include "sound/stream.h"
#include "synth/stream_format.h"

namespace {

// The device buffer the stream asks for: short, so that a freshly rendered block is heard
// soon, yet long enough not to underrun on a loaded machine.
constexpr double kSuggestedLatencySeconds = 0.015;

PaStreamParameters output_parameters(PaDeviceIndex device) {
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = kChannels;
  p.sampleFormat = paInt16;
  // Only a request: at 44100 Hz, 0.015 s is about 661 frames, and the device may settle on another
  // figure, which output_latency_seconds() reports.
  p.suggestedLatency = kSuggestedLatencySeconds;
  p.hostApiSpecificStreamInfo = nullptr;
  return p;
}

bool plays_our_format(PaDeviceIndex device, double rate_hz) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  // Input-only devices have no output channels and are rejected here, before the format query.
  if (info == nullptr || info->maxOutputChannels < 1) return false;
  const PaStreamParameters p = output_parameters(device);
  return Pa_IsFormatSupported(nullptr, &p, rate_hz) == paFormatIsSupported;
}

// Two PortAudio errors have codes of their own; for the rest the caller names the failed step,
// kErrorPlay when starting and kErrorDeviceInit when opening.
int32_t error_code_of(PaError e, int32_t otherwise) {
  if (e == paInsufficientMemory) return kErrorOutOfMemory;
  if (e == paDeviceUnavailable) return kErrorDeviceInUse;
  return otherwise;
}

class PortAudioStream final : public BackendStream {
 public:
  explicit PortAudioStream(PaStream* stream) : stream_(stream) {}
  ~PortAudioStream() override {
    QuietStandardError quiet;
    // Stop (not abort): PortAudio joins its callback thread, so no callback runs after this.
    if (started_) Pa_StopStream(stream_);
    // Runs for a stream that was never started too, since this object owns the handle from the
    // moment it is opened.
    Pa_CloseStream(stream_);
  }
  PortAudioStream(const PortAudioStream&) = delete;
  PortAudioStream& operator=(const PortAudioStream&) = delete;

  int32_t start() override {
    if (started_) return kErrorNone;
    QuietStandardError quiet;
    const PaError e = Pa_StartStream(stream_);
    if (e != paNoError) return error_code_of(e, kErrorPlay);
    // Set only after success, so the destructor never stops a stream that did not start, and a
    // failed start can be tried again.
    started_ = true;
    return kErrorNone;
  }

  double output_latency_seconds() const override {
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    return info != nullptr ? info->outputLatency : 0.0;
  }

  // PortAudio's thread: hands the device the next frames of the stream.
  static int on_device(const void*, void* output, unsigned long frames,
                       const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    // PortAudio counts frames while pull() takes bytes: with 4-byte frames, a call for 256 frames
    // asks for 1024 bytes.
    static_cast<FSOUND_STREAM*>(user)->pull(static_cast<unsigned char*>(output),
                                            frames * static_cast<unsigned long>(kBytesPerFrame));
    // The callback never ends the stream itself; playing lasts until the destructor stops it.
    return paContinue;
  }

 private:
  PaStream* stream_;
  bool started_ = false;
};

class PortAudioBackend final : public SoundBackend {
 public:
  ~PortAudioBackend() override { shut_down(); }

  std::vector<int32_t> output_types() override {
    std::vector<int32_t> types;
    if (!start()) return types;
    for (PaHostApiIndex h = 0; h < Pa_GetHostApiCount(); ++h) {
      if (const PaHostApiInfo* info = Pa_GetHostApiInfo(h)) {
        types.push_back(output_type_of_host_api(info->type));
      }
    }
    return types;
  }

  int32_t default_output_type() override {
    if (!start()) return kOutputNoSound;
    const PaHostApiInfo* info = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
    // A failed lookup of the default host API yields null here and falls back to the silent
    // output.
    return info != nullptr ? output_type_of_host_api(info->type) : kOutputNoSound;
  }

  std::vector<std::string> drivers(int32_t output_type) override {
    list_devices(output_type);
    std::vector<std::string> names;
    for (PaDeviceIndex d : listed_devices_) names.emplace_back(Pa_GetDeviceInfo(d)->name);
    return names;
  }

  int32_t check_driver(int32_t output_type, int32_t driver, int32_t rate_hz) override {
    const PaDeviceIndex device = device_of(output_type, driver);
    if (device == paNoDevice) return kErrorDeviceInit;
    QuietStandardError quiet;
    return plays_our_format(device, double(rate_hz)) ? kErrorNone : kErrorDeviceInit;
  }

  // PortAudio keeps the address of `stream` for its callback, so `stream` must outlive the object
  // placed in `out`. On failure `out` is left untouched.
  int32_t open_stream(int32_t output_type, int32_t driver, FSOUND_STREAM& stream,
                      std::unique_ptr<BackendStream>& out) override {
    const PaDeviceIndex device = device_of(output_type, driver);
    if (device == paNoDevice) return kErrorDeviceInit;
    const PaStreamParameters p = output_parameters(device);
    PaStream* pa_stream = nullptr;
    PaError e;
    {
      QuietStandardError quiet;
      // With the buffer size unspecified, the frame count may differ from one callback to the
      // next, so pull() has to cope with any length.
      e = Pa_OpenStream(&pa_stream, nullptr, &p, double(stream.rate_hz),
                        paFramesPerBufferUnspecified, paNoFlag, &PortAudioStream::on_device,
                        &stream);
    }
    if (e != paNoError) return error_code_of(e, kErrorDeviceInit);
    out = std::make_unique<PortAudioStream>(pa_stream);
    return kErrorNone;
  }

  void shut_down() override {
    if (!started_) return;
    // Pa_Terminate may only be paired with an initialisation that succeeded.
    if (initialised_) {
      QuietStandardError quiet;
      Pa_Terminate();
    }
    started_ = initialised_ = false;
    // Device indices hold only until PortAudio terminates, so the next start has to probe again.
    listed_ = false;
    listed_devices_.clear();
  }

 private:
  // Initialises PortAudio once; false if it cannot be.
  bool start() {
    // Records the attempt, not its success: a failed initialisation is not retried until
    // shut_down() clears the flag.
    if (!started_) {
      started_ = true;
      silence_alsa_messages();
      QuietStandardError quiet;
      initialised_ = Pa_Initialize() == paNoError;
    }
    return initialised_;
  }

  // The PortAudio host API of an output type code, or -1.
  PaHostApiIndex host_api_of(int32_t output_type) {
    if (!start()) return -1;
    for (PaHostApiIndex h = 0; h < Pa_GetHostApiCount(); ++h) {
      const PaHostApiInfo* info = Pa_GetHostApiInfo(h);
      if (info != nullptr && output_type_of_host_api(info->type) == output_type) return h;
    }
    return -1;
  }

  // Fills listed_devices_ with the playable devices of the output type (probing once per type).
  void list_devices(int32_t output_type) {
    // Reusing the list keeps driver numbers steady between listing, checking and opening, and
    // avoids probing the devices again.
    if (listed_ && listed_type_ == output_type) return;
    listed_devices_.clear();
    const PaHostApiIndex h = host_api_of(output_type);
    if (h >= 0) {
      QuietStandardError quiet;
      const int count = Pa_GetHostApiInfo(h)->deviceCount;
      for (int i = 0; i < count; ++i) {
        const PaDeviceIndex d = Pa_HostApiDeviceIndexToDeviceIndex(h, i);
        // Skipped devices leave no gap: if only the second and fourth devices of the host API
        // pass, they become drivers 0 and 1.
        if (d >= 0 && plays_our_format(d, double(mix_rate))) listed_devices_.push_back(d);
      }
    }
    // Set even when no host API matched, so an unavailable type is remembered as an empty list.
    listed_ = true;
    listed_type_ = output_type;
  }

  PaDeviceIndex device_of(int32_t output_type, int32_t driver) {
    list_devices(output_type);
    // With two listed devices, drivers 0 and 1 are valid, while -1 and 2 give paNoDevice.
    if (driver < 0 || static_cast<std::size_t>(driver) >= listed_devices_.size()) return paNoDevice;
    return listed_devices_[static_cast<std::size_t>(driver)];
  }

  bool started_ = false;
  bool initialised_ = false;
  // Needed beside listed_type_, whose initial 0 is also the code of a real output type.
  bool listed_ = false;
  int32_t listed_type_ = 0;
  std::vector<PaDeviceIndex> listed_devices_;
};

}  // namespace

int32_t output_type_of_host_api(int host_api_type_id) {
  switch (host_api_type_id) {
    case paDirectSound: return kOutputDirectSound;
    case paMME: return kOutputWinMM;
    case paASIO: return kOutputAsio;
    case paOSS: return kOutputOss;
    case paALSA: return kOutputAlsa;
    // Type ids are not negative, so these codes start at 8, clear of the fixed ones; JACK's id 12
    // gives 20.
    default: return 8 + host_api_type_id;
  }
}

std::unique_ptr<SoundBackend> make_portaudio_backend() {
  return std::make_unique<PortAudioBackend>();
}
