#include "app/session_events.h"

#include "app/controls.h"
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
    case SessionEventKind::silence:
    case SessionEventKind::end: break;
  }
}

SessionEvent session_event_of(const MidiEvent& m) {
  SessionEvent e;
  switch (m.kind) {
    case MidiEventKind::note_on: e.kind = SessionEventKind::note_on; e.a = m.number; break;
    case MidiEventKind::note_off: e.kind = SessionEventKind::note_off; e.a = m.number; break;
    case MidiEventKind::bend: e.kind = SessionEventKind::bend; e.b = m.value; break;
    case MidiEventKind::control:
      e.kind = SessionEventKind::control;
      e.a = m.number;
      e.b = m.value;
      break;
  }
  return e;
}
