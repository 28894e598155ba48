// The Windows build's PortAudio is built without JACK (scripts/windows-deps): its own table
// stands.
#include "device/portaudio_host_apis.h"

void use_portaudio_host_apis_without_jack() {}
