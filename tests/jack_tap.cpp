// A JACK client for the sound-server tests and figures, in one of two roles:
//
//   jack_tap record NAME         two input ports, NAME:in_1 and NAME:in_2, whose frames are
//                                written to standard output as raw 16-bit signed little-endian
//                                stereo, as a pulse server's monitor gives them (the program's
//                                ALSA device connects its ports to them)
//   jack_tap play NAME TARGET    two output ports, connected to TARGET:in_1 and TARGET:in_2,
//                                playing a control stream: each frame holds its own index
//                                (left: index % 30000 + 1, right: index / 30000 + 1), made in
//                                JACK's own cycle, so that a gap in its recording is the
//                                server's or the machine's, never a client's
//
// Each runs until SIGTERM or SIGINT, then closes its client; status 0, or 1 when the server
// cannot be reached (JACK_DEFAULT_SERVER names it). A recorder's frames go from JACK's cycle to
// a writer thread through JACK's lock-free ring buffer, so a slow reader of standard output
// never makes the cycle late; should the ring fill, the frames it cannot hold are dropped and
// counted on standard error at the end. Except in freewheel mode: there the server runs its
// cycles back to back, as fast as its clients go, and nothing waits on them in real time, so
// a cycle that finds the ring half full waits for the writer instead, and no frame is lost
// (the other half is for the real-time cycles after the freewheel). A recorder's cycle that
// ran late, in a later cycle of the server's (its frames then skip or repeat there), is told
// on standard error at the end: "jack_tap: out of step at recording frame F: +N frames".
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <jack/thread.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The real-time priority of the tap's cycle (see main).
constexpr int kTapPriority = 20;
// Two seconds of 16-bit stereo at 48 kHz: far more than a writer thread falls behind.
constexpr std::size_t kRingBytes = 4 * 96000;

struct Tap {
  jack_client_t* client = nullptr;
  jack_port_t* ports[2] = {nullptr, nullptr};
  jack_ringbuffer_t* ring = nullptr;
  sem_t ready;
  sem_t room;  // posted by the writer after each read
  std::atomic<bool> freewheeling{false};
  std::atomic<bool> regain_priority{false};  // set as a freewheel ends
  std::atomic<uint64_t> dropped_frames{0};
  uint32_t next_frame = 0;  // the control stream's, JACK's thread only
  // The recorder's place on the server's frame clock, JACK's thread only: where its last
  // cycle began, and the frames recorded so far.
  bool placed = false;
  jack_nframes_t cycle_start = 0;
  uint64_t recorded = 0;
  // Where a cycle of the recorder's began elsewhere than where the one before ended, as
  // (recording frame, frames off): written by JACK's thread, read at the end.
  static constexpr int kMaxSteps = 1024;
  struct Step {
    uint64_t frame;
    int64_t off;
  } steps[kMaxSteps];
  std::atomic<int> step_count{0};
};

// Set by the signal handler, read by every thread (a lock-free atomic is safe in a handler).
std::atomic<int> ending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler's flag must be lock-free");

void on_signal(int) { ending.store(1); }

// A float sample from JACK as the 16-bit sample it was made from (x / 32768 on the way in).
int16_t to_int16(float sample) {
  const double scaled = std::nearbyint(double(sample) * 32768.0);
  if (scaled > 32767.0) return 32767;
  if (scaled < -32768.0) return -32768;
  return int16_t(scaled);
}

// Whether the server runs in freewheel mode (JACK tells on entering and on leaving it).
// Entering it, JACK takes the cycle thread's real-time priority away; leaving it, a server
// without real-time scheduling never gives it back, and an ordinary cycle thread misses the
// player's cycles as soon as the machine is busy. So the next cycle asks for it again.
void on_freewheel(int starting, void* user) {
  auto* tap = static_cast<Tap*>(user);
  tap->freewheeling.store(starting != 0);
  if (starting == 0) tap->regain_priority.store(true);
}

// JACK's thread: a cycle that begins elsewhere on the server's frame clock than where the
// recorder's last one ended ran late, in a later cycle of the server's than its own: the
// frames it reads are that cycle's, and the recording skips or repeats there. The player did
// not: the recorder follows it in the server's graph, so it cannot run before the player's
// frames of its cycle are there. Not looked for in freewheel, where no clock runs.
void note_step(Tap* tap, jack_nframes_t frames) {
  const jack_nframes_t start = jack_last_frame_time(tap->client);
  if (tap->freewheeling.load()) {
    tap->placed = false;
    return;
  }
  if (tap->placed && start != tap->cycle_start + frames) {
    const int at = tap->step_count.load(std::memory_order_relaxed);
    if (at < Tap::kMaxSteps) {
      tap->steps[at] = {tap->recorded, int64_t(int32_t(start - tap->cycle_start - frames))};
      tap->step_count.store(at + 1, std::memory_order_release);
    }
  }
  tap->placed = true;
  tap->cycle_start = start;
}

// JACK's thread: the cycle's frames into the ring, or none if it lacks room for them all (in
// freewheel mode it waits for the room instead).
int record_cycle(jack_nframes_t frames, void* user) {
  auto* tap = static_cast<Tap*>(user);
  if (tap->regain_priority.exchange(false)) {
    jack_acquire_real_time_scheduling(pthread_self(), kTapPriority);
    tap->placed = false;  // the freewheel's cycles are counted apart
  }
  note_step(tap, frames);
  const auto* left = static_cast<const float*>(jack_port_get_buffer(tap->ports[0], frames));
  const auto* right = static_cast<const float*>(jack_port_get_buffer(tap->ports[1], frames));
  const std::size_t bytes = std::size_t(frames) * 4;
  // In freewheel half the ring is kept free, for the real-time cycles that follow it while
  // the writer catches up.
  while (tap->freewheeling.load() && ending.load() == 0 &&
         jack_ringbuffer_write_space(tap->ring) < bytes + kRingBytes / 2) {
    sem_post(&tap->ready);
    sem_wait(&tap->room);
  }
  if (jack_ringbuffer_write_space(tap->ring) < bytes) {
    tap->dropped_frames.fetch_add(frames, std::memory_order_relaxed);
    return 0;
  }
  for (jack_nframes_t i = 0; i < frames; ++i) {
    const int16_t samples[2] = {to_int16(left[i]), to_int16(right[i])};
    unsigned char bytes[4];
    for (int c = 0; c < 2; ++c) {
      const auto u = uint16_t(samples[c]);
      bytes[2 * c] = uint8_t(u & 0xFFu);
      bytes[2 * c + 1] = uint8_t(u >> 8);
    }
    jack_ringbuffer_write(tap->ring, reinterpret_cast<const char*>(bytes), 4);
  }
  tap->recorded += frames;
  sem_post(&tap->ready);
  return 0;
}

// JACK's thread: the control stream's next frames.
int play_cycle(jack_nframes_t frames, void* user) {
  auto* tap = static_cast<Tap*>(user);
  auto* left = static_cast<float*>(jack_port_get_buffer(tap->ports[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(tap->ports[1], frames));
  for (jack_nframes_t i = 0; i < frames; ++i, ++tap->next_frame) {
    left[i] = float(double(tap->next_frame % 30000u + 1u) / 32768.0);
    right[i] = float(double(tap->next_frame / 30000u + 1u) / 32768.0);
  }
  return 0;
}

// The writer thread: what the cycles recorded, to standard output, until the end.
void write_out(Tap* tap) {
  char buffer[65536];
  for (;;) {
    const bool last = ending.load() != 0;
    std::size_t got;
    while ((got = jack_ringbuffer_read(tap->ring, buffer, sizeof buffer)) > 0) {
      sem_post(&tap->room);
      for (std::size_t done = 0; done < got;) {
        const ssize_t n = write(1, buffer + done, got - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // the reader has gone
          tap->freewheeling.store(false);
          sem_post(&tap->room);
          return;
        }
        done += std::size_t(n);
      }
    }
    if (last) return;
    // Woken by each cycle; the timeout lets a signal end the thread when no cycle comes.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 100 * 1000 * 1000;
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000 * 1000 * 1000;
    }
    sem_timedwait(&tap->ready, &until);
  }
}

int usage() {
  std::fprintf(stderr, "usage: jack_tap record NAME | jack_tap play NAME TARGET\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string role = argv[1];
  const bool recording = role == "record";
  if (!recording && (role != "play" || argc < 4)) return usage();

  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::signal(SIGPIPE, SIG_IGN);
  Tap tap;
  sem_init(&tap.ready, 0, 0);
  sem_init(&tap.room, 0, 0);
  jack_status_t status;
  tap.client = jack_client_open(argv[2], JackNoStartServer, &status);
  if (tap.client == nullptr) {
    std::fprintf(stderr, "jack_tap: no JACK server (status 0x%x)\n", unsigned(status));
    return 1;
  }
  const char* names[2] = {recording ? "in_1" : "out_1", recording ? "in_2" : "out_2"};
  for (int c = 0; c < 2; ++c) {
    tap.ports[c] = jack_port_register(tap.client, names[c], JACK_DEFAULT_AUDIO_TYPE,
                                      recording ? JackPortIsInput : JackPortIsOutput, 0);
    if (tap.ports[c] == nullptr) {
      std::fprintf(stderr, "jack_tap: cannot register port %s\n", names[c]);
      jack_client_close(tap.client);
      return 1;
    }
  }
  std::thread writer;
  if (recording) {
    tap.ring = jack_ringbuffer_create(kRingBytes);
    if (tap.ring == nullptr) {
      std::fprintf(stderr, "jack_tap: no memory for the ring\n");
      jack_client_close(tap.client);
      return 1;
    }
    // Every page of the ring in memory before the first cycle: a page the cycle touches first
    // is a page fault in JACK's thread, and one that stalls a few milliseconds (the machine
    // short of free pages) makes the tap miss cycles the player made. Locked where allowed,
    // touched in any case.
    jack_ringbuffer_mlock(tap.ring);
    std::memset(tap.ring->buf, 0, tap.ring->size);
    jack_set_process_callback(tap.client, record_cycle, &tap);
    jack_set_freewheel_callback(tap.client, on_freewheel, &tap);
  } else {
    jack_set_process_callback(tap.client, play_cycle, &tap);
  }
  if (jack_activate(tap.client) != 0) {
    std::fprintf(stderr, "jack_tap: cannot activate the client\n");
    jack_client_close(tap.client);
    return 1;
  }
  // A server without real-time scheduling leaves its clients' threads ordinary, and on a
  // loaded machine they miss whole cycles: a cycle the tap misses is a gap in its recording
  // that the player never made. Its thread asks for real-time priority where the system
  // grants it, above the program's own threads (10), so that what the tap records is what the
  // server played.
  jack_acquire_real_time_scheduling(jack_client_thread_id(tap.client), kTapPriority);
  if (recording) {
    writer = std::thread(write_out, &tap);
    // The code and data mapped so far kept in memory where allowed, so that the cycle never
    // waits for a page read back from disk. Not MCL_FUTURE: under a small locked-memory limit
    // it would make later allocations fail.
    mlockall(MCL_CURRENT);
  } else {
    for (int c = 0; c < 2; ++c) {
      const std::string to = std::string(argv[3]) + ":in_" + std::to_string(c + 1);
      if (jack_connect(tap.client, jack_port_name(tap.ports[c]), to.c_str()) != 0) {
        std::fprintf(stderr, "jack_tap: cannot connect to %s\n", to.c_str());
        jack_client_close(tap.client);
        return 1;
      }
    }
  }
  while (ending.load() == 0) pause();
  sem_post(&tap.room);  // a cycle waiting for room gives up (ending is set)
  jack_deactivate(tap.client);
  if (writer.joinable()) {
    sem_post(&tap.ready);
    writer.join();
  }
  jack_client_close(tap.client);
  if (tap.ring != nullptr) jack_ringbuffer_free(tap.ring);
  const int steps = tap.step_count.load(std::memory_order_acquire);
  for (int i = 0; i < steps; ++i) {
    std::fprintf(stderr, "jack_tap: out of step at recording frame %llu: %+lld frames\n",
                 static_cast<unsigned long long>(tap.steps[i].frame),
                 static_cast<long long>(tap.steps[i].off));
  }
  const uint64_t dropped = tap.dropped_frames.load();
  if (dropped > 0) {
    std::fprintf(stderr, "jack_tap: %llu frames dropped (standard output read too slowly)\n",
                 static_cast<unsigned long long>(dropped));
  }
  return 0;
}
