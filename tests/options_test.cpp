// The command line: every option that takes a value takes it after '=' and as the next word,
// optional values are taken only where they fit, and every wrong word is refused with one line.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
  bool ok = false;
  Options options;
  std::string error;
};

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
  return "help=" + std::to_string(o.help) + " midi=" + std::to_string(o.midi) + " source='" +
         o.midi_source + "' list=" + std::to_string(o.midi_list) + " api='" + o.midi_api +
         "' channel=" + std::to_string(o.midi_channel) +
         " sub_block=" + std::to_string(o.sub_block_frames) + " jack=" + std::to_string(o.jack) +
         (o.preset.empty() ? "" : " preset='" + o.preset + "'");
}

TEST(Options, NoneIsThePlainProgram) {
  const Parsed parsed = parse({});
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(summary(parsed.options), summary(Options{}));
}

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
    ASSERT_TRUE(equals.ok) << c.equals[0] << ": " << equals.error;
    ASSERT_TRUE(separate.ok) << c.separate[0] << ": " << separate.error;
    EXPECT_EQ(summary(equals.options), c.expected) << c.equals[0];
    EXPECT_EQ(summary(separate.options), c.expected) << c.separate[0];
  }
}

TEST(Options, OptionalValuesAreTakenOnlyWhereTheyFit) {
  // --midi without NAME before another option; --low-latency without FRAMES before a word that
  // is no number (which is then refused as the unknown word it is).
  Parsed parsed = parse({"--midi", "--low-latency", "--jack"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(summary(parsed.options),
            "help=0 midi=1 source='' list=0 api='' channel=0 sub_block=256 jack=1");
  parsed = parse({"--low-latency", "fast"});
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, "unknown option 'fast' (see scopesynth --help)");
}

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
      {{"--help=1"}, "option '--help' takes no value (see scopesynth --help)"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.words);
    EXPECT_FALSE(parsed.ok) << c.words[0];
    EXPECT_EQ(parsed.error, c.error) << c.words[0];
  }
}

}  // namespace
