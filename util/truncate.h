// Float-to-integer conversion that truncates toward zero, as a cast does,
// but is defined for every value: out-of-range values saturate, and NaN
// gives INT32_MIN (as x86's conversion does), a position nothing plots at.
#pragma once

#include <cstdint>

inline int32_t TruncateToInt32(double value) {
  if (value != value) return INT32_MIN;
  if (value >= 2147483648.0) return INT32_MAX;
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}
