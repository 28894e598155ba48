// Fuzz target: the start-up dialog fed any keys against a scripted back end (the checks:
// fuzz/output_dialog_check.h). A failed check aborts, which libFuzzer reports with the input
// that caused it.
#include <cstdio>
#include <cstdlib>

#include "fuzz/output_dialog_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = output_dialog_check::run(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "output_dialog_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
