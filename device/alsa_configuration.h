// Whether ALSA's configuration can be used by PortAudio at all. PortAudio 19.6 aborts the
// process (an assertion in its device list) when the configuration cannot be read or defines
// no `default` PCM, as an empty or missing ALSA_CONFIG_PATH gives; it is asked first.
#pragma once

#include <string>

// Empty when ALSA's configuration loads and defines a `default` PCM (or where there is no
// ALSA); otherwise why not, for one line to the user.
std::string alsa_configuration_problem();
