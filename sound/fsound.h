// The sound-library operations the synthesizer calls, under their library names: version,
// output type, driver, initialisation, a callback stream, the last error, shutdown; and two
// additions of ours that read a playing stream's figures.
//
// Output types: 0 NoSound (our silent output, paced in real time), 1 Windows Multimedia
// Waveout, 2 Direct Sound, 4 Open Sound System, 6 Alsa, 7 ASIO; other host APIs of PortAudio
// get codes above 7. Drivers are the devices of the output type that can play 44100 Hz 16-bit
// stereo. Error codes are those of sound_error_text(); FSOUND_GetError gives the code of the
// last failure.
//
// Before any choice the output type is the platform's default (on Linux, Alsa); a type this
// machine does not offer is refused and the type in force stays. One stream at a time. Main
// thread only, like the program's own calls.
//
// The stream's callback runs on the library's stream thread, once per block, never two at
// once: with a device, each block is rendered a margin (SoundStreamStats::margin_seconds)
// before the device needs its first frame, and the device's own thread only copies the ready
// bytes; so a change is heard at most one block plus the margin plus the device latency later.
// If the device is lost (it ends the stream, reports an error or stops asking for frames), one
// line on standard error says so and the stream goes on without sound, paced in real time.
#pragma once

#include <cstdint>

struct FSOUND_STREAM;

// The stream callback: the stream thread; fills `length` bytes of 16-bit signed stereo frames
// at `block`; returns nonzero. It must not allocate, lock or print. `stream` and `userdata` are
// the handle and the value given at creation.
using FSOUND_STREAMCALLBACK = signed char (*)(FSOUND_STREAM* stream, void* block, int32_t length,
                                              void* userdata);

// Mode bits of FSOUND_Stream_Create.
constexpr uint32_t FSOUND_16BITS = 0x10;
constexpr uint32_t FSOUND_STEREO = 0x40;
constexpr uint32_t FSOUND_SIGNED = 0x100;

float FSOUND_GetVersion();
signed char FSOUND_SetOutput(int32_t output_type);
int32_t FSOUND_GetOutput();
int32_t FSOUND_GetNumDrivers();
// The name stays valid until the output type changes or the library is closed.
const char* FSOUND_GetDriverName(int32_t driver);
signed char FSOUND_SetDriver(int32_t driver);
// The driver in force: the one set last, 0 until one is set.
int32_t FSOUND_GetDriver();
signed char FSOUND_Init(int32_t mix_rate, int32_t max_software_channels, uint32_t flags);
int32_t FSOUND_GetError();
FSOUND_STREAM* FSOUND_Stream_Create(FSOUND_STREAMCALLBACK callback, int32_t length, uint32_t mode,
                                    int32_t sample_rate, void* userdata);
int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM* stream);
signed char FSOUND_Stream_Close(FSOUND_STREAM* stream);
// When this returns, no stream callback is running and none is ever called again.
void FSOUND_Close();

// Our additions. Whether streams created from now on run in the low-latency mode: the calls
// are sub-blocks (the length given at creation, say 256 frames) rendered an adaptive margin
// ahead of the device (a few milliseconds, from the stream thread's measured render times and
// wake-up delays), on a short device buffer. (In either mode the stream thread runs at
// real-time priority where the system grants it.) Off (the plain mode) until set; main thread.
void sound_use_low_latency(bool low);

// The device buffer to ask for, in seconds, for streams created from now on (0: the back
// end's own rule).
void sound_use_device_latency(double seconds);

// Playing through a JACK server directly, through the back end's JACK support (not through
// ALSA). Names this program's JACK client `client_name` and makes JACK the output type in
// force (its drivers: the JACK clients that take sound, each stream connected to the chosen
// one's inputs); a type the machine lacks is refused as ever, so JACK stays, and NoSound may
// still be chosen. Main thread, before any other call of the library.
enum class SoundJack {
  ready,
  unsupported,  // this build's back end has no JACK (Windows' among them)
  no_server,    // no JACK server could be joined
};
SoundJack sound_use_jack(const char* client_name);

// The back end's own name for an output type, say "JACK Audio Connection Kit"; empty when it
// has none. Valid until the next call.
const char* sound_output_type_name(int32_t output_type);

// The output latency of the stream's device in seconds, as the back end states
// it (0 for the silent output or an unknown handle). A change is heard at most one block plus
// the margin plus this latency later.
double sound_stream_output_latency(FSOUND_STREAM* stream);

// What a stream has done so far (zero for an unknown handle; the device figures stay zero for
// the silent output).
struct SoundStreamStats {
  int64_t blocks_rendered = 0;      // calls of the stream callback
  int64_t device_calls = 0;         // calls of the device callback
  int64_t underflows = 0;           // device calls that found too few frames ready
  int64_t underflow_frames = 0;     // the frames of silence those calls were given instead
  int64_t device_underflows = 0;    // device calls the device itself flagged as late
  double margin_seconds = 0.0;      // how early a block is meant to be ready (now)
  // The frames ready when the device called beyond those it asked for, as seconds, least and
  // most over the calls once the device plays steadily (it has played the blocks rendered
  // before it started); negative: an underflow; 0 while none has been measured.
  double least_slack_seconds = 0.0;
  double most_slack_seconds = 0.0;
  double longest_render_seconds = 0.0;  // the longest call of the stream callback
  bool output_lost = false;         // the device was given up; the stream goes on silently
  // What the stream's device is doing: "none" (the silent output, or a device given up that
  // cannot be opened again), "priming", "playing", "stalled" (it stopped asking, for now),
  // "reopening" (lost; tried again about once a second) or "trial" (opened again, not yet
  // playing for long).
  const char* device_state = "none";
  bool realtime = false;            // the stream thread runs at real-time priority
};
SoundStreamStats sound_stream_stats(FSOUND_STREAM* stream);

// A span of the stream that the device's listener did not hear as rendered: before the
// stream's frame `frame`, the device got `frames` frames of silence instead (a block late, a
// pause of the device), or the stream's frames from `frame` on were rendered while the device
// was lost and are gone (`frames` of them).
struct SoundSilence {
  int64_t frame;
  int64_t frames;
};
// The stream thread, inside the stream's callback: takes up to `most` spans noted since the
// last call, in the order of their frames; returns how many. Frames count from the stream's
// first.
int32_t sound_stream_take_silences(FSOUND_STREAM* stream, SoundSilence* out, int32_t most);
