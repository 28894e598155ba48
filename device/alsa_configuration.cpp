#include "device/alsa_configuration.h"

#if defined(__linux__)
#include <alsa/asoundlib.h>

#include "device/quiet_backends.h"

std::string alsa_configuration_problem() {
  silence_alsa_messages();  // its own complaint about the file would come first otherwise
  snd_config_t* top = nullptr;
  const int loaded = snd_config_update_ref(&top);
  if (loaded < 0) return snd_strerror(loaded);
  // Looked up as it stands, not evaluated: on a machine without a sound card the stock
  // definition refers to a card and cannot be expanded, yet PortAudio lists its devices.
  snd_config_t* node = nullptr;
  const bool has_default = snd_config_search(top, "pcm.default", &node) >= 0;
  snd_config_unref(top);
  return has_default ? std::string() : std::string("it defines no default device");
}
#else
std::string alsa_configuration_problem() { return std::string(); }
#endif
