/*
 * Turns the text form of a session into a Session and back. Reading goes line by line through one
 * Reader, which moves from the format line to the header lines to the events and stops at the
 * first fault, leaving its message in the caller's string. Writing keeps no state: one function
 * returns the header's lines, another formats a single event into a buffer the caller owns. Both
 * directions share the table of event words and the list of setting names, so a change to either
 * alters what is read and what is written alike. Writing does not repeat the range checks of
 * reading.
 */
#include "session/session_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The messages in take_header() spell 44100, 8192 and 32 out as text, so a change to these needs
// one there too.
constexpr int32_t kRateHz = 44100;
constexpr int32_t kBlockFrames = 8192;
constexpr int32_t kSmallestSubBlock = 32;
// A longer line is no line of ours: said at once rather than read on.
constexpr size_t kLongestLine = 1000;

// `arguments` counts the words after the frame and the kind. take_event() demands exactly that
// many, which lets take_arguments() index the words without checking again.
struct EventName {
  const char* word;
  SessionEventKind kind;
  int arguments;
};
// Reading and writing both look kinds up here. A kind without a row would be written as '?', which
// the reader refuses as unknown.
constexpr EventName kEventNames[] = {
    {"key", SessionEventKind::key, 1},          {"press", SessionEventKind::press, 1},
    {"release", SessionEventKind::release, 2},  {"random", SessionEventKind::random_note, 1},
    {"note-on", SessionEventKind::note_on, 1},  {"note-off", SessionEventKind::note_off, 1},
    {"bend", SessionEventKind::bend, 1},        {"control", SessionEventKind::control, 2},
    {"silence", SessionEventKind::silence, 1},  {"scope", SessionEventKind::scope, 1},
    {"set", SessionEventKind::set, 2},          {"preset", SessionEventKind::preset, 0},
    {"end", SessionEventKind::end, 0},
};

}  // namespace

// A setting's position is what SessionEvent::a holds for a `set` event, and
// session_setting_is_whole() works on positions too, so inserting or moving a name affects both.
const char* const kSessionSettingNames[kSessionSettings] = {
    "note",      "osc1_ampl", "osc1_type", "lfo1_freq",  "lfo1_ampl",  "lfo1_type",
    "lfo2_freq", "lfo2_ampl", "lfo2_type", "lfo3_freq",  "lfo3_ampl",  "lfo3_type",
    "lfo4_freq", "lfo4_ampl", "lfo4_type", "vca_attack", "vca_decay",  "vca_sustain"};

// Index 0 is the note; 2, 5, 8, 11 and 14 are the `_type` names, each the last of its group of
// three. The bound at 14 matters: vca_sustain has index 17, and 17 % 3 is 2 as well, yet its value
// is a float.
bool session_setting_is_whole(int index) { return index == 0 || (index >= 2 && index <= 14 && index % 3 == 2); }

namespace {

const char* word_of(SessionEventKind kind) {
  for (const EventName& name : kEventNames) {
    if (name.kind == kind) return name.word;
  }
  return "?";
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The line's words, split at runs of spaces and tabs.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    // Blanks at the end of the line leave `i` equal to `start`, so no empty word is added and
    // callers may look at a word's first character.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal integer in `low`..`high`: an optional '-' (only where `low` is negative) and
// digits, nothing else.
bool read_number(const std::string& word, int64_t low, int64_t high, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (low < 0 && i < word.size() && word[i] == '-') {
    negative = true;
    ++i;
  }
  // A word with no digits left, empty or a lone '-', is refused here. Leading zeros count toward
  // the 18.
  if (i == word.size() || word.size() - i > 18) return false;  // 18 digits stay inside int64
  int64_t magnitude = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    magnitude = magnitude * 10 + (word[i] - '0');
  }
  const int64_t v = negative ? -magnitude : magnitude;
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

// What the rest of the line says after the first `skip` words, as written (a name with spaces).
std::string rest_after(const std::string& line, int skip) {
  // With `skip` 2, "output 6 My  Card " gives "My  Card": the spaces inside stay, those around it
  // go. When no word is left the result is empty.
  size_t i = 0;
  for (int w = 0; w < skip; ++w) {
    while (i < line.size() && is_space(line[i])) ++i;
    while (i < line.size() && !is_space(line[i])) ++i;
  }
  while (i < line.size() && is_space(line[i])) ++i;
  size_t end = line.size();
  while (end > i && is_space(line[end - 1])) --end;
  return line.substr(i, end - i);
}

// One parse of one text. It borrows the name, the session and the error string, which must outlive
// the call to read(). read() does not reset the flags and last frames below, so each text needs a
// Reader of its own.
class Reader {
 public:
  Reader(const std::string& name, Session* session, std::string* error)
      : name_(name), session_(session), error_(error) {}

  // The session is cleared first and then filled as lines are accepted, so after a false it may
  // still hold what came before the fault.
  bool read(const std::string& text) {
    *session_ = Session();
    if (text.empty()) return fail(1, "empty: no session header");
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
      ++number;
      const size_t newline = text.find('\n', at);
      // A cut line can still look right: "40960 note-on 60" cut to "40960 note-on 6" would read as
      // another note. The missing newline is what gives it away.
      if (newline == std::string::npos) {
        return fail(number, "the last line is cut short (no end of line): the file is truncated");
      }
      std::string line = text.substr(at, newline - at);
      at = newline + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();  // written on Windows
      if (line.size() > kLongestLine) return fail(number, "line too long");
      if (line.find('\0') != std::string::npos) return fail(number, "a NUL byte in the line");
      if (!take_line(number, line)) return false;
    }
    if (!format_seen_) return fail(number, "no session header");
    // Without an event, take_line() never gets to check that the header is complete, so it is done
    // here, and the message names the last line.
    if (!in_events_) return finish_header(number);
    return true;
  }

 private:
  // Returns false so that a caller can report and give up in one statement. Callers pass that
  // false straight up, which keeps the first message from being overwritten.
  bool fail(int line, const std::string& what) {
    *error_ = name_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  bool take_line(int number, const std::string& line) {
    // The first line goes to take_format() whatever it holds, so a blank line or a '#' comment is
    // skipped only from the second line on.
    if (!format_seen_) return take_format(number, line);
    const std::vector<std::string> words = words_of(line);
    if (words.empty() || words[0][0] == '#') return true;
    const char first = words[0][0];
    // No frame may carry a sign, yet a sign marks an event here: "-5 key 101" is then refused for
    // its frame and not as an unknown header line.
    const bool event = (first >= '0' && first <= '9') || first == '-' || first == '+';
    if (!event) {
      if (in_events_) return fail(number, "header line '" + words[0] + "' after the events");
      return take_header(number, line, words);
    }
    // The first event closes the header: its required lines must be there by now, and a header
    // line further down is refused.
    if (!in_events_) {
      if (!finish_header(number)) return false;
      in_events_ = true;
    }
    return take_event(number, words);
  }

  bool take_format(int number, const std::string& line) {
    const std::vector<std::string> words = words_of(line);
    if (words.size() != 2 || words[0] != kSessionFormatName) {
      return fail(number, std::string("not a session file: the first line must be '") +
                              kSessionFormatName + " " + std::to_string(kSessionFormatVersion) +
                              "'");
    }
    int64_t version = 0;
    // The range reaches well past the current version so that a later one, 2 for instance, gets
    // the message below about a newer format.
    if (!read_number(words[1], 1, 999999, &version)) {
      return fail(number, "the format's version '" + words[1] + "' is not a number from 1");
    }
    if (version > kSessionFormatVersion) {
      return fail(number, "format version " + words[1] + " is newer than this program's (" +
                              std::to_string(kSessionFormatVersion) +
                              "): replay it with a newer scopesynth");
    }
    session_->header.version = int(version);
    format_seen_ = true;
    return true;
  }

  bool once(int number, bool* seen, const std::string& word) {
    if (*seen) return fail(number, "'" + word + "' given twice");
    *seen = true;
    return true;
  }

  // `line` comes along with its words because an output or driver name may hold runs of spaces,
  // which splitting loses.
  bool take_header(int number, const std::string& line, const std::vector<std::string>& words) {
    SessionHeader& h = session_->header;
    const std::string& key = words[0];
    int64_t value = 0;
    if (key == "program") {
      if (!once(number, &program_seen_, key)) return false;
      if (words.size() != 2) return fail(number, "'program' takes one word, the version");
      h.program_version = words[1];
    } else if (key == "rate") {
      if (!once(number, &rate_seen_, key)) return false;
      if (words.size() != 2 || !read_number(words[1], 1, 10000000, &value)) {
        return fail(number, "'rate' takes a number of frames a second");
      }
      if (value != kRateHz) {
        return fail(number, "rate " + words[1] + ": this program plays at 44100 Hz only");
      }
      h.rate_hz = int32_t(value);
    } else if (key == "block") {
      if (!once(number, &block_seen_, key)) return false;
      if (words.size() != 2 || !read_number(words[1], 1, 10000000, &value)) {
        return fail(number, "'block' takes a number of frames");
      }
      if (value != kBlockFrames) {
        return fail(number, "block " + words[1] + ": this program plays blocks of 8192 frames");
      }
      h.block_frames = int32_t(value);
    } else if (key == "mode") {
      if (!once(number, &mode_seen_, key)) return false;
      // A sub-block must divide the block evenly: 256 passes, as 8192 is 32 times 256, while 300
      // leaves 92 over and is refused. The range check stands before the division, so `value` is
      // at least 32 by then and never zero.
      if (words.size() == 2 && words[1] == "plain") {
        h.sub_block_frames = 0;
      } else if (words.size() == 3 && words[1] == "low-latency" &&
                 read_number(words[2], kSmallestSubBlock, kBlockFrames, &value) &&
                 kBlockFrames % value == 0) {
        h.sub_block_frames = int32_t(value);
      } else {
        return fail(number,
                    "'mode' is 'plain' or 'low-latency FRAMES' (a divisor of 8192, from 32)");
      }
    } else if (key == "output" || key == "driver") {
      // Both lines have the same shape and share a branch. finish_header() asks for neither; when
      // one is left out its number stays -1. The name may be missing too and is then empty.
      bool& seen = key == "output" ? output_seen_ : driver_seen_;
      if (!once(number, &seen, key)) return false;
      if (words.size() < 2 || !read_number(words[1], 0, INT32_MAX, &value)) {
        return fail(number, "'" + key + "' takes a number, then a name");
      }
      if (key == "output") {
        h.output = int32_t(value);
        h.output_name = rest_after(line, 2);
      } else {
        h.driver = int32_t(value);
        h.driver_name = rest_after(line, 2);
      }
    } else {
      return fail(number, "unknown header line '" + key + "'");
    }
    return true;
  }

  // Runs once, at the first event or at the end of a file without events. Names just the first
  // missing line in this order: a header lacking both rate and mode is told about rate.
  bool finish_header(int number) {
    const char* missing = !program_seen_ ? "program"
                          : !rate_seen_  ? "rate"
                          : !block_seen_ ? "block"
                          : !mode_seen_  ? "mode"
                                         : nullptr;
    if (missing != nullptr) {
      return fail(number, std::string("the header lacks its '") + missing + "' line");
    }
    return true;
  }

  // The event is added to the session after every check has passed, so a refused line leaves
  // nothing behind in the list.
  bool take_event(int number, const std::vector<std::string>& words) {
    SessionEvent event;
    if (!read_number(words[0], 0, kLargestSessionFrame, &event.frame)) {
      return fail(number, "frame '" + words[0] + "' is not a number from 0 to 2^53");
    }
    if (words.size() < 2) return fail(number, "an event needs a kind after its frame");
    const EventName* name = nullptr;
    for (const EventName& n : kEventNames) {
      if (words[1] == n.word) name = &n;
    }
    if (name == nullptr) return fail(number, "unknown event '" + words[1] + "'");
    // The frame and the kind are words too, hence the 2: "32768 release 122 60" has four words and
    // two arguments.
    if (int(words.size()) - 2 != name->arguments) {
      return fail(number, "'" + words[1] + "' takes " + std::to_string(name->arguments) +
                              (name->arguments == 1 ? " number" : " numbers"));
    }
    if (ended_) return fail(number, "an event after 'end'");
    event.kind = name->kind;
    if (!take_arguments(number, words, &event)) return false;

    // Silence keeps a clock of its own. After "40960 bend -100" the line "12000 silence 2048" is
    // accepted, because 12000 is compared with the last silence and not with 40960. Equal frames
    // are fine in both orders.
    int64_t& last = event.kind == SessionEventKind::silence ? last_silence_ : last_frame_;
    if (event.frame < last) {
      return fail(number, "frame " + words[0] + " goes back (the line before was at frame " +
                              std::to_string(last) + ")");
    }
    last = event.frame;
    if (event.kind == SessionEventKind::end) ended_ = true;
    session_->events.push_back(event);
    return true;
  }

  // The value is narrowed after the range check, so `low` and `high` must themselves fit in an
  // int32_t.
  bool argument(int number, const std::string& word, int64_t low, int64_t high, int32_t* out,
                const char* what) {
    int64_t value = 0;
    if (!read_number(word, low, high, &value)) {
      return fail(number, std::string(what) + " '" + word + "' is not a number from " +
                              std::to_string(low) + " to " + std::to_string(high));
    }
    *out = int32_t(value);
    return true;
  }

  // A preset's setting by its name, and its value: a whole number for the note and the
  // waveform choices (0 to 5), a finite float for the rest.
  bool setting(int number, const std::string& name, const std::string& word, SessionEvent* e) {
    int index = -1;
    for (int i = 0; i < kSessionSettings; ++i) {
      if (name == kSessionSettingNames[i]) index = i;
    }
    if (index < 0) return fail(number, "unknown setting '" + name + "'");
    e->a = index;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (session_setting_is_whole(index)) {
      int32_t value = 0;
      // from_chars stops at the first character that does not belong, so the end is compared as
      // well: "3x" yields 3 but is refused. The note has no range beyond that of int32_t.
      const std::from_chars_result read = std::from_chars(first, last, value);
      const bool waveform = index != 0;
      if (read.ec != std::errc() || read.ptr != last || (waveform && (value < 0 || value > 5))) {
        return fail(number, name + " '" + word + "' is not " +
                                (waveform ? "a waveform choice from 0 to 5" : "a whole number"));
      }
      e->b = value;
      return true;
    }
    float value = 0.0f;
    const std::from_chars_result read = std::from_chars(first, last, value);
    // from_chars also reads "inf" and "nan", which is why a successful read is still tested for
    // being finite.
    if (read.ec != std::errc() || read.ptr != last || !std::isfinite(value)) {
      return fail(number, name + " '" + word + "' is not a finite number");
    }
    // The float's bits are stored, not its value: 0.5 becomes 1056964608, where a conversion to
    // int32_t would give 0. format_session_event() copies the bits back.
    std::memcpy(&e->b, &value, sizeof value);
    return true;
  }

  // Each && stops at the first bad argument. Which field is filled depends on the kind:
  // random_note, bend and silence use `b` and leave `a` at 0, and format_session_event() must read
  // the same fields.
  bool take_arguments(int number, const std::vector<std::string>& w, SessionEvent* e) {
    switch (e->kind) {
      case SessionEventKind::key: return argument(number, w[2], 0, 255, &e->a, "the key");
      case SessionEventKind::press:
        return argument(number, w[2], 0, 65535, &e->a, "the key symbol");
      case SessionEventKind::release:
        return argument(number, w[2], 0, 65535, &e->a, "the key symbol") &&
               argument(number, w[3], 53, 62, &e->b, "the random note");
      case SessionEventKind::random_note:
        return argument(number, w[2], 53, 62, &e->b, "the random note");
      case SessionEventKind::note_on:
      case SessionEventKind::note_off:
        return argument(number, w[2], 0, 127, &e->a, "the MIDI note");
      case SessionEventKind::bend: return argument(number, w[2], -8192, 8191, &e->b, "the bend");
      case SessionEventKind::control:
        return argument(number, w[2], 0, 127, &e->a, "the controller") &&
               argument(number, w[3], 0, 127, &e->b, "the controller's value");
      case SessionEventKind::silence:
        return argument(number, w[2], 1, INT32_MAX, &e->b, "the silent frames");
      case SessionEventKind::scope: return argument(number, w[2], 0, 16, &e->a, "the view");
      case SessionEventKind::set: return setting(number, w[2], w[3], e);
      case SessionEventKind::preset: return true;
      case SessionEventKind::end: return true;
    }
    return false;
  }

  const std::string& name_;
  Session* session_;
  std::string* error_;
  bool format_seen_ = false;
  bool in_events_ = false;
  bool program_seen_ = false, rate_seen_ = false, block_seen_ = false, mode_seen_ = false;
  bool output_seen_ = false, driver_seen_ = false;
  bool ended_ = false;
  // Both start at 0, the smallest frame accepted, so the first event of either order cannot count
  // as going back.
  int64_t last_frame_ = 0;
  int64_t last_silence_ = 0;
};

}  // namespace

bool parse_session(const std::string& text, const std::string& name, Session* session,
                   std::string* error) {
  return Reader(name, session, error).read(text);
}

bool read_session_file(const char* path, Session* session, std::string* error) {
  // Binary mode keeps the bytes as they are on every platform; read() removes the '\r' before a
  // newline itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = std::string(path) + ": cannot be read";
    return false;
  }
  return parse_session(text, path, session, error);
}

// Fields are written as they stand. A rate or block left at its default 0 gives a line that the
// reader refuses, so the caller has to fill them in.
std::string format_session_header(const SessionHeader& h) {
  std::string text = std::string(kSessionFormatName) + " " + std::to_string(h.version) + "\n";
  text += "program " + h.program_version + "\n";
  text += "rate " + std::to_string(h.rate_hz) + "\n";
  text += "block " + std::to_string(h.block_frames) + "\n";
  text += h.sub_block_frames > 0 ? "mode low-latency " + std::to_string(h.sub_block_frames) + "\n"
                                 : std::string("mode plain\n");
  // A name is the rest of its line: a control character in it (a line break) would end the
  // line early, so it becomes '?'.
  auto named = [](std::string name) {
    for (char& c : name) {
      // The cast keeps bytes from 0x80 up, such as those of UTF-8 letters: where char is signed
      // they are negative and would pass for control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    // The separating space comes with the name, so an empty name gives "output 6" with no trailing
    // blank.
    return name.empty() ? name : " " + name;
  };
  if (h.output >= 0) text += "output " + std::to_string(h.output) + named(h.output_name) + "\n";
  if (h.driver >= 0) text += "driver " + std::to_string(h.driver) + named(h.driver_name) + "\n";
  return text;
}

size_t format_session_event(const SessionEvent& e, char* buffer, size_t size) {
  const char* word = word_of(e.kind);
  // int64_t is not long long on every platform, and "%lld" needs exactly that type.
  const long long frame = e.frame;
  int n = 0;
  switch (e.kind) {
    case SessionEventKind::key:
    case SessionEventKind::press:
    case SessionEventKind::note_on:
    case SessionEventKind::note_off:
    case SessionEventKind::scope:
      n = std::snprintf(buffer, size, "%lld %s %d\n", frame, word, int(e.a));
      break;
    case SessionEventKind::release:
    case SessionEventKind::control:
      n = std::snprintf(buffer, size, "%lld %s %d %d\n", frame, word, int(e.a), int(e.b));
      break;
    case SessionEventKind::random_note:
    case SessionEventKind::bend:
    case SessionEventKind::silence:
      n = std::snprintf(buffer, size, "%lld %s %d\n", frame, word, int(e.b));
      break;
    case SessionEventKind::set: {
      if (e.a < 0 || e.a >= kSessionSettings) return 0;
      char value[48];
      std::to_chars_result written{};
      if (session_setting_is_whole(e.a)) {
        // One byte of `value` is held back for the terminator, since to_chars writes none. Like
        // from_chars it ignores the locale, so the decimal point is '.' on both sides.
        written = std::to_chars(value, value + sizeof value - 1, e.b);
      } else {
        float real = 0.0f;
        std::memcpy(&real, &e.b, sizeof real);
        written = std::to_chars(value, value + sizeof value - 1, real);  // the shortest exact
      }
      *written.ptr = '\0';
      n = std::snprintf(buffer, size, "%lld %s %s %s\n", frame, word, kSessionSettingNames[e.a],
                        value);
      break;
    }
    case SessionEventKind::preset:
    case SessionEventKind::end: n = std::snprintf(buffer, size, "%lld %s\n", frame, word); break;
  }
  // snprintf returns the length the whole line needs, without its terminator. A result equal to
  // `size` therefore already means a line cut by one character.
  if (n <= 0 || size_t(n) >= size) return 0;
  return size_t(n);
}
