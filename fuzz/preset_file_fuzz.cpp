// Fuzz target: any bytes, read as a preset file (the checks: fuzz/preset_file_check.h). A failed
// check aborts, which libFuzzer reports with the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/preset_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = preset_file_check::run(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "preset_file_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
