/*
 * Text output only: neither method changes the gate, and print() needs a non-null stream.
 */
#include "synth/vca.h"

void Vca::untrig(std::FILE* stream) const {
  if (stream != nullptr) std::fputs("UNTRIG\n", stream);
}

void Vca::print(std::FILE* stream) const {
  std::fprintf(stream, "VCA [%f][%f][%f] \n", double(attack), double(decay), double(sustain));
}
