#include <utility>
#include <vector>

#include "device/combined_backend.h"
#include "device/device_backend.h"
#include "device/jack_backend.h"
#include "device/portaudio_backend.h"

// PortAudio's types first, in its order (its default, ALSA, among them), then JACK.
std::unique_ptr<SoundBackend> make_device_backend(const char* jack_client_name) {
  std::vector<std::unique_ptr<SoundBackend>> parts;
  parts.push_back(make_portaudio_backend());
  parts.push_back(make_jack_backend(jack_client_name));
  return make_combined_backend(std::move(parts));
}
