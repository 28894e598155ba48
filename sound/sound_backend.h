// The seam between the sound-library operations (fsound.cpp) and the system that plays the
// sound. The real back end is PortAudio (portaudio_backend.h); tests install a scripted one to
// reach failures that a working machine never gives. The silent output (NoSound) is not a back
// end: the library layer runs it itself, so it works even when the back end offers nothing.
//
// All of it runs on the thread that calls the library operations, except what a playing
// stream does on its own output thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FSOUND_STREAM;

// Output type codes as FSOUND_SetOutput takes them. Back-end systems that have no code here
// get codes of their own from 8 up.
constexpr int32_t kOutputNoSound = 0;
constexpr int32_t kOutputWinMM = 1;
constexpr int32_t kOutputDirectSound = 2;
constexpr int32_t kOutputOss = 4;
constexpr int32_t kOutputAlsa = 6;
constexpr int32_t kOutputAsio = 7;

// Library error codes (the ones this layer reports; the texts are sound_error_text's).
constexpr int32_t kErrorNone = 0;
constexpr int32_t kErrorAlreadyInitialised = 1;
constexpr int32_t kErrorNotInitialised = 2;
constexpr int32_t kErrorDeviceInit = 3;
constexpr int32_t kErrorDeviceInUse = 4;
constexpr int32_t kErrorPlay = 5;
constexpr int32_t kErrorOutOfMemory = 12;
constexpr int32_t kErrorInvalidParameter = 14;

// An output stream opened on a device. It pulls its sound from the FSOUND_STREAM it was
// opened for. Destroying it stops it: when the destructor returns, the output thread no
// longer touches the stream and never will.
class BackendStream {
 public:
  virtual ~BackendStream() = default;
  // Starts playing: kErrorNone or a library error code.
  virtual int32_t start() = 0;
  // The output latency in seconds as the device states it; 0 where nothing is played.
  virtual double output_latency_seconds() const = 0;
};

class SoundBackend {
 public:
  virtual ~SoundBackend() = default;

  // The interface level the library layer offers on this back end.
  virtual float version() const { return 3.74f; }

  // The output type codes this machine offers (NoSound aside), and the one in force before
  // any choice. The back end starts itself on first need; one that cannot start offers none.
  virtual std::vector<int32_t> output_types() = 0;
  virtual int32_t default_output_type() = 0;

  // The devices of an offered output type that can play 44100 Hz 16-bit stereo, in the back
  // end's order, by name. A driver index counts into this list.
  virtual std::vector<std::string> drivers(int32_t output_type) = 0;

  // Whether the driver can play 16-bit stereo at `rate_hz`: kErrorNone or an error code.
  virtual int32_t check_driver(int32_t output_type, int32_t driver, int32_t rate_hz) = 0;

  // Opens (without starting) an output stream on the driver at the stream's rate; `out`
  // receives it on success. Returns kErrorNone or an error code.
  virtual int32_t open_stream(int32_t output_type, int32_t driver, FSOUND_STREAM& stream,
                              std::unique_ptr<BackendStream>& out) = 0;

  // Releases the back end. Every stream opened on it has been destroyed before. It may start
  // again afterwards.
  virtual void shut_down() = 0;
};

// Replaces the back end of the library layer (closing the library first); nullptr restores
// PortAudio.
void use_sound_backend(std::unique_ptr<SoundBackend> backend);
