// A workaround: PortAudio has no switch, at run time or in its API, that keeps one of its
// host APIs from starting, and Debian's library includes a JACK host API, which joins a
// running JACK server as a client at Pa_Initialize (it offers nothing when it cannot). Our
// own JACK client plays through JACK, and a second client of ours, PortAudio's, must not join
// the server (it held the server's cycle and asserted at close when the server went away).
//
// So the program defines PortAudio's table of host API initialisers itself, as a PortAudio
// built without JACK defines it (src/os/unix/pa_unix_hostapis.c, whose symbol pa_front.c
// reads): ALSA, then OSS, Debian's order less JACK. This works because PortAudio is linked
// statically on Linux (see the top CMakeLists.txt): the linker takes this definition and never
// pulls PortAudio's own table, nor its JACK host API, from the archive. Should a PortAudio
// need its table's object for another symbol, the link fails on the symbol defined twice,
// loudly. The PortAudio back end also skips any JACK host API it finds.
#include <portaudio.h>

#include "device/portaudio_host_apis.h"

extern "C" {
// PortAudio's own declarations (src/common/pa_hostapi.h, which Debian does not install).
struct PaUtilHostApiRepresentation;
typedef PaError PaUtilHostApiInitializer(PaUtilHostApiRepresentation**, PaHostApiIndex);
PaError PaAlsa_Initialize(PaUtilHostApiRepresentation** host_api, PaHostApiIndex index);
PaError PaOSS_Initialize(PaUtilHostApiRepresentation** host_api, PaHostApiIndex index);

// Null-terminated, as PortAudio reads it.
PaUtilHostApiInitializer* paHostApiInitializers[] = {PaAlsa_Initialize, PaOSS_Initialize,
                                                     nullptr};
}

void use_portaudio_host_apis_without_jack() {}
