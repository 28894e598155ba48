// Fuzz target: any sequence of console bytes, with the audio callback and a scope pass between
// keys (the checks: fuzz/console_keys_check.h). A failed check aborts, which libFuzzer reports
// with the input that caused it.
#include <cstdio>
#include <cstdlib>

#include "fuzz/console_keys_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* harness = new console_keys_check::Harness;  // kept for the whole fuzzing run
  const std::string failure = harness->run(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "console_keys_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
