// Checks a recording of the program's sound against the engine's own render.
//
// The recording is raw 16-bit signed little-endian stereo at 44100 Hz, as a sound server's
// monitor gives it: silence, then the program's frames, then silence. The knobs stay at their
// start values; only `note` changes, at moments the recording does not tell, through a list of
// notes known in order (the first note of a run, the random notes of key releases, console
// note keys). A note may be passed over when a later one follows it within a frame.
//
// The check renders the voice frame by frame alongside the recording. The note that a frame's
// note step reads is heard from the next frame on, so each frame splits every hypothesis into
// "the same note" and "one of the next few notes", and the next frame keeps only those whose
// sample equals the recording's, bit for bit. A run of silent frames that no hypothesis
// explains is a dropout: the server played silence because the program's sound was not there
// in time. After it the check finds its place again, allowing frames that the dropout lost.
//
// Usage: recording_check RECORDING NOTE... [--ahead N] [--max-lost FRAMES]
// --ahead N: a note step may read any of the N notes after the one read last (8 by default);
// a list longer than N notes reaches past it only step by step.
// Prints, one per line:
//   start FRAME LOST             the recording frame where the program's sound begins, and
//                                how many of its first frames the device did not play
//   note FRAME NOTE              the first recording frame rendered at NOTE's frequency
//   dropout FRAME FRAMES LOST    FRAMES silent frames inserted at FRAME, LOST frames missing
//                                (FRAMES 0: frames skipped with no silence in their place)
//   lost FRAME                   from FRAME on nothing could be matched any more
//   end FRAME MATCHED            where the program's sound ends; the frames matched
// Exit status 0 when every frame from the start to the end is the engine's render (with any
// dropouts reported), 1 when the recording has frames that are not, 2 on a usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "synth/stream_format.h"
#include "synth/voice.h"

namespace {

struct Frame {
  int16_t left, right;
  bool operator==(const Frame& o) const { return left == o.left && right == o.right; }
  bool silent() const { return left == 0 && right == 0; }
};

void copy_oscillator(const Oscillator& from, Oscillator& to) {
  to.out = float(from.out);
  to.time = float(from.time);
  to.phase = float(from.phase);
  to.ampl = float(from.ampl);
  to.freq = float(from.freq);
  to.aphase = float(from.aphase);
  to.aampl = float(from.aampl);
  to.afreq = float(from.afreq);
  to.type = int32_t(from.type);
}

// The notes a hypothesis moved to, newest first, shared between hypotheses.
struct Change {
  std::size_t frame;       // the first recording frame rendered at the note's frequency
  std::size_t note_index;
  std::shared_ptr<const Change> before;
};

// One way the recording may have come about so far.
struct Hypothesis {
  Voice voice;
  std::size_t next_note = 0;  // index of the note the next note step reads
  std::shared_ptr<const Change> changes;

  std::unique_ptr<Hypothesis> clone() const {
    auto h = std::make_unique<Hypothesis>();
    const Oscillator* from[] = {&voice.OSC1, &voice.LFO1, &voice.LFO2,
                                &voice.LFO3, &voice.LFO4, &voice.OSC2};
    Oscillator* to[] = {&h->voice.OSC1, &h->voice.LFO1, &h->voice.LFO2,
                        &h->voice.LFO3, &h->voice.LFO4, &h->voice.OSC2};
    for (int i = 0; i < 6; ++i) copy_oscillator(*from[i], *to[i]);
    h->voice.note = int32_t(voice.note);
    h->voice.cached_note = voice.cached_note;
    h->voice.cached_note_freq = voice.cached_note_freq;
    h->voice.note_cached = voice.note_cached;
    h->next_note = next_note;
    h->changes = changes;
    return h;
  }

  // Renders one frame, the note step reading notes[next_note].
  Frame step(const std::vector<int32_t>& notes) {
    voice.note = notes[next_note];
    unsigned char bytes[4];
    render_frames(voice, bytes, 4);
    return Frame{int16_t(uint16_t(bytes[0] | (bytes[1] << 8))),
                 int16_t(uint16_t(bytes[2] | (bytes[3] << 8)))};
  }

  // As if the note step just done had read notes[index] instead: only OSC1's frequency
  // knob differs, and the next frame hears it.
  void reread_note(const std::vector<int32_t>& notes, std::size_t index, std::size_t frame) {
    next_note = index;
    voice.note = notes[index];
    voice.OSC1.freq = note_frequency(notes[index]);
    voice.note_cached = false;
    changes = std::make_shared<const Change>(Change{frame + 1, index, changes});
  }

  bool same_state(const Hypothesis& o) const {
    return next_note == o.next_note && float(voice.OSC1.time) == float(o.voice.OSC1.time) &&
           float(voice.OSC1.freq) == float(o.voice.OSC1.freq) &&
           float(voice.OSC2.time) == float(o.voice.OSC2.time);
  }
};

using Beam = std::vector<std::unique_ptr<Hypothesis>>;

// How many different notes the list holds: once a scan ahead has tried that many, every note
// it could still find sounds like one it tried, nearer. This keeps a long reach (--ahead)
// cheap: a list of random notes holds all its values within a few dozen entries.
std::size_t distinct_notes = 0;

constexpr std::size_t kBeamLimit = 4096;

// The distinct notes that hypothesis `h` may read next: its own, then the next `ahead` ones.
// Of several with the same value only the nearest is taken: they sound the same, and the
// nearest leaves the most of the list within reach.
std::vector<std::size_t> next_note_choices(const Hypothesis& h, const std::vector<int32_t>& notes,
                                           std::size_t ahead) {
  std::vector<std::size_t> choices;
  std::vector<int32_t> tried;
  for (std::size_t skip = 0; skip <= ahead && h.next_note + skip < notes.size() &&
                             tried.size() < distinct_notes;
       ++skip) {
    const int32_t note = notes[h.next_note + skip];
    bool seen = false;
    for (int32_t t : tried) seen = seen || t == note;
    if (seen) continue;
    tried.push_back(note);
    choices.push_back(h.next_note + skip);
  }
  return choices;
}

// After `h` rendered recording frame `at` correctly: `h` itself (its note step read the same
// note) and its children whose note step read one of the next `ahead` notes instead, heard from
// the next frame on.
void branch(std::unique_ptr<Hypothesis> h, const std::vector<int32_t>& notes, std::size_t ahead,
            std::size_t at, Beam& into) {
  auto keep = [&](std::unique_ptr<Hypothesis> k) {
    for (const auto& kept : into) {
      if (kept->same_state(*k)) return;
    }
    if (into.size() < kBeamLimit) into.push_back(std::move(k));
  };
  Beam children;
  const std::vector<std::size_t> choices = next_note_choices(*h, notes, ahead);
  for (std::size_t i = 1; i < choices.size(); ++i) {  // the first is h's own note
    children.push_back(h->clone());
    children.back()->reread_note(notes, choices[i], at);
  }
  keep(std::move(h));
  for (auto& child : children) keep(std::move(child));
}

// Advances every hypothesis over recording frame `at`, which it must render as `want`. The
// frame's sample does not depend on the note its own step reads, so each match branches.
// With `failed`, the hypotheses that did not render it go there, stepped over it.
Beam advance(Beam& beam, const std::vector<int32_t>& notes, std::size_t ahead, std::size_t at,
             const Frame& want, Beam* failed = nullptr) {
  Beam next;
  for (auto& h : beam) {
    if (h->step(notes) == want) {
      branch(std::move(h), notes, ahead, at, next);
    } else if (failed != nullptr) {
      failed->push_back(std::move(h));
    }
  }
  return next;
}

// Where the render goes on at recording frame `resume`, after silence or at the start: each
// hypothesis, with the note it reads or one of the next `ahead`, is walked on over up to two
// blocks of frames lost (a device that restarts after an underrun drops what it held), and
// kept where the recording's next frames match it. The first that matches kConfirm frames wins.
// Where none does, a note change among the lost frames is looked for too.
struct Resumed {
  Beam beam;
  std::size_t lost = 0;  // frames of the render that the recording does not have
  std::size_t at = 0;    // the recording frame after the confirmed ones
};

// The most frames a dropout may lose (--max-lost): two blocks unless told otherwise, as when
// the sound output was lost for a while and came back.
std::size_t max_lost = 2 * 8192;

Resumed resume_after(const Beam& from, const std::vector<int32_t>& notes, std::size_t ahead,
                     const std::vector<Frame>& rec, std::size_t resume, std::size_t end,
                     bool at_start) {
  const std::size_t kMaxLost = max_lost;
  constexpr std::size_t kConfirm = 256;
  constexpr std::size_t kMinConfirm = 32;  // where frames are skipped again before kConfirm
  constexpr std::size_t kLimit = std::size_t(1) << 18;
  std::vector<Resumed> trials;
  // Walks `walker` on over the lost frames (from `lost` on), keeping each place where its next
  // frame is the recording's.
  const auto walk = [&](std::unique_ptr<Hypothesis> walker, std::size_t lost,
                        std::size_t most_lost) {
    for (; lost <= most_lost && trials.size() < kLimit; ++lost) {
      if (walker->step(notes) == rec[resume]) {
        Resumed r;
        branch(walker->clone(), notes, ahead, resume, r.beam);
        r.lost = lost;
        trials.push_back(std::move(r));
      }
    }
  };
  // Keeps the trials whose next kConfirm frames match as well (or all frames up to a silence
  // that none explains: the next dropout); the first of them, if any.
  const auto confirmed = [&]() {
    std::size_t at = resume + 1;
    while (!trials.empty() && at < end && at < resume + kConfirm) {
      if (rec[at].silent()) {
        Resumed before_silence;
        for (const auto& h : trials.front().beam) before_silence.beam.push_back(h->clone());
        before_silence.lost = trials.front().lost;
        before_silence.at = at;
        bool any = false;
        for (auto& r : trials) {
          Beam copy;
          for (const auto& h : r.beam) copy.push_back(h->clone());
          any = any || !advance(copy, notes, ahead, at, rec[at]).empty();
        }
        if (!any) return before_silence;
      }
      std::vector<Resumed> kept;
      Resumed skipped;  // the first trial, stepped over a frame of sound that none renders
      for (auto& r : trials) {
        Beam failed;
        Beam b = advance(r.beam, notes, ahead, at, rec[at], &failed);
        if (!b.empty()) {
          r.beam = std::move(b);
          kept.push_back(std::move(r));
        } else if (skipped.beam.empty()) {
          skipped.beam = std::move(failed);
          skipped.lost = r.lost;
        }
      }
      if (kept.empty() && !rec[at].silent() && at >= resume + kMinConfirm) {
        // Frames skipped again soon after the gap: confirmed so far, and the main loop finds
        // the next gap from the frame after.
        skipped.at = at + 1;
        return skipped;
      }
      trials = std::move(kept);
      ++at;
    }
    if (trials.empty()) return Resumed{};
    Resumed best = std::move(trials.front());
    best.at = at;
    return best;
  };
  // Each next note, read from the first lost frame on.
  for (const auto& h : from) {
    for (std::size_t index : next_note_choices(*h, notes, ahead)) {
      auto walker = h->clone();
      walker->next_note = index;
      walk(std::move(walker), 0, kMaxLost);
    }
  }
  Resumed found = confirmed();
  if (!found.beam.empty()) return found;
  // Otherwise the note changed among the lost frames: anywhere among the first kShortLoss, or,
  // at the start (where the first note of the run comes among up to two blocks lost), near a
  // block's start, where the render of a whole block picks up a change. Costly, so only where
  // no render goes on otherwise, and after the start only for losses up to 2 x kShortLoss.
  constexpr std::size_t kShortLoss = 1024;
  constexpr std::size_t kBlockFrames = 8192;
  constexpr std::size_t kNearBlock = 64;
  const auto change_point = [&](std::size_t c) {
    if (c <= kShortLoss) return true;
    if (!at_start) return false;
    const std::size_t off = c % kBlockFrames;
    return off <= kNearBlock || off >= kBlockFrames - kNearBlock;
  };
  {
    for (const auto& h : from) {
      const std::vector<std::size_t> choices = next_note_choices(*h, notes, ahead);
      auto before = h->clone();
      for (std::size_t c = 0; c <= kMaxLost && trials.size() < kLimit; ++c) {
        if (change_point(c)) {
          for (std::size_t i = 1; i < choices.size(); ++i) {
            auto walker = before->clone();
            walker->next_note = choices[i];
            walk(std::move(walker), c, at_start ? kMaxLost : 2 * kShortLoss);
          }
        }
        before->step(notes);
      }
    }
  }
  return confirmed();
}

std::vector<Frame> read_recording(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Frame> frames(bytes.size() / kBytesPerFrame);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + kBytesPerFrame * i;
    frames[i] = Frame{int16_t(uint16_t(p[0] | (p[1] << 8))), int16_t(uint16_t(p[2] | (p[3] << 8)))};
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> notes;
  std::size_t ahead = 8;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ahead") == 0 && i + 1 < argc) {
      ahead = std::size_t(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--max-lost") == 0 && i + 1 < argc) {
      max_lost = std::size_t(std::atol(argv[++i]));
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      notes.push_back(int32_t(std::atoi(argv[i])));
    }
  }
  if (path == nullptr || notes.empty()) {
    std::fprintf(stderr, "usage: recording_check RECORDING NOTE... [--ahead N] "
                         "[--max-lost FRAMES]\n");
    return 2;
  }
  distinct_notes = std::set<int32_t>(notes.begin(), notes.end()).size();
  const std::vector<Frame> rec = read_recording(path);

  // The program's sound ends where the last sound frame is.
  std::size_t end = rec.size();
  while (end > 0 && rec[end - 1].silent()) --end;
  std::size_t at = 0;
  while (at < end && rec[at].silent()) ++at;
  if (at == end) {
    std::printf("end 0 0\n");
    std::fprintf(stderr, "recording_check: the recording is silent\n");
    return 1;
  }
  // The device may have dropped the first frames of the stream: find where the recording
  // begins in the render.
  Beam beam;
  beam.push_back(std::make_unique<Hypothesis>());
  Resumed first = resume_after(beam, notes, ahead, rec, at, end, true);
  if (first.beam.empty()) {
    std::printf("lost %zu\n", at);
    std::fprintf(stderr, "recording_check: the recording's first sound (frame %zu) is no "
                 "render of the notes\n", at);
    return 1;
  }
  std::printf("start %zu %zu\n", at, first.lost);
  std::size_t matched = first.at - at;
  beam = std::move(first.beam);
  at = first.at;
  bool lost = false;
  while (at < end) {
    // A silent frame may be the start of a dropout: keep the hypotheses as they were before
    // it, since advance() steps even those it drops.
    Beam before;
    if (rec[at].silent()) {
      for (const auto& h : beam) before.push_back(h->clone());
    }
    Beam failed;
    Beam next = advance(beam, notes, ahead, at, rec[at], &failed);
    if (!next.empty()) {
      beam = std::move(next);
      ++matched;
      ++at;
      continue;
    }
    if (!rec[at].silent()) {
      // Sound that no hypothesis explains: frames skipped with no silence in their place (a
      // server or a recorder that missed a cycle), if the render goes on from here after some
      // frames lost (the hypotheses have rendered one of them already); else no render of
      // the notes at all.
      Resumed r = resume_after(failed, notes, ahead, rec, at, end, false);
      if (r.beam.empty()) {
        beam = std::move(failed);  // the notes heard up to here
        std::printf("lost %zu\n", at);
        std::fprintf(stderr, "recording_check: frame %zu (%d, %d) is no render of the notes\n",
                     at, rec[at].left, rec[at].right);
        lost = true;
        break;
      }
      std::printf("dropout %zu 0 %zu\n", at, r.lost + 1);
      matched += r.at - at;
      beam = std::move(r.beam);
      at = r.at;
      continue;
    }
    // Silence that no hypothesis explains: a dropout.
    std::size_t gap = 0;
    while (at + gap < end && rec[at + gap].silent()) ++gap;
    const std::size_t resume = at + gap;
    Resumed r = resume_after(before, notes, ahead, rec, resume, end, false);
    if (r.beam.empty()) {
      beam = std::move(before);  // the notes heard up to the silence: advance() took beam's
      std::printf("dropout %zu %zu ?\nlost %zu\n", at, gap, resume);
      std::fprintf(stderr, "recording_check: no render goes on after the dropout at frame %zu\n",
                   at);
      lost = true;
      break;
    }
    std::printf("dropout %zu %zu %zu\n", at, gap, r.lost);
    matched += r.at - resume;
    beam = std::move(r.beam);
    at = r.at;
  }

  std::vector<const Change*> changes;
  for (const Change* c = beam.empty() ? nullptr : beam.front()->changes.get(); c != nullptr;
       c = c->before.get()) {
    changes.push_back(c);
  }
  for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
    std::printf("note %zu %d\n", (*c)->frame, int(notes[(*c)->note_index]));
  }
  std::printf("end %zu %zu\n", end, matched);
  return lost ? 1 : 0;
}
