// The sound-library operations the synthesizer calls, under their library names: version,
// output type, driver, initialisation, a callback stream, the last error, shutdown.
//
// Output types: 0 NoSound (our silent output, paced in real time), 1 Windows Multimedia
// Waveout, 2 Direct Sound, 4 Open Sound System, 6 Alsa, 7 ASIO; other host APIs of PortAudio
// get codes above 7. Drivers are the devices of the output type that can play 44100 Hz 16-bit
// stereo. Error codes are those of sound_error_text(); FSOUND_GetError gives the code of the
// last failure.
//
// Before any choice the output type is the platform's default (on Linux, Alsa); a type this
// machine does not offer is refused and the type in force stays. One stream at a time: its
// callback runs on the output's own thread and renders each block at the moment the device
// needs the block's first frame, so a change is heard at most one block plus the device
// latency later. Main thread only, like the program's own calls.
#pragma once

#include <cstdint>

struct FSOUND_STREAM;

// The stream callback: audio thread; fills `length` bytes of 16-bit signed stereo frames at
// `block`; returns nonzero. It must not allocate, lock or print. `stream` and `userdata` are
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
signed char FSOUND_Init(int32_t mix_rate, int32_t max_software_channels, uint32_t flags);
int32_t FSOUND_GetError();
FSOUND_STREAM* FSOUND_Stream_Create(FSOUND_STREAMCALLBACK callback, int32_t length, uint32_t mode,
                                    int32_t sample_rate, void* userdata);
int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM* stream);
signed char FSOUND_Stream_Close(FSOUND_STREAM* stream);
// When this returns, no stream callback is running and none is ever called again.
void FSOUND_Close();

// Our addition: the output latency of the stream's device in seconds, as the back end states
// it (0 for the silent output or an unknown handle). A block is heard at most one block plus
// this latency after it starts rendering.
double sound_stream_output_latency(FSOUND_STREAM* stream);
