// Helpers of the HURP6 stages: records through a layout, guarded
// real-to-integer conversions.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "hurp6_io.h"
#include "hurp6_state.h"
#include "lib/runtime/format.h"

namespace hurp6 {

// Every record a layout gives, to one unit.
inline void write_to(Hurp6State& st, Unit unit, const halvorin::Layout& layout,
                     std::initializer_list<halvorin::OutItem> items) {
  for (const auto& rec : layout.write(items)) put(st, unit, rec);
}

// Truncation toward zero of a real that comes from data; values outside
// [lo, hi] (and NaN) are clamped, so an index never leaves its range.
inline int32_t trunc_to(double value, int32_t lo, int32_t hi) {
  if (std::isnan(value)) return lo;
  if (value >= static_cast<double>(hi)) return hi;
  if (value <= static_cast<double>(lo)) return lo;
  return static_cast<int32_t>(std::trunc(value));
}

// Nearest integer (halves away from zero), clamped like trunc_to.
inline int32_t round_to(double value, int32_t lo, int32_t hi) {
  if (std::isnan(value)) return lo;
  return trunc_to(value < 0.0 ? value - 0.5 : value + 0.5, lo, hi);
}

}  // namespace hurp6
