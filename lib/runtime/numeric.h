// Guarded conversions of reals that come from data to integers.  A value that is not
// finite or lies outside the range never reaches an integer conversion.
#pragma once

#include <cmath>
#include <cstdint>

namespace halvorin {

// Truncation toward zero.  False (and `out` untouched) when the value is not finite or its
// truncation lies outside [lo, hi]: the caller treats the case as a failed candidate.
inline bool trunc_checked(double value, int32_t lo, int32_t hi, int32_t& out) {
  if (!std::isfinite(value)) return false;
  const double t = std::trunc(value);
  if (t < static_cast<double>(lo) || t > static_cast<double>(hi)) return false;
  out = static_cast<int32_t>(t);
  return true;
}

// Truncation toward zero held to [lo, hi]; NaN gives lo.  For limits ("at most 5000 bins"),
// where a larger value simply means the limit.
inline int32_t trunc_clamped(double value, int32_t lo, int32_t hi) {
  if (std::isnan(value)) return lo;
  if (value >= static_cast<double>(hi)) return hi;
  if (value <= static_cast<double>(lo)) return lo;
  return static_cast<int32_t>(std::trunc(value));
}

// Nearest integer (halves away from zero) held to [lo, hi]; NaN gives lo.
inline int32_t round_clamped(double value, int32_t lo, int32_t hi) {
  if (std::isnan(value)) return lo;
  return trunc_clamped(value < 0.0 ? value - 0.5 : value + 0.5, lo, hi);
}

}  // namespace halvorin
