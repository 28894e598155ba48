// The threads a sound device starts in this process, raised to real-time priority.
//
// The frames our render thread makes reach the server through threads that are not ours:
// PortAudio's thread that hands the device its frames, and an ALSA plugin's client threads
// (PulseAudio's main loop, which carries the plugin's requests and writes to and from the
// server; JACK's process thread). At ordinary priority on a loaded machine each of them waits
// tens of milliseconds at a time for a core, longer than the device's buffer lasts, and the
// listener hears the gap. They run one step above the render thread (whose block and picture
// take a millisecond or more, where a device's call is a copy): raising PortAudio's thread
// alone starves the plugin's thread it waits on.
//
// PortAudio's ALSA thread is made real-time through PortAudio's own switch
// (PaAlsa_EnableRealtimeScheduling), and our JACK client's through the id JACK tells. For the
// threads an ALSA plugin starts there is no supported way: as a workaround, on Linux they are
// found as the ones the device's opening or start added to the process (/proc/self/task,
// before and after) and raised; a thread that already runs at real-time priority (PortAudio's,
// JACK's own from a real-time server) keeps its own. Elsewhere nothing is done: PortAudio's
// Windows host APIs raise their own threads.
#pragma once

#include <vector>

class DeviceThreads {
 public:
  // Notes the process's threads now, before the device's opening or start adds its own.
  void note_existing();
  // Raises the threads added since note_existing() that run at ordinary priority; with
  // `lower_realtime_too`, also those at a real-time priority below a device thread's (a
  // real-time JACK server starts its clients' cycle threads below its own, here no higher
  // than our render thread, which would then hold up the cycle). Returns how many were raised.
  int raise_added(bool lower_realtime_too = false);
  // The same for one thread of this process, by its kernel id (a JACK client's process
  // thread, whose id the client tells): true when it was raised.
  static bool raise(long thread_id, bool lower_realtime_too);

 private:
  std::vector<long> existing_;
};
