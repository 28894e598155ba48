// PortAudio's host APIs on Windows raise their own threads (MME's and DirectSound's to
// time-critical priority); an ALSA plugin's client threads do not exist there.
#include "device/device_threads.h"

void DeviceThreads::note_existing() {}

int DeviceThreads::raise_added(bool) { return 0; }

bool DeviceThreads::raise(long, bool) { return false; }
