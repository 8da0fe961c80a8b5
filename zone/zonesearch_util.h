// Small helpers shared by the zone finding, zone evaluation and lattice
// building routines: guarded real-to-integer conversion and record output
// through a layout.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "hurp6_io.h"
#include "hurp6_state.h"
#include "lib/runtime/format.h"

namespace hurp6::zs {

// Truncation toward zero of a real that comes from data. False (and `out`
// untouched) when the value is not finite or lies outside [lo, hi], so the
// caller can treat the case as a failed candidate instead of undefined
// behaviour.
inline bool trunc_checked(float value, int32_t lo, int32_t hi, int32_t& out) {
  if (!std::isfinite(value)) return false;
  const float t = std::trunc(value);
  if (t < static_cast<float>(lo) || t > static_cast<float>(hi)) return false;
  out = static_cast<int32_t>(t);
  return true;
}

// Truncation clamped to [lo, hi]: for limits such as "at most 5000 bins",
// where a larger (or non-finite, i.e. unbounded) value means the limit.
inline int32_t trunc_clamped(float value, int32_t lo, int32_t hi) {
  if (std::isnan(value)) return lo;
  if (value >= static_cast<float>(hi)) return hi;
  if (value <= static_cast<float>(lo)) return lo;
  return static_cast<int32_t>(std::trunc(value));
}

// Every record a layout gives, to one unit.
inline void emit(Hurp6State& st, Unit unit, const halvorin::Layout& layout,
                 std::initializer_list<halvorin::OutItem> items) {
  for (const auto& rec : layout.write(items)) put(st, unit, rec);
}

inline void emit_text(Hurp6State& st, Unit unit, std::string_view text) { put(st, unit, text); }

}  // namespace hurp6::zs
