// The PortAudio back end: output types are PortAudio's host APIs, drivers their devices that
// can play 44100 Hz 16-bit stereo. A stream runs as a PortAudio callback stream with a short
// device buffer, pulling its blocks from the FSOUND_STREAM.
#pragma once

#include <memory>

#include "sound/sound_backend.h"

// The library code of a PortAudio host API type (a PaHostApiTypeId): the library's own codes
// for the systems that have one, 8 + the type id for the others.
int32_t output_type_of_host_api(int host_api_type_id);

std::unique_ptr<SoundBackend> make_portaudio_backend();
