// The inputs the fuzz targets start from (fuzz/corpus/TARGET/) and those of faults they found
// (tests/data/fuzz/TARGET/), read for the tests that replay them through the same checks.
#pragma once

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
