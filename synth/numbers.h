// The numeric rules of the synthesis, one helper each.
//
// Signal values and settings are 32-bit floats; every computation on them is carried out in
// double and rounded to float once, when it is stored. Float-to-integer conversion truncates
// toward zero to 64 bits and keeps the low 32; the integer remainder truncates. These helpers
// make each rule visible at the place it applies and keep every conversion defined for any
// input, NaN and infinities included.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the synthesis relies on IEEE 754 single and double precision");
// Every expression must round to its own type: an x87 build that keeps intermediates in
// extended precision would give other results.
static_assert(FLT_EVAL_METHOD == 0, "float and double expressions must be evaluated in their own type");

// Rounds a double result to the float it is stored as (IEEE round to nearest even; beyond the
// float range it gives an infinity, as IEEE 754 defines).
inline float to_float(double x) { return static_cast<float>(x); }

// Truncates toward zero to a 64-bit integer and keeps its low 32 bits, as a signed value.
// Exact for |x| < 2^63; NaN and magnitudes of 2^63 or more give 0.
inline int32_t to_int32(double x) {
  if (!(std::fabs(x) < 9223372036854775808.0)) return 0;  // 2^63; false for NaN too
  const auto low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
  return low <= 0x7FFFFFFFu ? static_cast<int32_t>(low)
                            : static_cast<int32_t>(low - 0x80000000u) - 0x7FFFFFFF - 1;
}

// 32-bit two's-complement sum: wraps where the plain sum would overflow.
inline int32_t wrap_add(int32_t a, int32_t b) {
  const uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
  return sum <= 0x7FFFFFFFu ? static_cast<int32_t>(sum)
                            : static_cast<int32_t>(sum - 0x80000000u) - 0x7FFFFFFF - 1;
}

// Truncating remainder: its sign follows the dividend. The divisor must not be 0; any other
// divisor is fine (INT32_MIN / -1 never overflows here, since -1 is answered directly).
inline int32_t trunc_rem(int32_t dividend, int32_t divisor) {
  if (divisor == -1) return 0;
  return dividend % divisor;
}
