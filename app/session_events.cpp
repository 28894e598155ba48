/*
 * Replays session events through the same functions that serve console keys, window keys and MIDI,
 * and turns live MIDI events into session events. Settings arrive one at a time: `set` events
 * gather in the Program, and the `preset` event that follows applies them together and empties the
 * collection. Both directions must agree on which of `a` and `b` holds what.
 */
#include "app/session_events.h"

#include <cstring>

#include "app/controls.h"
#include "app/preset.h"
#include "app/window_events.h"

namespace {

MidiEvent midi_event(MidiEventKind kind, int32_t number, int32_t value) {
  MidiEvent event;
  event.kind = kind;
  event.number = static_cast<uint8_t>(number);
  event.value = static_cast<int16_t>(value);
  return event;
}

}  // namespace

void apply_session_event(Program& p, MidiPlay& midi, const SessionEvent& e) {
  switch (e.kind) {
    case SessionEventKind::key: apply_console_key(p, e.a); break;
    case SessionEventKind::press: press_window_key(p, e.a); break;
    case SessionEventKind::release: release_window_key(p, e.a, e.b, nullptr); break;
    case SessionEventKind::random_note: play_random_note(p, e.b, nullptr); break;
    case SessionEventKind::note_on:
      // A session note carries no velocity, so each one is played at 127.
      apply_midi_event(p, midi, midi_event(MidiEventKind::note_on, e.a, 127), nullptr);
      break;
    case SessionEventKind::note_off:
      apply_midi_event(p, midi, midi_event(MidiEventKind::note_off, e.a, 0), nullptr);
      break;
    case SessionEventKind::bend:
      apply_midi_event(p, midi, midi_event(MidiEventKind::bend, 0, e.b), nullptr);
      break;
    case SessionEventKind::control:
      apply_midi_event(p, midi, midi_event(MidiEventKind::control, e.a, e.b), nullptr);
      break;
    case SessionEventKind::scope: p.scope_cycles = e.a; break;
    case SessionEventKind::set:
      // The index picks both an array element and a bit of the mask, so one out of range is
      // dropped.
      if (e.a >= 0 && e.a < kSessionSettings) {
        p.session_settings[e.a] = e.b;
        p.session_settings_given |= 1u << e.a;
      }
      break;
    case SessionEventKind::preset: {
      // The settings given, over the start values of the rest.
      Preset preset;
      // Each slot points to its field in either `whole` or `real`; the entries not listed start as
      // null, which the loop below relies on to choose the type.
      int32_t* whole[kSessionSettings] = {&preset.note, nullptr, &preset.osc1_type_sel};
      float* real[kSessionSettings] = {nullptr, &preset.osc1_ampl};
      // Three slots per LFO, from slot 3: for i = 1, 6 is the frequency, 7 the amplitude and 8 the
      // type.
      for (int i = 0; i < 4; ++i) {
        real[3 + 3 * i] = &preset.lfo[i].freq;
        real[4 + 3 * i] = &preset.lfo[i].ampl;
        whole[5 + 3 * i] = &preset.lfo[i].type_sel;
      }
      real[15] = &preset.vca_attack;
      real[16] = &preset.vca_decay;
      real[17] = &preset.vca_sustain;
      for (int i = 0; i < kSessionSettings; ++i) {
        if ((p.session_settings_given & (1u << i)) == 0) continue;
        if (whole[i] != nullptr) *whole[i] = p.session_settings[i];
        // The integer holds the float's bits, so they are copied, not converted.
        if (real[i] != nullptr) std::memcpy(real[i], &p.session_settings[i], sizeof(float));
      }
      // Cleared so that the next preset starts from the start values, not from these settings.
      p.session_settings_given = 0;
      apply_preset(p, preset);
      break;
    }
    case SessionEventKind::silence:
    case SessionEventKind::end: break;
  }
}

SessionEvent session_event_of(const MidiEvent& m) {
  SessionEvent e;
  switch (m.kind) {
    case MidiEventKind::note_on: e.kind = SessionEventKind::note_on; e.a = m.number; break;
    case MidiEventKind::note_off: e.kind = SessionEventKind::note_off; e.a = m.number; break;
    // A bend's value goes in `b`, where applying it looks.
    case MidiEventKind::bend: e.kind = SessionEventKind::bend; e.b = m.value; break;
    case MidiEventKind::control:
      e.kind = SessionEventKind::control;
      e.a = m.number;
      e.b = m.value;
      break;
  }
  return e;
}
