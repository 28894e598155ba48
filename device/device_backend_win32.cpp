#include "device/device_backend.h"
#include "device/portaudio_backend.h"

// Windows has PortAudio's host APIs alone.
std::unique_ptr<SoundBackend> make_device_backend(const char*) { return make_portaudio_backend(); }
