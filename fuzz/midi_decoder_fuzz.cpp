// Fuzz target: any MIDI byte stream, decoded and applied to the program (the checks:
// fuzz/midi_decoder_check.h). A failed check aborts, which libFuzzer reports with the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/midi_decoder_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = midi_decoder_check::run(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "midi_decoder_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
