// On Windows PortAudio is linked in from our own build, made without its debug output
// (scripts/windows-deps configures it without --enable-debug-output), so it prints nothing on
// its threads; there is no JACK. Nothing to redirect.
#include "device/backend_chatter.h"

void silence_backend_chatter() {}
