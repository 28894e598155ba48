// Keeps what PortAudio and JACK print on their own threads off the console, for the whole run,
// without touching anyone else's standard error.
//
// PortAudio reports failed calls ("Expression '...' failed in ...") from its device threads
// through its debug print, which writes to stderr unless a program sets a function of its own
// (PaUtil_SetDebugPrintFunction); the one set here drops the text. JACK's client library prints
// through error and information functions that it lets a program replace; both are replaced by
// silent ones. Nothing else in the process, neither our own messages nor a sanitizer's report,
// sees any change. (Pointing file descriptor 2 at /dev/null for the whole run would lose those
// too, and doing it only around our own calls cannot reach what a device thread prints while
// the program runs.)
//
// ALSA's own messages are silenced by silence_alsa_messages() (quiet_backends.h).
#pragma once

// Both at once; idempotent. Call before PortAudio starts its first thread.
void silence_backend_chatter();
