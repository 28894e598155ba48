// The back end the program plays through: PortAudio's host APIs, and on Linux JACK through a
// client of our own (device/jack_backend.h) beside them.
#pragma once

#include <memory>

#include "sound/sound_backend.h"

// `jack_client_name`: the name under which the program joins a JACK server.
std::unique_ptr<SoundBackend> make_device_backend(const char* jack_client_name);
