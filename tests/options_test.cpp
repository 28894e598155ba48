// The command line: every option that takes a value takes it after '=' and as the next word,
// optional values are taken only where they fit, and every wrong word is refused with one line.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// After a successful parse the options count; after a refusal, the error line does.
struct Parsed {
  bool ok = false;
  Options options;
  std::string error;
};

// Takes the words by value because argv needs pointers to writable characters. The program's name
// goes in first, as argv[0], before any pointer is taken: an insertion afterwards could move the
// strings and leave the pointers dangling.
Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "scopesynth");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  Parsed parsed;
  parsed.ok = parse_options(int(argv.size()), argv.data(), &parsed.options, &parsed.error);
  return parsed;
}

// What the options of a command line come to, in one line, for comparing forms.
std::string summary(const Options& o) {
  // Flags print as 0 or 1. The scope and preset parts appear only when set, so rows about other
  // options needn't mention them. A field not written here, such as latency_ms, is not compared by
  // the tests that use this line.
  return "help=" + std::to_string(o.help) + " midi=" + std::to_string(o.midi) + " source='" +
         o.midi_source + "' list=" + std::to_string(o.midi_list) + " api='" + o.midi_api +
         "' channel=" + std::to_string(o.midi_channel) +
         " sub_block=" + std::to_string(o.sub_block_frames) + " jack=" + std::to_string(o.jack) +
         (o.scope_cycles ? " scope=cycles" : "") +
         (o.preset.empty() ? "" : " preset='" + o.preset + "'");
}

// With no words at all the parse succeeds and the result must match a default Options.
TEST(Options, NoneIsThePlainProgram) {
  const Parsed parsed = parse({});
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(summary(parsed.options), summary(Options{}));
}

// Both forms of a row must come to the same line. Giving --midi a name does two things, turning
// MIDI on and setting the source. --scope=block leaves no trace in the summary, since block is
// what an Options starts with. In --midi=a=b only the first '=' separates, so the source is a=b.
TEST(Options, EachValueTakesBothForms) {
  struct Case {
    std::vector<std::string> equals;
    std::vector<std::string> separate;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"--midi-channel=5"}, {"--midi-channel", "5"},
       "help=0 midi=0 source='' list=0 api='' channel=5 sub_block=0 jack=0"},
      {{"--midi-api=jack"}, {"--midi-api", "jack"},
       "help=0 midi=0 source='' list=0 api='jack' channel=0 sub_block=0 jack=0"},
      {{"--midi=Keystation"}, {"--midi", "Keystation"},
       "help=0 midi=1 source='Keystation' list=0 api='' channel=0 sub_block=0 jack=0"},
      {{"--low-latency=512"}, {"--low-latency", "512"},
       "help=0 midi=0 source='' list=0 api='' channel=0 sub_block=512 jack=0"},
      {{"--scope=cycles"}, {"--scope", "cycles"},
       "help=0 midi=0 source='' list=0 api='' channel=0 sub_block=0 jack=0 scope=cycles"},
      {{"--scope=block"}, {"--scope", "block"},
       "help=0 midi=0 source='' list=0 api='' channel=0 sub_block=0 jack=0"},
      {{"--preset=my sounds/bass.txt"}, {"--preset", "my sounds/bass.txt"},
       "help=0 midi=0 source='' list=0 api='' channel=0 sub_block=0 jack=0 "
       "preset='my sounds/bass.txt'"},
      // Values that hold an '=' or begin with a dash after '='.
      {{"--midi=a=b"}, {"--midi", "a=b"},
       "help=0 midi=1 source='a=b' list=0 api='' channel=0 sub_block=0 jack=0"},
  };
  for (const Case& c : cases) {
    const Parsed equals = parse(c.equals);
    const Parsed separate = parse(c.separate);
    // A refused form ends the test here with its error line, before the summaries of a failed
    // parse are compared.
    ASSERT_TRUE(equals.ok) << c.equals[0] << ": " << equals.error;
    ASSERT_TRUE(separate.ok) << c.separate[0] << ": " << separate.error;
    EXPECT_EQ(summary(equals.options), c.expected) << c.equals[0];
    EXPECT_EQ(summary(separate.options), c.expected) << c.separate[0];
  }
}

// 2000 is the highest latency accepted. 0 is what the field holds when the option is absent; since
// --latency=0 is refused, 0 can't also be a value the user gave.
TEST(Options, TheDeviceLatencyTakesBothForms) {
  EXPECT_EQ(parse({"--latency=6"}).options.latency_ms, 6);
  EXPECT_EQ(parse({"--latency", "2000"}).options.latency_ms, 2000);
  EXPECT_EQ(parse({}).options.latency_ms, 0);
}

TEST(Options, OptionalValuesAreTakenOnlyWhereTheyFit) {
  // --midi without NAME before another option; --low-latency without FRAMES before a word that
  // is no number (which is then refused as the unknown word it is).
  Parsed parsed = parse({"--midi", "--low-latency", "--jack"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // Without a name MIDI is on and the source stays empty; without a number the sub-block becomes
  // 256. The word after each option is still parsed as an option of its own, which is why jack is
  // 1.
  EXPECT_EQ(summary(parsed.options),
            "help=0 midi=1 source='' list=0 api='' channel=0 sub_block=256 jack=1");
  parsed = parse({"--low-latency", "fast"});
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, "unknown option 'fast' (see scopesynth --help)");
}

// The error text is compared whole, so a change of wording in the parser must be made here too.
// The rows sit on the edges of the rules: 17 is one past the last channel, and 5x shows that a
// number must fill the whole word. 100 doesn't divide 8192, while 16 does but is below 32. An
// empty value after '=' counts as missing, even for --midi, whose name may otherwise be left out.
// The sub-block's error quotes the '=' form even when the value came as a separate word.
TEST(Options, WrongWordsAreRefusedWithOneLine) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--no-such-option"}, "unknown option '--no-such-option' (see scopesynth --help)"},
      {{"--no-such=1"}, "unknown option '--no-such=1' (see scopesynth --help)"},
      {{"--midi-channel"}, "option '--midi-channel' needs a value (see scopesynth --help)"},
      {{"--midi-channel="}, "option '--midi-channel' needs a value (see scopesynth --help)"},
      {{"--midi-channel=17"}, "--midi-channel takes a channel from 1 to 16, not '17'"},
      {{"--midi-channel", "5x"}, "--midi-channel takes a channel from 1 to 16, not '5x'"},
      {{"--midi-api=oss"}, "--midi-api takes alsa or jack, not 'oss'"},
      {{"--midi-api"}, "option '--midi-api' needs a value (see scopesynth --help)"},
      {{"--midi="}, "option '--midi=' needs a NAME after '=' (see scopesynth --help)"},
      {{"--low-latency=100"},
       "'--low-latency=100': the sub-block must be a divisor of 8192 frames from 32 up (see "
       "scopesynth --help)"},
      {{"--low-latency", "16"},
       "'--low-latency=16': the sub-block must be a divisor of 8192 frames from 32 up (see "
       "scopesynth --help)"},
      {{"--preset"}, "option '--preset' needs a value (see scopesynth --help)"},
      {{"--preset="}, "option '--preset' needs a value (see scopesynth --help)"},
      {{"--jack=yes"}, "option '--jack' takes no value (see scopesynth --help)"},
      {{"--scope=lines"}, "--scope takes block or cycles, not 'lines'"},
      {{"--scope"}, "option '--scope' needs a value (see scopesynth --help)"},
      {{"--help=1"}, "option '--help' takes no value (see scopesynth --help)"},
      {{"--latency=0"}, "--latency takes milliseconds from 1 to 2000, not '0'"},
      {{"--latency", "6ms"}, "--latency takes milliseconds from 1 to 2000, not '6ms'"},
      {{"--latency"}, "option '--latency' needs a value (see scopesynth --help)"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.words);
    EXPECT_FALSE(parsed.ok) << c.words[0];
    EXPECT_EQ(parsed.error, c.error) << c.words[0];
  }
}

// Covers the fields that summary leaves out. With --from and --to absent they read 0 and -1; -1
// can't be typed, as frames start from 0.
std::string session_summary(const Options& o) {
  return "record='" + o.record_path + "' replay='" + o.replay_path + "' wav='" + o.wav_path +
         "' pictures='" + o.pictures_dir + "' from=" + std::to_string(o.from_frame) +
         " to=" + std::to_string(o.to_frame);
}

// These rows check how options depend on each other. --replay needs --wav, while --wav and --from
// are refused without --replay. --record and --low-latency are each refused beside --replay,
// though they go together in the second row. The range must not be empty: from 9 to 9 is refused,
// from 10 to 20 is taken.
TEST(Options, SessionOptionsTakeBothFormsAndGoTogether) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;  // the summary, or the refusal's line
  };
  const std::vector<Case> cases = {
      {{"--record=take.session"}, "record='take.session' replay='' wav='' pictures='' from=0 to=-1"},
      {{"--record", "take.session", "--low-latency"},
       "record='take.session' replay='' wav='' pictures='' from=0 to=-1"},
      {{"--replay=t.session", "--wav=t.wav"}, "record='' replay='t.session' wav='t.wav' pictures='' from=0 to=-1"},
      {{"--replay", "t.session", "--wav", "t.wav", "--pictures", "p", "--from", "10", "--to=20"},
       "record='' replay='t.session' wav='t.wav' pictures='p' from=10 to=20"},
      {{"--record"}, "option '--record' needs a value (see scopesynth --help)"},
      {{"--replay=t.session"}, "--replay needs --wav OUT.wav, the file to write (see scopesynth --help)"},
      {{"--wav=t.wav"}, "option '--wav' goes with --replay (see scopesynth --help)"},
      {{"--record=a", "--from=5"}, "option '--from' goes with --replay (see scopesynth --help)"},
      {{"--replay=t", "--wav=o", "--record=r"},
       "--replay plays no device: leave out --record (the session says its mode)"},
      {{"--replay=t", "--wav=o", "--low-latency"},
       "--replay plays no device: leave out --low-latency (the session says its mode)"},
      {{"--replay=t", "--wav=o", "--from=-1"}, "--from takes a frame, a whole number from 0, not '-1'"},
      {{"--replay=t", "--wav=o", "--to=1e5"}, "--to takes a frame, a whole number from 0, not '1e5'"},
      {{"--replay=t", "--wav=o", "--from=9", "--to=9"}, "--to must come after --from"},
  };
  for (const Case& c : cases) {
    // Many rows begin with --replay=t, so the trace adds the second word to tell them apart; the
    // size check keeps one-word rows from reading past their end.
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    const Parsed parsed = parse(c.words);
    // One comparison serves both outcomes. A row that should be refused but parses yields a
    // summary beginning "record=", which can't equal the expected error line, and a wrongly
    // refused row shows its error.
    EXPECT_EQ(parsed.ok ? session_summary(parsed.options) : parsed.error, c.expected);
  }
}

}  // namespace
