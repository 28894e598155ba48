// Vca: the gate of the voice, which note triggering acts on.
//
// `trig()` opens the gate for the rest of the run; `untrig()` only announces the release.
// The three parameters are edited and shown by the controls; nothing reads them to shape the
// sound. Used on the control thread only, so its fields are plain.
#pragma once

#include <cstdint>
#include <cstdio>

struct Vca {
  int32_t gate = 0;
  float attack = 10.0f;
  float decay = 400.0f;
  float sustain = 0.0f;

  void trig() { gate = 1; }
  void untrig(std::FILE* stream) const;  // "UNTRIG" to `stream`; nothing when it is null
  void print(std::FILE* stream) const;
};
