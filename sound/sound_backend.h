// The seam between the sound-library operations (fsound.cpp) and the system that plays the
// sound. The real back end is PortAudio's (device/portaudio_backend.h), which the program
// installs at start-up; tests install a scripted one to reach failures that a working machine
// never gives. The silent output (NoSound) is not a back end: the library layer runs it
// itself, so it works even when the back end offers nothing.
//
// All of it runs on the thread that calls the library operations, except what the stream
// thread and the device callback of a playing stream do, as marked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/device_feed.h"
#include "sound/stream_clock.h"

// Output type codes as FSOUND_SetOutput takes them. Back-end systems that have no code here
// get codes of their own from 8 up.
constexpr int32_t kOutputNoSound = 0;
constexpr int32_t kOutputWinMM = 1;
constexpr int32_t kOutputDirectSound = 2;
constexpr int32_t kOutputOss = 4;
constexpr int32_t kOutputAlsa = 6;
constexpr int32_t kOutputAsio = 7;
// The JACK server, played through directly by a client of the program's own (the code PortAudio
// gave its JACK host API: 8 + its type id, 12).
constexpr int32_t kOutputJack = 20;

// Library error codes (the ones this layer reports; the texts are sound_error_text's).
constexpr int32_t kErrorNone = 0;
constexpr int32_t kErrorAlreadyInitialised = 1;
constexpr int32_t kErrorNotInitialised = 2;
constexpr int32_t kErrorDeviceInit = 3;
constexpr int32_t kErrorDeviceInUse = 4;
constexpr int32_t kErrorPlay = 5;
constexpr int32_t kErrorOutOfMemory = 12;
constexpr int32_t kErrorInvalidParameter = 14;

// The name of the one driver the silent output (NoSound) offers.
constexpr const char* kNoSoundDriverName = "NoSound";

// A device that a driver index stands for: the back end's own number for it, and its name.
struct SoundDevice {
  int32_t id;
  std::string name;
};

// An output stream opened on a device. Its device callback takes frames from the DeviceFeed it
// was opened with (DeviceFeed::fill) and does nothing else. Destroying it releases the device
// within a bound: when the device does not let go in time, it is left to the process exit,
// and the ring stays alive as long as the device may still call.
class BackendStream {
 public:
  virtual ~BackendStream() = default;
  // Starts the device: kErrorNone or a library error code.
  virtual int32_t start() = 0;
  // The output latency in seconds as the device states it.
  virtual double output_latency_seconds() const = 0;
  // The device's name, for messages.
  virtual const std::string& device_name() const = 0;
  // Stream thread, while the device is in use: empty while the device plays, otherwise why it
  // no longer does (for example "the device ended the stream").
  virtual std::string failure() = 0;
  // Stream thread, once, when the device is given up: it gets silence from now on and is
  // released in the background, without waiting on it. No call but the destructor follows.
  virtual void abandon() = 0;
  // The clock the device plays by; null: the steady clock.
  virtual StreamClock* clock() { return nullptr; }

  // Opens the same device again with the same settings, fed from `ring`, and starts it;
  // kErrorNone with the new stream in `out`, or an error code. For the stream thread's tries
  // after the device was lost: it runs on a thread of its own, since it may block (a hung
  // server); it uses nothing the main thread may change, may outlive this stream and the
  // library's close, and prints nothing. The new stream plays by the same clock.
  using Reopener = std::function<int32_t(const std::shared_ptr<DeviceFeed>& ring,
                                         std::unique_ptr<BackendStream>& out)>;
  // Null: this device cannot be opened again.
  virtual Reopener reopener() { return nullptr; }
};

// How a stream's device is to run. plain: blocks are ready well ahead, so the device buffer
// only has to ride out the machine's hiccups. low_latency: sub-blocks ready just ahead, so the
// device buffer is short.
enum class DeviceTiming { plain, low_latency };

class SoundBackend {
 public:
  virtual ~SoundBackend() = default;

  // The interface level the library layer offers on this back end.
  virtual float version() const { return 3.74f; }

  // The output type codes this machine offers (NoSound aside), and the one in force before
  // any choice. The back end starts itself on first need; one that cannot start offers none.
  virtual std::vector<int32_t> output_types() = 0;
  virtual int32_t default_output_type() = 0;
  // The back end's own name for an offered output type (say, "JACK Audio Connection Kit");
  // empty when it has none.
  virtual std::string output_type_name(int32_t) { return std::string(); }

  // Before the back end starts: the name under which this program joins a sound server that
  // lists its clients by name (a JACK server). False where the back end reaches no such server.
  virtual bool name_client(const char*) { return false; }

  // The devices of an offered output type that can play 44100 Hz 16-bit stereo, in the back
  // end's order. A driver index counts into this list; the library layer keeps it and names a
  // device by its id from then on (ids stay valid until shut_down).
  virtual std::vector<SoundDevice> drivers(int32_t output_type) = 0;

  // Whether the device can play 16-bit stereo at `rate_hz`: kErrorNone or an error code.
  virtual int32_t check_driver(int32_t device, int32_t rate_hz) = 0;

  // Opens (without starting) an output stream on the device at the ring's rate, fed from
  // `ring`, with the device timing `timing`; `out` receives it on success. Returns kErrorNone
  // or an error code.
  virtual int32_t open_stream(int32_t device, const std::shared_ptr<DeviceFeed>& ring,
                              DeviceTiming timing,
                              std::unique_ptr<BackendStream>& out) = 0;

  // Before open_stream: the device buffer the user asked for, in seconds (0: the back end's
  // rule). A back end whose server sets the buffer (JACK's period) ignores it.
  virtual void set_device_latency(double) {}

  // Releases the back end. Every stream opened on it has been destroyed before. It may start
  // again afterwards.
  virtual void shut_down() = 0;
};

// Replaces the back end of the library layer (closing the library first). Until one is
// installed, and after nullptr, the layer offers the silent output (NoSound) alone.
void use_sound_backend(std::unique_ptr<SoundBackend> backend);
