// Real-time scheduling for a thread that must keep a deadline of a few milliseconds.
#pragma once

// Asks the system to run the calling thread ahead of ordinary threads: on Linux SCHED_FIFO
// at a low real-time priority (as far as RLIMIT_RTPRIO or the process's privileges allow;
// not inherited by children), on Windows the highest normal thread priority. True when
// granted; the thread runs on as it was when not.
bool raise_to_realtime_priority();

// Back to ordinary scheduling for the calling thread (for work that no deadline waits on).
void drop_realtime_priority();

#ifndef _WIN32
// For a thread that hands a device its frames (PortAudio's, a sound library's client thread),
// by its kernel thread id (0: the calling thread): its work per call is a copy, and it runs one
// step above the render thread, so that a long render (a block and its picture) never holds up
// a device's call on a busy machine.
bool raise_device_thread_to_realtime_priority(long thread_id);
// The real-time priority a device thread is raised to (SCHED_FIFO's scale).
int device_priority_asked();
#endif
