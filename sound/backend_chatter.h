// Keeps what PortAudio and JACK print on their own threads off the console, for the whole run,
// without touching anyone else's standard error.
//
// PortAudio reports failed calls ("Expression '...' failed in ...") from its device threads
// through its debug print, which writes with vfprintf to stderr; Debian's library does not
// export the function that would redirect it. So the one import of vfprintf inside PortAudio's
// library is pointed at a function that drops the text: nothing else in the process, neither
// our own messages nor a sanitizer's report, sees any change. (Pointing file descriptor 2 at
// /dev/null for the whole run would lose those too, and doing it only around our own calls
// cannot reach what a device thread prints while the program runs.)
//
// JACK's client library prints through error and information functions that it lets a program
// replace; when JACK is loaded (PortAudio links it), both are replaced by silent ones.
//
// ALSA's own messages are silenced by silence_alsa_messages() (quiet_backends.h).
#pragma once

// Both at once; idempotent. Call before PortAudio starts its first thread. False when
// PortAudio's prints could not be redirected (an unexpected library layout).
bool silence_backend_chatter();
