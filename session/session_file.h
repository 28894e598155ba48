// The session file: what was played, as text a person can read and edit.
//
// A header names the format and its version, then says which program wrote it and how it
// played; then one event a line, each with the frame from which it took effect:
//
//   scopesynth-session 1
//   program 0.1.0
//   rate 44100
//   block 8192
//   mode plain                  (or: mode low-latency 256, the sub-block in frames)
//   output 6 ALSA               (the output type's code and name; optional)
//   driver 0 default            (the driver's index and name; optional)
//   0 random 54                 the first note, drawn by the start-up event
//   16384 key 101               a console key, its byte (101 is 'e')
//   24576 press 122             a window key pressed, its SDL key symbol (122 is Z)
//   32768 release 122 60        ... released, with the random note the release drew
//   40960 note-on 60            MIDI as applied: note-on, note-off (0-127),
//   40960 bend -100             bend (-8192 to 8191), control NUMBER VALUE (0-127 each)
//   12000 silence 2048          the device got silence for 2048 frames from frame 12000
//                               (read and skipped by a replay)
//   16384 scope 4               the window's view: 0 the block view, 1 to 16 cycles
//   20480 set lfo1_freq 0.5     a setting of a preset loaded (all of its settings, each a
//   20480 preset                line), then the preset applied as a whole
//   49152 end                   the end of what was played
//
// Frames count from the stream's first frame. The events that change the sound come in the
// order they took effect, their frames never going back; `silence` lines are told by the
// device, which plays behind the render, so their frames only never go back among themselves.
// `end`, when there, is the last event. Blank lines and lines starting with '#' are skipped.
// Pure: no engine, no device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kSessionFormatName = "scopesynth-session";
constexpr int kSessionFormatVersion = 1;

enum class SessionEventKind : uint8_t {
  key,          // a: the console byte, 0 to 255
  press,        // a: the window key's SDL symbol
  release,      // a: the symbol; b: the random note the release drew (53 to 62)
  random_note,  // b: the note drawn for the start-up event (53 to 62)
  note_on,      // a: the MIDI note, 0 to 127
  note_off,     // a: the MIDI note
  bend,         // b: -8192 to 8191
  control,      // a: the controller, b: its value, 0 to 127 each
  silence,      // b: frames of silence the device got from `frame` on
  scope,        // a: the scope's view, 0 the block view, 1 to 16 the cycles shown
  set,          // a: a preset's setting (kSessionSettingNames), b: its value (a float's bits)
  preset,       // the settings set since the last preset, applied as a preset is
  end,          // the end of what was played
};

// The settings of a preset, as a `set` line names them (those of the preset file); the note
// and the waveform choices are whole numbers, the rest floats.
constexpr int kSessionSettings = 18;
extern const char* const kSessionSettingNames[kSessionSettings];
bool session_setting_is_whole(int index);

struct SessionEvent {
  int64_t frame = 0;
  SessionEventKind kind = SessionEventKind::key;
  int32_t a = 0;
  int32_t b = 0;
};

struct SessionHeader {
  int version = kSessionFormatVersion;
  std::string program_version;
  int32_t rate_hz = 0;
  int32_t block_frames = 0;
  int32_t sub_block_frames = 0;  // 0: the plain mode
  int32_t output = -1;           // -1: not told
  std::string output_name;
  int32_t driver = -1;
  std::string driver_name;
};

struct Session {
  SessionHeader header;
  std::vector<SessionEvent> events;  // in file order; `end`, when there, is the last
};

// The largest frame a session may name: about 6,500 years at 44.1 kHz, and exact in a double.
constexpr int64_t kLargestSessionFrame = int64_t(1) << 53;

// Reads a session from `text`. False with `*error` set to one line, "NAME:LINE: what is wrong"
// (NAME as given), at the first fault: a header or event that does not read, an unknown
// event, a frame that goes back, a cut-short last line, a version newer than this program's,
// a rate or block this program does not play at.
bool parse_session(const std::string& text, const std::string& name, Session* session,
                   std::string* error);

// The same for a file; a file that cannot be read is "PATH: why".
bool read_session_file(const char* path, Session* session, std::string* error);

// The header's lines, each ending in '\n'.
std::string format_session_header(const SessionHeader& header);

// One event's line, ending in '\n', into `buffer`, without allocating; its length, or 0 when
// `size` is too small. 64 bytes always suffice.
size_t format_session_event(const SessionEvent& event, char* buffer, size_t size);
constexpr size_t kSessionLineBytes = 64;
