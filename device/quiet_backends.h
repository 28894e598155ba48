// Keeps the chatter of the sound back ends off the console, which belongs to the program's
// own texts. ALSA reports through a handler that we replace with a silent one; JACK and other
// probing print straight to standard error, which the back end sends nowhere around its
// calls (QuietStandardError, console/quiet_stderr.h).
#pragma once

// Installs the silent ALSA error handler where there is ALSA (for the whole process;
// idempotent); elsewhere nothing.
void silence_alsa_messages();
