// The inputs the fuzz targets start from (fuzz/corpus/TARGET/) and those of faults they found
// (tests/data/fuzz/TARGET/), read for the tests that replay them through the same checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// (file name, bytes) of every file of both folders of `target`, in name order.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> fuzz_inputs(
    const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path data(SCOPESYNTH_TEST_DATA);
  std::vector<fs::path> files;
  const fs::path source = data.parent_path().parent_path();  // tests/data lies in the source
  for (const fs::path& dir : {source / "fuzz" / "corpus" / target, data / "fuzz" / target}) {
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    inputs.emplace_back(file.parent_path().filename().string() + "/" + file.filename().string(),
                        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  return inputs;
}

// Replays every input of `target` through `check` (bytes, size -> the failure, empty when the
// checks hold): one expectation per input, named after its file.
template <typename Check>
void expect_every_fuzz_input_passes(const std::string& target, Check check) {
  const auto inputs = fuzz_inputs(target);
  ASSERT_FALSE(inputs.empty()) << "no seeds found under fuzz/corpus/" << target;
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(check(bytes.data(), bytes.size()), "");
  }
}
