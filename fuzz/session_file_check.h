// The checks of the session file's fuzz target, shared with the test that replays its seeds:
// any bytes read as a session file.
//
// Checked on every input, besides the sanitizers' own findings:
// - a refused file gets one line that starts "NAME:LINE: ", LINE within the file's lines;
// - a read file's events are in range, the sound's frames never going back, `end` last; its
//   header and events written out again read back as the same session;
// - its first block replays (the events due in it applied as the live program applies them),
//   and a picture comes out.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/session_replay.h"
#include "session/session_file.h"

namespace session_file_check {

inline bool same(const SessionEvent& x, const SessionEvent& y) {
  return x.frame == y.frame && x.kind == y.kind && x.a == y.a && x.b == y.b;
}

inline std::string check_events(const Session& s) {
  int64_t last = 0;
  for (size_t i = 0; i < s.events.size(); ++i) {
    const SessionEvent& e = s.events[i];
    if (e.frame < 0 || e.frame > kLargestSessionFrame) return "a frame out of range";
    if (e.kind == SessionEventKind::end && i + 1 != s.events.size()) return "'end' not last";
    if (e.kind == SessionEventKind::silence) continue;
    if (e.frame < last) return "a frame goes back";
    last = e.frame;
  }
  return "";
}

inline std::string run(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Session session;
  std::string error;
  if (!parse_session(text, "fuzz", &session, &error)) {
    if (error.compare(0, 5, "fuzz:") != 0) return "a refusal without the file's name: " + error;
    const long line = std::strtol(error.c_str() + 5, nullptr, 10);
    long lines = 1;
    for (char c : text) lines += c == '\n';
    if (line < 1 || line > lines) return "a refusal at a line the file lacks: " + error;
    if (error.find('\n') != std::string::npos) return "a refusal of more than one line";
    return "";
  }
  const std::string events = check_events(session);
  if (!events.empty()) return events;

  std::string again = format_session_header(session.header);
  for (const SessionEvent& e : session.events) {
    char line[kSessionLineBytes];
    const size_t bytes = format_session_event(e, line, sizeof line);
    if (bytes == 0) return "an event that does not fit its line";
    again.append(line, bytes);
  }
  Session reread;
  if (!parse_session(again, "again", &reread, &error)) return "written out, it is refused: " + error;
  if (reread.events.size() != session.events.size()) return "written out, its events differ";
  for (size_t i = 0; i < session.events.size(); ++i) {
    if (!same(reread.events[i], session.events[i])) return "written out, an event differs";
  }
  if (reread.header.sub_block_frames != session.header.sub_block_frames) {
    return "written out, its mode differs";
  }

  bool pictured = false;
  const bool rendered = render_session(session, 8192, true, [&](int64_t, const int16_t*, const SDL_Surface* picture) {
    pictured = picture != nullptr;
    return true;
  });
  if (!rendered || !pictured) return "its first block did not replay";
  return "";
}

}  // namespace session_file_check
