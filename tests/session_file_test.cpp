// The session file: a written session reads back as it was written; every fault a person's
// edit or a crash can leave is told with the file and line; a full disk cuts the file back to
// its last whole line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "session/event_feed.h"
#include "session/session_file.h"
#include "session/session_writer.h"

namespace {

// Checks the session text format from both ends without an engine or a sound device. The parser
// tests build text in memory, from the format functions or by hand, and compare the events or the
// error that parse_session gives. The writer tests go through real files in the test's temporary
// folder and read them back. The feed tests run send, apply_sent and take_applied in turn on one
// thread, so they check order and capacity, not concurrency. This header is shared: the fault
// table counts its five lines, and the writer test expects exactly these bytes.
const char kHeader[] =
    "scopesynth-session 1\n"
    "program 0.1.0\n"
    "rate 44100\n"
    "block 8192\n"
    "mode plain\n";

// Creates no folder: a name such as "missing/none.session" gives a path inside a folder that does
// not exist, which the tests of failing opens depend on.
std::string temp_path(const char* name) { return testing::TempDir() + "session_file_test_" + name; }

// Binary mode keeps line ends as they are on disk, so the comparison is byte for byte. A file that
// does not open gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Numbers a kind does not take stay 0, which is also what the parser must leave in them for same()
// to hold.
SessionEvent event(int64_t frame, SessionEventKind kind, int32_t a = 0, int32_t b = 0) {
  SessionEvent e;
  e.frame = frame;
  e.kind = kind;
  e.a = a;
  e.b = b;
  return e;
}

bool same(const SessionEvent& x, const SessionEvent& y) {
  return x.frame == y.frame && x.kind == y.kind && x.a == y.a && x.b == y.b;
}

TEST(SessionFile, EveryEventKindReadsBackAsWritten) {
  SessionHeader header;
  header.program_version = "0.1.0";
  header.rate_hz = 44100;
  header.block_frames = 8192;
  header.sub_block_frames = 256;
  header.output = 6;
  header.output_name = "ALSA\nline";
  header.driver = 2;
  header.driver_name = "USB Audio: #1";
  // The order matters: silence at frame 300 follows events at 1024 and must still be accepted, as
  // silence frames are not held to the order of the others. For `set`, a is the setting's index
  // and b its value, either an integer or the bits of a float: 0x3f9851ec is 1.19. The bend of
  // -8192 and the value 127 are at the ends of their ranges.
  const SessionEvent events[] = {
      event(0, SessionEventKind::random_note, 0, 54),
      event(256, SessionEventKind::key, 101),
      event(512, SessionEventKind::press, 122),
      event(512, SessionEventKind::release, 122, 62),
      event(768, SessionEventKind::note_on, 127),
      event(768, SessionEventKind::note_off, 0),
      event(1024, SessionEventKind::bend, 0, -8192),
      event(1024, SessionEventKind::control, 1, 127),
      event(300, SessionEventKind::silence, 0, 2048),  // the device's frames: behind the render
      event(4096, SessionEventKind::scope, 16),
      event(4096, SessionEventKind::set, 0, -3),          // the note
      event(4096, SessionEventKind::set, 8, 5),           // lfo2_type
      event(4096, SessionEventKind::set, 3, 0x3f9851ec),  // lfo1_freq 1.19000006
      event(4096, SessionEventKind::preset),
      event(8192, SessionEventKind::end),
  };
  std::string text = format_session_header(header);
  for (const SessionEvent& e : events) {
    char line[kSessionLineBytes];
    // The returned length says how much of the buffer to append, so the text does not depend on a
    // terminating zero.
    text.append(line, format_session_event(e, line, sizeof line));
  }
  Session read;
  std::string error;
  ASSERT_TRUE(parse_session(text, "s", &read, &error)) << error << "\n" << text;
  EXPECT_EQ(read.header.program_version, "0.1.0");
  EXPECT_EQ(read.header.sub_block_frames, 256);
  EXPECT_EQ(read.header.output, 6);
  // The name went in with a newline; written raw, it would have split the header line in two.
  EXPECT_EQ(read.header.output_name, "ALSA?line");  // a line break in a name cannot end the line
  EXPECT_EQ(read.header.driver, 2);
  // The colon and '#' survive: a '#' inside a name does not begin a comment.
  EXPECT_EQ(read.header.driver_name, "USB Audio: #1");
  // Stops the test on a wrong count, since the loop below indexes read.events by the size of the
  // expected array.
  ASSERT_EQ(read.events.size(), std::size(events));
  for (size_t i = 0; i < std::size(events); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(same(read.events[i], events[i]));
  }
}

TEST(SessionFile, CommentsBlankLinesAndWindowsLineEndsAreRead) {
  const std::string text = std::string(kHeader) + "# played by hand\n\r\n  \n0 key 101\r\n# the end\n";
  Session read;
  std::string error;
  ASSERT_TRUE(parse_session(text, "s", &read, &error)) << error;
  // Only the key line counts. Its carriage return must be dropped as well, or the number would
  // read as "101\r".
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_TRUE(same(read.events[0], event(0, SessionEventKind::key, 101)));
}

// Each fault, with the line it is on and a word of its message.
TEST(SessionFile, EveryFaultIsToldWithItsFileAndLine) {
  const std::string h = kHeader;  // lines 1 to 5
  // A last line without its newline is a fault even when it parses, because "0 key 10" may be a
  // cut "0 key 101". The mode 100 fails because 8192 / 100 is not whole. The frame of seventeen
  // nines would still fit in 64 bits, so its refusal needs a limit of the parser's own. The NUL
  // case gives its length, 9, since a plain literal would end at the NUL.
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {"empty", "", 1, "empty"},
      {"not a session", "RIFF....WAVEfmt \n", 1, "not a session file"},
      {"newer version", "scopesynth-session 2\n" + h.substr(h.find('\n') + 1), 1, "newer"},
      {"version not a number", "scopesynth-session one\n", 1, "version"},
      {"truncated last line", h + "0 key 10", 6, "truncated"},
      {"truncated header", "scopesynth-session 1\nprogram 0.1", 2, "truncated"},
      {"header without events lacks mode", "scopesynth-session 1\nprogram 0.1.0\nrate 44100\nblock 8192\n", 4, "mode"},
      {"event before the header is whole", "scopesynth-session 1\nprogram 0.1.0\n0 key 1\n", 3, "rate"},
      {"other rate", "scopesynth-session 1\nprogram 0.1.0\nrate 48000\n", 3, "44100"},
      {"other block", "scopesynth-session 1\nprogram 0.1.0\nrate 44100\nblock 4096\n", 4, "8192"},
      {"bad mode", "scopesynth-session 1\nprogram 0.1.0\nrate 44100\nblock 8192\nmode low-latency 100\n", 5, "divisor"},
      {"header twice", h + "mode plain\n", 6, "twice"},
      {"unknown header", "scopesynth-session 1\ntempo 120\n", 2, "unknown header"},
      {"header after events", h + "0 key 1\nrate 44100\n", 7, "after the events"},
      {"unknown event", h + "0 key 1\n10 chord 1 2 3\n", 7, "unknown event 'chord'"},
      {"no kind", h + "10\n", 6, "kind"},
      {"frame backwards", h + "100 key 1\n99 key 2\n", 7, "goes back"},
      {"silence backwards", h + "100 silence 5\n99 silence 5\n", 7, "goes back"},
      {"frame not a number", h + "1e3 key 1\n", 6, "frame"},
      {"frame negative", h + "-1 key 1\n", 6, "frame"},
      {"frame too large", h + "99999999999999999 key 1\n", 6, "frame"},
      {"key out of range", h + "0 key 256\n", 6, "the key"},
      {"too few numbers", h + "0 release 122\n", 6, "takes 2"},
      {"too many numbers", h + "0 key 1 2\n", 6, "takes 1"},
      {"random note outside 53 to 62", h + "0 random 63\n", 6, "random note"},
      {"bend beyond", h + "0 bend 8192\n", 6, "bend"},
      {"controller value beyond", h + "0 control 1 128\n", 6, "value"},
      {"event after end", h + "10 end\n10 key 1\n", 7, "after 'end'"},
      {"NUL in a line", h + std::string("0 key 1\0\n", 9), 6, "NUL"},
      {"line too long", h + std::string(2000, '#') + "\n", 6, "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session read;
    std::string error;
    EXPECT_FALSE(parse_session(c.text, "take.session", &read, &error));
    // The message must begin with this, for example "take.session:6: "; finding it further on is
    // not enough.
    const std::string place = "take.session:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.compare(0, place.size(), place), 0) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // The message stays on one line, even when it quotes the faulty text.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(SessionFile, AFileThatCannotBeReadIsNamed) {
  Session read;
  std::string error;
  const std::string path = temp_path("missing/none.session");
  EXPECT_FALSE(read_session_file(path.c_str(), &read, &error));
  // The two extra characters are the ": " after the path; the reason that follows comes from the
  // system and is not compared.
  EXPECT_EQ(error.compare(0, path.size() + 2, path + ": "), 0) << error;
}

TEST(SessionWriter, WritesWhatTheReaderReads) {
  const std::string path = temp_path("written.session");
  SessionWriter writer;
  std::string error;
  ASSERT_TRUE(writer.create(path, &error)) << error;
  SessionHeader header;
  header.program_version = "0.1.0";
  header.rate_hz = 44100;
  header.block_frames = 8192;
  // No sub-block, output or driver is set here, so the header must come out as the five lines of
  // kHeader, with mode plain and no device lines.
  EXPECT_TRUE(writer.write_header(header));
  EXPECT_TRUE(writer.write_event(event(0, SessionEventKind::random_note, 0, 54)));
  EXPECT_TRUE(writer.flush());
  // Flushed: a crash now loses nothing written so far.
  EXPECT_EQ(file_text(path), std::string(kHeader) + "0 random 54\n");
  EXPECT_TRUE(writer.write_event(event(8192, SessionEventKind::end)));
  writer.close();
  // Asked after close(), so that a failure while closing would show too.
  EXPECT_FALSE(writer.failed());
  Session read;
  ASSERT_TRUE(read_session_file(path.c_str(), &read, &error)) << error;
  // The `end` line counts as an event of its own.
  EXPECT_EQ(read.events.size(), 2u);
  std::remove(path.c_str());
}

TEST(SessionWriter, AFileThatCannotBeCreatedIsNamed) {
  SessionWriter writer;
  std::string error;
  const std::string path = temp_path("missing/take.session");
  EXPECT_FALSE(writer.create(path, &error));
  EXPECT_EQ(error.compare(0, path.size() + 2, path + ": "), 0) << error;
}

TEST(SessionWriter, AFullDiskIsToldOnceAndWritingStops) {
  // /dev/full opens normally and fails each write with "no space left". This first open only finds
  // out whether the system has it.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  std::fclose(full);
  SessionWriter writer;
  std::string error;
  ASSERT_TRUE(writer.create("/dev/full", &error)) << error;
  // The result is not checked, as a buffered write may succeed here; the failure has to show by
  // the flush.
  writer.write_header(SessionHeader());
  EXPECT_FALSE(writer.flush());
  EXPECT_TRUE(writer.failed());
  EXPECT_NE(writer.failure().find("/dev/full: "), std::string::npos) << writer.failure();
  EXPECT_NE(writer.failure().find("before its first event"), std::string::npos) << writer.failure();
  // The failure lasts: later events and flushes are refused too.
  EXPECT_FALSE(writer.write_event(event(0, SessionEventKind::key, 1)));
  EXPECT_FALSE(writer.flush());
}

TEST(SessionEventFeed, EventsPassInOrderStampedWithTheFrameTheyWereAppliedAt) {
  SessionEventFeed feed;
  // The sender's frame of -1 is a placeholder that apply_sent replaces with the frame it is given.
  ASSERT_TRUE(feed.send(event(-1, SessionEventKind::key, 1)));
  ASSERT_TRUE(feed.send(event(-1, SessionEventKind::key, 2)));
  int applied = 0;
  // Each key adds a decimal digit, so 1 then 2 gives 12; the reverse order would give 21, and a
  // missed event a single digit.
  feed.apply_sent(8192, [&](const SessionEvent& e) { applied = applied * 10 + e.a; });
  EXPECT_EQ(applied, 12);
  // Sent after the first apply, so it must stay out of reach of take_applied until the next one
  // stamps it with 16384.
  ASSERT_TRUE(feed.send(event(-1, SessionEventKind::key, 3)));
  SessionEvent taken;
  ASSERT_TRUE(feed.take_applied(&taken));
  EXPECT_TRUE(same(taken, event(8192, SessionEventKind::key, 1)));
  ASSERT_TRUE(feed.take_applied(&taken));
  EXPECT_TRUE(same(taken, event(8192, SessionEventKind::key, 2)));
  EXPECT_FALSE(feed.take_applied(&taken));  // sent but not applied yet
  feed.apply_sent(16384, [](const SessionEvent&) {});
  ASSERT_TRUE(feed.take_applied(&taken));
  EXPECT_TRUE(same(taken, event(16384, SessionEventKind::key, 3)));
}

TEST(SessionEventFeed, AFullRingRefusesUntilTheWriterTakes) {
  auto feed = std::make_unique<SessionEventFeed>();
  // Fills the ring to exactly kCapacity with nothing applied or taken, so the next send must be
  // refused.
  for (uint32_t i = 0; i < SessionEventFeed::kCapacity; ++i) ASSERT_TRUE(feed->send(SessionEvent()));
  EXPECT_FALSE(feed->send(SessionEvent()));
  feed->apply_sent(0, [](const SessionEvent&) {});
  SessionEvent taken;
  // An event can be taken only once applied, hence the apply_sent before it; taking one makes room
  // for one more send.
  ASSERT_TRUE(feed->take_applied(&taken));
  EXPECT_TRUE(feed->send(SessionEvent()));
}

}  // namespace
