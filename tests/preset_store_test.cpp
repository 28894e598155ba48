// The presets folder and the preset keys, in a real folder of the test's own: where the folder
// is, '0' saving numbered files whole, '5' stepping through them in name order, and a wrong
// file told and passed over with nothing applied.
#include "app/preset_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/preset_control.h"
#include "app/program.h"
#include "tests/support/captured_output.h"
#include "tests/support/environment.h"

namespace fs = std::filesystem;

namespace {

// A folder of the test's own, removed with everything in it at the end.
class PresetFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = fs::temp_directory_path() / ("scopesynth-presets-" + std::to_string(stamp));
    fs::create_directories(root_);
    shelf_.folder = (root_ / "data" / "scopesynth" / "presets").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The preset keys and the status block, as the main loop gives them a key; what they
  // printed on standard output and on standard error.
  void press(char key) {
    CapturedOutput out, err;
    take_preset_key(*program_, shelf_, static_cast<unsigned char>(key), out.stream(),
                    err.stream());
    handle_console_key(*program_, static_cast<unsigned char>(key), out.stream());
    said_ = out.text();
    told_ = err.text();
  }
  void press_keys(const std::string& keys) {
    for (char key : keys) press(key);
  }
  std::string first_line() const { return said_.substr(0, said_.find('\n')); }
  std::string status() const { return said_.substr(said_.find('\n') + 1); }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(shelf_.folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string path_of(const std::string& name) const {
    return (fs::path(shelf_.folder) / name).string();
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(shelf_.folder);
    std::ofstream(path_of(name), std::ios::binary) << text;
  }

  fs::path root_;
  PresetShelf shelf_;
  std::unique_ptr<Program> program_{create_program()};
  std::string said_, told_;
};

TEST_F(PresetFolder, IsInXdgDataHomeOrElseTheHomeDataFolder) {
  const fs::path data = root_ / "xdg";
  set_environment("XDG_DATA_HOME", data.string().c_str());
  EXPECT_EQ(preset_folder(), (data / "scopesynth" / "presets").string());
  // Empty, or relative, it counts as unset (XDG's rule for it).
  for (const char* unset : {"", "relative/data"}) {
    SCOPED_TRACE(unset);
    set_environment("XDG_DATA_HOME", unset);
#ifdef _WIN32
    set_environment("APPDATA", root_.string().c_str());
    EXPECT_EQ(preset_folder(), (root_ / "scopesynth" / "presets").string());
#else
    set_environment("HOME", root_.string().c_str());
    EXPECT_EQ(preset_folder(), root_.string() + "/.local/share/scopesynth/presets");
#endif
  }
}

TEST_F(PresetFolder, SaveKeyWritesNumberedFilesWholeWithNothingElseLeft) {
  press_keys("eet");
  const std::string block_before = said_;
  press('0');
  EXPECT_EQ(first_line(), "Preset saved [" + path_of("preset-001.txt") + "]");
  EXPECT_EQ(status(), block_before);  // the status block as any unused key prints it
  EXPECT_EQ(told_, "");
  EXPECT_NE(contents(path_of("preset-001.txt")).find("\nlfo1_freq 1\nlfo1_ampl 1\n"),
            std::string::npos);

  // Numbers go on from the highest there, whatever else the folder holds.
  write("preset-009.txt", "");
  write("bass.txt", "");
  press('0');
  EXPECT_EQ(first_line(), "Preset saved [" + path_of("preset-010.txt") + "]");
  EXPECT_EQ(files(), (std::vector<std::string>{"bass.txt", "preset-001.txt", "preset-009.txt",
                                               "preset-010.txt"}));
}

TEST_F(PresetFolder, SaveKeyTellsWhyItCannotSave) {
  // The folder's place is taken by a file: it cannot be made.
  fs::create_directories(fs::path(shelf_.folder).parent_path());
  std::ofstream(shelf_.folder) << "in the way";
  press('w');  // a key that changes nothing
  const std::string before = said_;
  press('0');
  EXPECT_EQ(told_.rfind("scopesynth: the preset was not saved: ", 0), 0u) << told_;
  EXPECT_EQ(said_, before);  // the status block only
}

TEST_F(PresetFolder, NextKeyStepsThroughThePresetsInNameOrderAndAround) {
  press('5');
  EXPECT_EQ(first_line(), "Preset [0/0] none in [" + shelf_.folder + "]");

  press_keys("x");  // note 63
  press('0');
  const std::string first = status();
  press_keys("ttyyy+");
  press('0');
  const std::string second = status();
  write("a-mine.txt", "note 50\nlfo3_type 4\n");

  // After the last one saved: around to the first in name order, then on.
  press('5');
  EXPECT_EQ(first_line(), "Preset [1/3] loaded [" + path_of("a-mine.txt") + "]");
  EXPECT_EQ(program_->voice.note, 50);
  EXPECT_EQ(program_->voice.LFO3.type, 4);
  EXPECT_EQ(program_->voice.LFO2.freq, 0.0f);  // left out: its start value
  press('5');
  EXPECT_EQ(first_line(), "Preset [2/3] loaded [" + path_of("preset-001.txt") + "]");
  EXPECT_EQ(status(), first);
  press('5');
  EXPECT_EQ(first_line(), "Preset [3/3] loaded [" + path_of("preset-002.txt") + "]");
  EXPECT_EQ(status(), second);
  EXPECT_EQ(told_, "");
}

TEST_F(PresetFolder, AWrongPresetIsToldAndPassedOverWithNothingApplied) {
  write("a.txt", "note 40\n");
  write("b.txt", "note 41\nosc1_ampl 0.5\nlfo9_freq 3\nosc1_type 9\n");
  write("c.txt", "note 42\n");
  press('5');
  press_keys("zz");
  const std::string before = said_;
  press('5');
  EXPECT_EQ(told_, "scopesynth: " + path_of("b.txt") + ":3: unknown setting 'lfo9_freq'\n"
                   "scopesynth: " + path_of("b.txt") + ":4: osc1_type '9' is out of range: 0 to 5\n");
  EXPECT_EQ(first_line(), "Preset [2/3] not loaded [" + path_of("b.txt") + "]");
  EXPECT_EQ(status(), before);
  press('5');
  EXPECT_EQ(first_line(), "Preset [3/3] loaded [" + path_of("c.txt") + "]");
}

TEST_F(PresetFolder, StartPresetIsAFileOrANameInTheFolder) {
  write("warm.txt", "note 60\n");
  write("cold", "note 61\n");
  const std::string elsewhere = (root_ / "mine.preset").string();
  std::ofstream(elsewhere) << "note 62\n";
  struct Case {
    std::string word;
    std::string path;  // empty: refused
    std::string current;
  };
  const std::vector<Case> cases = {
      {"warm", path_of("warm.txt"), "warm.txt"},
      {"warm.txt", path_of("warm.txt"), "warm.txt"},
      {"cold", path_of("cold"), "cold"},
      {elsewhere, elsewhere, ""},
      {"none", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    CapturedOutput err;
    Preset preset;
    std::string path;
    shelf_.current = "before";
    const bool found = read_start_preset(c.word, shelf_, &preset, &path, err.stream());
    const std::string told = err.text();
    if (c.path.empty()) {
      EXPECT_FALSE(found);
      EXPECT_EQ(told, "scopesynth: --preset: 'none' is neither a file nor a preset in " +
                          shelf_.folder + "\n");
      continue;
    }
    ASSERT_TRUE(found) << told;
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(shelf_.current, c.current);
  }
}

}  // namespace
