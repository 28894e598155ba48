/*
 * Turns queued MIDI events into changes of the voice, the VCA and the oscillator knobs. Once
 * open_midi has stored the input and its play state in the program, take_midi_events drains the
 * queue on the main thread and hands the events to apply_midi_event. Events that report a change
 * are recorded for the session and make a status block due, which is held back when the last one
 * is too recent. The held notes form a stack in MidiPlay whose last entry is the note MIDI is
 * sounding.
 */
#include "app/midi_control.h"

#include <new>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/session_events.h"
#include "app/session_recorder.h"
#include "console/console.h"
#include "midi/midi_input.h"
#include "synth/numbers.h"

namespace {

// Any text other than these two leaves the choice automatic; parse_options has already refused
// other values given on the command line.
MidiSystem midi_system(const Options& options) {
  if (options.midi_api == "alsa") return MidiSystem::alsa;
  if (options.midi_api == "jack") return MidiSystem::jack;
  return MidiSystem::automatic;
}

// MIDI note 69 (A, 440 Hz) is our note 58.
constexpr int32_t kMidiNoteOffset = 11;

// The position of `number` among the held notes, or -1.
int held_at(const MidiPlay& play, uint8_t number) {
  // The first match is enough, because note_on removes an old entry before it appends, so a number
  // is held at most once.
  for (int i = 0; i < play.held_count; ++i) {
    if (play.held[i] == number) return i;
  }
  return -1;
}

// Closes the gap by shifting later notes down one place, which keeps the order oldest to newest.
// `at` must be a valid index, so callers test for -1 first.
void forget_held(MidiPlay& play, int at) {
  for (int i = at; i + 1 < play.held_count; ++i) play.held[i] = play.held[i + 1];
  --play.held_count;
}

void play_note(Program& p, uint8_t number) {
  p.voice.note = int32_t(number) - kMidiNoteOffset;
  p.VCA.trig();
}

void note_on(Program& p, MidiPlay& play, uint8_t number) {
  // Removing the old entry first also bounds the array: with numbers from 0 to 127 and no
  // duplicates, the count cannot pass the 128 places of `held`.
  const int at = held_at(play, number);
  if (at >= 0) forget_held(play, at);  // struck again: it becomes the newest
  play.held[play.held_count++] = number;
  play_note(p, number);
}

void note_off(Program& p, MidiPlay& play, uint8_t number, std::FILE* out) {
  const int at = held_at(play, number);
  if (at < 0) return;
  // Must be worked out before forget_held changes the count. With 60 and 64 held, releasing 60
  // only forgets it, while releasing 64 returns the voice to 60, which is note 49.
  const bool sounding = at == play.held_count - 1;
  forget_held(play, at);
  if (!sounding) return;
  if (play.held_count > 0) {
    p.voice.note = int32_t(play.held[play.held_count - 1]) - kMidiNoteOffset;  // legato
  } else {
    p.VCA.untrig(out);
  }
}

void release_all(Program& p, MidiPlay& play, std::FILE* out) {
  // With no MIDI note held there is nothing to release, so the VCA is left alone and no second
  // "UNTRIG" is printed.
  if (play.held_count == 0) return;
  play.held_count = 0;
  p.VCA.untrig(out);
}

// value * step, in double, stored as float: 0 to 127 steps of a key.
float steps(int value, double step) { return to_float(double(value) * step); }

// A waveform from a controller: 1 to 5 over 0 to 127, in five equal parts; the type key's
// selector follows, so the key goes on from there.
void set_waveform(Oscillator& osc, int32_t& selector, int value) {
  // Integer division makes the steps: 25 gives 125 / 128 = 0, so type 1; 26 gives 130 / 128 = 1,
  // so type 2; 127 gives 4, so type 5.
  const int32_t type = 1 + value * 5 / 128;
  selector = type;
  osc.type = type;
}

// False means the controller drives nothing here, and the caller then neither records the event
// nor prints a status block for it. The channel mode messages are answered before the map is
// searched.
bool apply_controller(Program& p, MidiPlay& play, uint8_t number, int value, std::FILE* out) {
  Voice& v = p.voice;
  switch (number) {
    case kAllSoundOff:
    case kAllNotesOff:
      release_all(p, play, out);
      return true;
    case kResetAllControllers:
      v.bend = 0;
      return true;
    default: break;
  }
  const MidiController* found = nullptr;
  for (const MidiController& c : kMidiControllers) {
    if (c.number == number) found = &c;
  }
  if (found == nullptr) return false;
  switch (found->knob) {
    case MidiKnob::osc1_ampl: v.OSC1.ampl = steps(value, 0.01); break;  // 0 to 1.27
    case MidiKnob::osc1_type: set_waveform(v.OSC1, p.osc1_type_sel, value); break;
    // The integer division comes first, so four neighbouring values share one 0.5 Hz step: 4 to 7
    // all give 0.5 Hz.
    case MidiKnob::lfo1_freq: v.LFO1.freq = steps(value / 4, 0.5); break;  // 0 to 15.5 Hz
    case MidiKnob::lfo1_ampl: v.LFO1.ampl = steps(value, 0.01); break;
    case MidiKnob::lfo1_type: set_waveform(v.LFO1, p.lfo1_type_sel, value); break;
    case MidiKnob::lfo2_freq: v.LFO2.freq = steps(value, 0.1); break;  // 0 to 12.7 Hz
    case MidiKnob::lfo2_ampl: v.LFO2.ampl = steps(value, 0.01); break;
    case MidiKnob::lfo2_type: set_waveform(v.LFO2, p.lfo2_type_sel, value); break;
    case MidiKnob::lfo3_freq: v.LFO3.freq = steps(value, 1.0); break;  // 0 to 127 Hz
    case MidiKnob::lfo3_ampl: v.LFO3.ampl = steps(value, 0.01); break;
    case MidiKnob::lfo3_type: set_waveform(v.LFO3, p.lfo3_type_sel, value); break;
    case MidiKnob::lfo4_freq: v.LFO4.freq = steps(value, 1.0); break;
    case MidiKnob::lfo4_ampl: v.LFO4.ampl = steps(value, 0.01); break;
    case MidiKnob::lfo4_type: set_waveform(v.LFO4, p.lfo4_type_sel, value); break;
    // The VCA's keys step by 100 from 10 and 400 and by 0.1 from 0.
    case MidiKnob::vca_attack: p.VCA.attack = to_float(10.0 + double(value) * 100.0); break;
    case MidiKnob::vca_decay: p.VCA.decay = steps(value, 100.0); break;  // 400 at 4
    // Eleven equal parts give 0 to 10 tenths: 127 * 11 / 128 is 10, so the top of the controller
    // reaches exactly 1.
    case MidiKnob::vca_sustain: p.VCA.sustain = steps(value * 11 / 128, 0.1); break;  // 0 to 1
  }
  snap_to_zero(v);
  return true;
}

}  // namespace

bool apply_midi_event(Program& p, MidiPlay& play, const MidiEvent& e, std::FILE* out) {
  switch (e.kind) {
    case MidiEventKind::note_on: note_on(p, play, e.number); return true;
    case MidiEventKind::note_off: note_off(p, play, e.number, out); return true;
    case MidiEventKind::bend: p.voice.bend = e.value; return true;
    case MidiEventKind::control: return apply_controller(p, play, e.number, e.value, out);
  }
  return false;
}

bool take_midi_events(Program& p, MidiPlay& play, MidiInput& input, std::FILE* out,
                      std::FILE* err, int* wait_ms) {
  using Clock = std::chrono::steady_clock;
  input.take_wake();
  bool took = false;
  MidiEvent event;
  while (input.events().pop(&event)) {
    took = true;
    // An event that changed nothing is still counted as taken, but leaves no trace in the session.
    if (!apply_midi_event(p, play, event, out)) continue;
    play.status_due = true;
    record_session_event(p, session_event_of(event));
  }
  *wait_ms = -1;
  if (!play.status_due) return took;
  const Clock::time_point now = Clock::now();
  const Clock::time_point next = play.last_status + kMidiStatusInterval;
  // The remainder is rounded up, so the caller's wait does not end just before the block is due:
  // 69.6 ms left becomes 70. status_due stays set, so a later call prints the block even if no new
  // event comes.
  if (now < next) {
    *wait_ms = int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    return took;
  }
  play.status_due = false;
  play.last_status = now;
  print_status(p, out);
  const uint64_t dropped = input.events().dropped();
  // The queue's count is a running total, so it is compared with the total last told, and the line
  // appears only when it has grown.
  if (dropped > play.dropped_told) {
    std::fprintf(err, "scopesynth: %llu MIDI events dropped: they came faster than they could be played\n",
                 static_cast<unsigned long long>(dropped));
    play.dropped_told = dropped;
  }
  return took;
}

void open_midi(Program& p, const Options& options) {
  MidiSettings settings;
  settings.source_filter = options.midi_source;
  settings.api = midi_system(options);
  // The option counts channels from 1 to 16, the settings from 0 to 15.
  settings.channel = options.midi_channel - 1;
  // Kept for the rest of the run once open, as the program's other objects are.
  auto* input = new (std::nothrow) MidiInput(console_wake_main_thread);
  auto* play = new (std::nothrow) MidiPlay;
  std::string error = "no MIDI input: no memory for it";
  if (input == nullptr || play == nullptr || !input->open(settings, &error)) {
    std::fprintf(stderr, "scopesynth: %s; playing on without MIDI\n", error.c_str());
    delete input;
    delete play;
    return;
  }
  if (!input->notice().empty()) std::fprintf(stderr, "scopesynth: %s\n", input->notice().c_str());
  // Both pointers are set together, and only after a successful open: the main loop tests `midi`
  // alone before it dereferences the two.
  p.midi_play = play;
  p.midi = input;
}

void close_midi(Program& p) {
  if (p.midi != nullptr) p.midi->close();
}

int list_midi(const Options& options) {
  std::vector<std::string> sources;
  std::string error;
  if (!list_midi_sources(midi_system(options), &sources, &error)) {
    std::fprintf(stderr, "scopesynth: %s\n", error.c_str());
    return 1;
  }
  // Told on standard error, so standard output carries source names only; an empty list still
  // exits with 0.
  if (sources.empty()) std::fprintf(stderr, "scopesynth: no MIDI source\n");
  for (const std::string& source : sources) std::printf("%s\n", source.c_str());
  return 0;
}
