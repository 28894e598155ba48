// The start-up dialog against a scripted back end and scripted keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/fsound.h"
#include "app/output_dialog.h"
#include "app/select_output.h"
#include "tests/support/fake_backend.h"
#include "tests/support/captured_output.h"

namespace {

// These strings are initialised in the order they are written, so the separator and the prompt
// have to stay above the menu that is built from them.
const std::string kSep = "---------------------------------------------------------\n";
const std::string kPrompt = "Press a corresponding number or ESC to quit\n";
const std::string kMenu = kSep + "Output Type\n" + kSep + "1 - Direct Sound\n" +
                          "2 - Windows Multimedia Waveout\n" + "3 - ASIO\n" + "4 - NoSound\n" +
                          kSep + kPrompt;

// An empty name still leaves the blank before "Driver list", which is what the types without a
// name are expected to print.
std::string heading(const std::string& name) {
  return kSep + name + " Driver list\n" + kSep;
}

// Filled by position in run_dialog, so the order of the fields matters.
struct DialogRun {
  OutputDialogEnd end = OutputDialogEnd::failed;
  std::string text;
  // Counts the scripted keys taken, not the reads that returned end of input.
  std::size_t keys_read;
};

// Runs the dialog on `keys`; once they are used up, the key source reports end of input.
DialogRun run_dialog(const std::vector<int>& keys) {
  std::size_t next = 0;
  OutputDialogEnd end = OutputDialogEnd::failed;
  const std::string text = printed_by([&](std::FILE* out) {
    // The index stops at the end of the keys, and each read after that returns -1. A dialog that
    // has not finished by then must end instead of waiting.
    end = run_output_dialog([&] { return next < keys.size() ? keys[next++] : -1; }, out);
  });
  return {end, text, next};
}

// Where two texts first differ, for a readable failure.
std::string first_difference(const std::string& got, const std::string& want) {
  // Stops at the first unequal byte or at the end of the shorter text. For "abc" against "abd"
  // that is byte 2, reported as "c" and "d".
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // Both ends reached means equal. If only one text has ended, its excerpt below is empty and the
  // other shows what follows.
  if (i == got.size() && i == want.size()) return "";
  return "texts differ at byte " + std::to_string(i) + ": got \"" + got.substr(i, 40) +
         "\", want \"" + want.substr(i, 40) + "\"";
}

// A macro, so that a failure is reported at the line of the test that used it and not inside a
// helper.
#define EXPECT_TEXT(got, want) EXPECT_EQ(first_difference((got), (want)), "")

// The line that stands for an empty driver list.
const std::string kNoDriver =
    "(no driver can play here: press ESC, then start a sound server, or choose 4 - NoSound)\n";

// Names count from 1 while the library's driver indices count from 0: "device 3" is driver 2.
std::vector<std::string> numbered_drivers(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("device " + std::to_string(i));
  return names;
}

class Dialog : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a scripted back end does not stay in use for the next
  // test.
  void TearDown() override { use_sound_backend(nullptr); }
};

TEST_F(Dialog, AcceptsVersion374AndAboveAndRefusesAnythingLess) {
  struct Row {
    float version;
    bool accepted;
  };
  // The row just below 3.74f pins the limit to the exact float. The NaN row needs a check that
  // accepts only what is at least 3.74: one that refuses what is less would let NaN through, as it
  // compares false with everything.
  const Row rows[] = {
      {3.74f, true},
      {3.75f, true},
      {4.0f, true},
      {3.73f, false},
      {std::nextafter(3.74f, 0.0f), false},
      {0.0f, false},
      {std::nanf(""), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("version " + std::to_string(row.version));
    FakeBackendScript script;
    script.version = row.version;
    const auto log = install_fake_backend(script);
    // No keys are given. An accepted version therefore shows the menu and ends at the first read,
    // while a refused one has to end before reading.
    const DialogRun run = run_dialog({});
    if (row.accepted) {
      EXPECT_EQ(run.end, OutputDialogEnd::end_of_input);
      EXPECT_TEXT(run.text, kMenu);
    } else {
      EXPECT_EQ(run.end, OutputDialogEnd::failed);
      EXPECT_TEXT(run.text,
                  "Error : You are using the wrong DLL version!  You should be using FMOD 3.74\n");
      EXPECT_EQ(run.keys_read, 0u);
      // A refused version also means that nothing but the version was asked of the back end.
      EXPECT_EQ(log->calls_besides_version, 0);
    }
  }
}

TEST_F(Dialog, ChoosingNoSoundAndItsDriverInitialisesTheLibrary) {
  install_fake_backend({});
  // '4' takes NoSound from the menu and '1' takes its only driver.
  const DialogRun run = run_dialog({'4', '1'});
  EXPECT_EQ(run.end, OutputDialogEnd::ready);
  EXPECT_TEXT(run.text, kMenu + heading("NoSound") + "1 - NoSound\n" + kSep + kPrompt);
  EXPECT_EQ(FSOUND_GetOutput(), 0);
  // Initialised: a second initialisation is refused as such.
  EXPECT_EQ(FSOUND_Init(44100, 32, 0), 0);
  EXPECT_EQ(FSOUND_GetError(), 1);
}

TEST_F(Dialog, KeysThatAreNoChoiceAreIgnoredWithoutAWord) {
  FakeBackendScript script;
  script.drivers = numbered_drivers(3);
  const auto log = install_fake_backend(script);
  // Output-type prompt: digits out of range, letters, Enter, blank, NUL and high codes; then
  // '2', a type this machine lacks: refused, so Alsa stays. Driver prompt: '4' and '0' with
  // three drivers, the character before '1', high codes; then '3'.
  const DialogRun run =
      run_dialog({'0', '5', 'a', 'Z', '\n', ' ', 0, 200, 255, '2',  //
                  '4', '0', '/', 128, 177, 255, 0, '3'});
  EXPECT_EQ(run.end, OutputDialogEnd::ready);
  // The menu and the list each appear once, so an ignored key does not print its prompt again.
  EXPECT_TEXT(run.text, kMenu + heading("Alsa") + "1 - device 1\n2 - device 2\n3 - device 3\n" +
                            kSep + kPrompt);
  // Key '3' is the third driver, index 2: the index is the key's code less that of '1'.
  EXPECT_EQ(log->checked_driver, 2);
  EXPECT_EQ(log->checked_rate_hz, 44100);
}

TEST_F(Dialog, CharactersAfterNineChooseTheTenthAndLaterDrivers) {
  struct Row {
    std::vector<int> driver_keys;
    int32_t driver;
  };
  // The driver index is the code less 49, the code of '1'. ':' is 58 and gives 9, the tenth
  // driver; '=' is 61 and gives 12, one past the last index of twelve drivers.
  const Row rows[] = {
      {{'9'}, 8},
      {{':'}, 9},
      {{';'}, 10},
      {{'<'}, 11},
      {{'='}, -1},     // a thirteenth driver does not exist
      {{0, 59}, 10},   // a function key: 0 is ignored, then 59 is ';'
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("first driver key " + std::to_string(row.driver_keys[0]));
    FakeBackendScript script;
    script.drivers = numbered_drivers(12);
    const auto log = install_fake_backend(script);
    // '1' answers the output-type prompt. The scripted machine lacks that type, so its own stays
    // in force and the driver prompt follows.
    std::vector<int> keys{'1'};
    keys.insert(keys.end(), row.driver_keys.begin(), row.driver_keys.end());
    const DialogRun run = run_dialog(keys);
    // A row with driver -1 chooses nothing, so the dialog runs on to the end of the keys; -1 is
    // also what the log holds when no driver was checked.
    EXPECT_EQ(run.end, row.driver >= 0 ? OutputDialogEnd::ready : OutputDialogEnd::end_of_input);
    EXPECT_EQ(log->checked_driver, row.driver);
    // The first nine as numbers, from the tenth on the key that picks the driver.
    EXPECT_NE(run.text.find("\n8 - device 8\n9 - device 9\n: - device 10\n; - device 11\n"
                            "< - device 12\n" + kSep),
              std::string::npos);
  }
}

TEST_F(Dialog, CodesFrom128UpAreNegativeAndNeverChooseADriver) {
  FakeBackendScript script;
  script.drivers = numbered_drivers(300);  // so many that an unsigned code would choose one
  const auto log = install_fake_backend(script);
  // Taken as unsigned, 128 would give index 128 - 49 = 79 and 255 would give 206, both within 300
  // drivers. Taken as signed, 128 becomes -128 and gives -177, which is no driver.
  std::vector<int> keys{'1'};
  for (int code = 128; code < 256; ++code) keys.push_back(code);
  const DialogRun run = run_dialog(keys);
  EXPECT_EQ(run.end, OutputDialogEnd::end_of_input);
  // Every key was read, so none of them ended the prompt.
  EXPECT_EQ(run.keys_read, keys.size());
  EXPECT_EQ(log->checked_driver, -1);
}

TEST_F(Dialog, WithNoDriversOnlyEscLeavesTheDriverPrompt) {
  const auto log = install_fake_backend({});
  std::vector<int> keys{'3'};
  for (int code = 0; code < 256; ++code) {
    // Esc is held back for the end; in its place among the codes it would quit before the later
    // ones were tried.
    if (code != 27) keys.push_back(code);
  }
  keys.push_back(27);
  const DialogRun run = run_dialog(keys);
  EXPECT_EQ(run.end, OutputDialogEnd::quit);
  // Equal counts show that the dialog read on to the final Esc. Even '1' chooses nothing when the
  // list is empty.
  EXPECT_EQ(run.keys_read, keys.size());
  EXPECT_TEXT(run.text, kMenu + heading("Alsa") + kNoDriver + kSep + kPrompt);
  EXPECT_EQ(log->checked_driver, -1);
}

TEST_F(Dialog, DriversPastTheLastPrintableKeyHaveNoKey) {
  FakeBackendScript script;
  script.drivers = numbered_drivers(80);  // the 78th is '~', the 79th would be DEL
  install_fake_backend(script);
  // '~' is code 126 and gives index 77, the 78th driver. The next code, 127, is not printable, so
  // later drivers are listed without a key.
  const DialogRun run = run_dialog({'1', '~'});
  EXPECT_NE(run.text.find("\n~ - device 78\n  - device 79 (no key)\n  - device 80 (no key)\n"),
            std::string::npos);
}

TEST_F(Dialog, AFailedInitialisationPrintsErrorAndTheLibrarysText) {
  struct Row {
    int32_t code;
    const char* text;
  };
  const Row rows[] = {
      {3, "Error initializing output device."},
      {6, "Soundcard does not support the features needed for this soundsystem (16bit stereo "
          "output)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("error " + std::to_string(row.code));
    FakeBackendScript script;
    script.drivers = {"hw"};
    // The failure comes from the back end's check of the chosen driver, after both prompts have
    // been answered.
    script.check_error = row.code;
    install_fake_backend(script);
    const DialogRun run = run_dialog({'1', '1'});
    // A failed initialisation ends the dialog; it does not go back to a prompt.
    EXPECT_EQ(run.end, OutputDialogEnd::failed);
    EXPECT_TEXT(run.text, kMenu + heading("Alsa") + "1 - hw\n" + kSep + kPrompt + "Error!\n" +
                              row.text + "\n");
  }
}

TEST_F(Dialog, TheHeadingNamesWhateverTypeTheLibraryReports) {
  struct Row {
    int32_t type;
    const char* name;
  };
  // These are the library's type numbers, not the menu's: the menu has Direct Sound as 1 and
  // Waveout as 2, the library the other way round. Numbers without a name give an empty heading.
  const Row rows[] = {
      {1, "Windows Multimedia Waveout"}, {2, "Direct Sound"}, {3, ""},
      {4, "Open Sound System"}, {5, "Enlightment Sound Daemon"}, {6, "Alsa"},
      {7, "ASIO"}, {8, ""}, {20, ""}, {-1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("output type " + std::to_string(row.type));
    FakeBackendScript script;
    // The row's type is the only one offered and also the default, so it is in force whether '3'
    // is taken or refused.
    script.output_types = {row.type};
    script.default_output_type = row.type;
    install_fake_backend(script);
    // '3' asks for ASIO: taken where it is the machine's type, refused elsewhere.
    const DialogRun run = run_dialog({'3'});
    EXPECT_TEXT(run.text, kMenu + heading(row.name) + kNoDriver + kSep + kPrompt);
  }
}

// A type without a name of the library's own is headed by the back end's name for it; the
// library's own names stay whatever the back end calls those types.
TEST_F(Dialog, ATypeWithoutANameOfItsOwnIsHeadedByTheBackEndsName) {
  struct Row {
    int32_t type;
    const char* backend_name;
    const char* heading;
  };
  // The first two types have no name of the library's own and take the back end's. The last two
  // have one, which wins over "ALSA" and "MME".
  const Row rows[] = {
      {kOutputJack, "JACK Audio Connection Kit", "JACK Audio Connection Kit"},
      {13, "Core Audio", "Core Audio"},
      {kOutputAlsa, "ALSA", "Alsa"},
      {kOutputWinMM, "MME", "Windows Multimedia Waveout"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.backend_name);
    FakeBackendScript script;
    script.output_types = {row.type};
    script.default_output_type = row.type;
    script.type_names = {{row.type, row.backend_name}};
    install_fake_backend(script);
    const DialogRun run = run_dialog({'3'});
    EXPECT_TEXT(run.text, kMenu + heading(row.heading) + kNoDriver + kSep + kPrompt);
  }
}

// --jack: JACK is the type in force before the dialog, where the back end names its client
// and offers JACK; keys 1 to 3 (types Linux lacks) leave it in force, 4 is NoSound. Without
// JACK the library says why, and the type in force stays the default.
TEST_F(Dialog, JackIsTheTypeInForceWhereTheBackEndOffersIt) {
  struct Row {
    const char* what;
    bool names_clients;
    std::vector<int32_t> types;
    SoundJack result;
  };
  // The two failures differ in what is absent: a back end that can name its client but does not
  // offer the type means no server, and one that cannot name a client means no support.
  const Row rows[] = {
      {"JACK offered", true, {kOutputAlsa, kOutputJack}, SoundJack::ready},
      {"no JACK server", true, {kOutputAlsa}, SoundJack::no_server},
      {"no JACK in the back end", false, {kOutputAlsa}, SoundJack::unsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeBackendScript script;
    script.output_types = row.types;
    script.type_names = {{kOutputJack, "JACK Audio Connection Kit"}};
    script.names_clients = row.names_clients;
    script.drivers = {"system", "recorder"};
    const auto log = install_fake_backend(script);
    EXPECT_EQ(sound_use_jack("scopesynth"), row.result);
    // The name reaches the back end even in the row without a server, so naming the client does
    // not depend on JACK being offered.
    EXPECT_EQ(log->client_name, row.names_clients ? "scopesynth" : "");
    if (row.result != SoundJack::ready) {
      EXPECT_EQ(FSOUND_GetOutput(), kOutputAlsa);
      continue;
    }
    EXPECT_EQ(FSOUND_GetOutput(), kOutputJack);
    // '1' asks for Direct Sound, which is refused and leaves JACK in force; '2' then picks
    // "recorder", index 1.
    const DialogRun run = run_dialog({'1', '2'});
    EXPECT_EQ(run.end, OutputDialogEnd::ready);
    EXPECT_TEXT(run.text, kMenu + heading("JACK Audio Connection Kit") + "1 - system\n" +
                              "2 - recorder\n" + kSep + kPrompt);
    EXPECT_EQ(FSOUND_GetOutput(), kOutputJack);
    EXPECT_EQ(log->checked_driver, 1);
    FSOUND_Close();
    // Starts again from a new back end, to show that '4' does replace JACK although it was put in
    // force beforehand.
    install_fake_backend(script);
    ASSERT_EQ(sound_use_jack("scopesynth"), SoundJack::ready);
    EXPECT_EQ(run_dialog({'4', '1'}).end, OutputDialogEnd::ready);
    EXPECT_EQ(FSOUND_GetOutput(), kOutputNoSound);
  }
}

TEST_F(Dialog, EachPromptIsOutBeforeTheDialogWaitsForAKey) {
  install_fake_backend({});
  CapturedOutput out;
  std::vector<std::string> seen;  // the text out at each key read
  // The 'x' at each prompt is ignored, so each prompt is seen at two reads and must not be printed
  // a second time.
  const int keys[] = {'x', '4', 'x', '1'};
  std::size_t next = 0;
  const OutputDialogEnd end = run_output_dialog(
      [&] {
        // Records what has reached the stream at the moment a key is asked for. Text still held
        // back in a buffer would be absent here and fail the comparison.
        seen.push_back(out.flushed());
        return keys[next++];
      },
      out.stream());
  EXPECT_EQ(end, OutputDialogEnd::ready);
  const std::string driver_prompt = kMenu + heading("NoSound") + "1 - NoSound\n" + kSep + kPrompt;
  const std::string want[] = {kMenu, kMenu, driver_prompt, driver_prompt};
  // Asserted first, because the loop below reads four entries.
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("key " + std::to_string(i));
    EXPECT_TEXT(seen[i], want[i]);
  }
}

TEST_F(Dialog, EscQuitsAndEndOfInputEndsAtEitherPrompt) {
  struct Row {
    std::vector<int> keys;
    OutputDialogEnd end;
  };
  // The last row stays at the driver prompt: NoSound has a single driver, so '2' is ignored and
  // the keys run out.
  const Row rows[] = {
      {{27}, OutputDialogEnd::quit},
      {{'x'}, OutputDialogEnd::end_of_input},
      {{'4', 27}, OutputDialogEnd::quit},
      {{'4', '2'}, OutputDialogEnd::end_of_input},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("keys read: " + std::to_string(row.keys.size()));
    FakeBackendScript script;
    script.drivers = {"hw"};
    // Each row relies on this for an uninitialised library, as the row before ended with a
    // successful FSOUND_Init.
    const auto log = install_fake_backend(script);
    const DialogRun run = run_dialog(row.keys);
    EXPECT_EQ(run.end, row.end);
    EXPECT_EQ(log->checked_driver, -1);
    // Not initialised: an initialisation now is not refused as a second one.
    EXPECT_EQ(FSOUND_Init(44100, 32, 0), 1);
  }
}

// These key sources are plain functions because select_output is handed a function pointer, which
// cannot carry captured state.
int esc_key() { return 27; }
int no_more_keys() { return -1; }
int no_sound_then_first_driver() {
  // The count lasts as long as the process and is not reset, so this source serves one dialog: '4'
  // on the first call and '1' on each later one.
  static int presses = 0;
  return ++presses == 1 ? '4' : '1';
}

TEST_F(Dialog, SelectOutputSaysReadyOnceTheLibraryIsReady) {
  install_fake_backend({});
  EXPECT_EQ(select_output(&no_sound_then_first_driver), OutputDialogEnd::ready);
}

TEST_F(Dialog, SelectOutputSaysQuitOnEscWithNothingOnStandardError) {
  install_fake_backend({});
  ::testing::internal::CaptureStderr();
  const OutputDialogEnd end = select_output(&esc_key);
  // Reading the captured text also ends the capture, so it is done before the other check.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(end, OutputDialogEnd::quit);
}

TEST_F(Dialog, SelectOutputTellsTheEndOfInputInOneLineOnStandardError) {
  install_fake_backend({});
  ::testing::internal::CaptureStderr();
  // The source returns -1 at once, so the input ends at the first prompt. Unlike Esc, this is
  // reported, and the whole of standard error has to be that one line.
  const OutputDialogEnd end = select_output(&no_more_keys);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "scopesynth: end of input before a sound output was chosen\n");
  EXPECT_EQ(end, OutputDialogEnd::end_of_input);
}

}  // namespace
