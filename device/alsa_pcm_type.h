// The kind of PCM an ALSA device name stands for, as ALSA's configuration defines it: "hw",
// "pulse", "pipewire", "jack" and so on. Read from the configuration alone: opening the
// device to ask would connect to its sound server.
#pragma once

#include <string>

// The `type` of the PCM `name` (after its arguments' defaults are applied); empty where there
// is no ALSA, or where the name is no PCM of the configuration (a card's device as PortAudio
// lists it, "HDA Intel PCH: ALC257 Analog (hw:0,0)", is none).
std::string alsa_pcm_type(const std::string& name);
