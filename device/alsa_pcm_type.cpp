/*
 * Looks a PCM name up in a referenced ALSA configuration and returns its type string; a failure at
 * any step gives an empty string.
 */
#include "device/alsa_pcm_type.h"

#if defined(__linux__)
#include <alsa/asoundlib.h>

std::string alsa_pcm_type(const std::string& name) {
  snd_config_t* top = nullptr;
  if (snd_config_update_ref(&top) < 0) return std::string();
  std::string type;
  snd_config_t* pcm = nullptr;
  if (snd_config_search_definition(top, "pcm", name.c_str(), &pcm) >= 0) {
    snd_config_t* field = nullptr;
    const char* text = nullptr;
    if (snd_config_search(pcm, "type", &field) >= 0 &&
        snd_config_get_string(field, &text) >= 0 && text != nullptr) {
      type = text;
    }
    // The definition found is an expanded copy that the caller must delete, and text points into
    // it, so type takes the characters first.
    snd_config_delete(pcm);
  }
  snd_config_unref(top);
  return type;
}
#else
std::string alsa_pcm_type(const std::string&) { return std::string(); }
#endif
