/*
 * Drops ALSA's error messages on Linux; elsewhere the call does nothing.
 */
#include "device/quiet_backends.h"

#if defined(__linux__)
#include <alsa/asoundlib.h>

namespace {
// The signature must match snd_lib_error_handler_t, variadic tail included.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void silence_alsa_messages() { snd_lib_error_set_handler(&ignore_alsa_message); }
#else
void silence_alsa_messages() {}
#endif
