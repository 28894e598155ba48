// Float comparison by bit pattern: `==` would hide -0.0 against 0.0 and a NaN.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t float_bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
