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
#include "lib/runtime/numeric.h"

namespace hurp6 {

// Every record a layout gives, to one unit.
inline void write_to(Hurp6State& st, Unit unit, const halvorin::Layout& layout,
                     std::initializer_list<halvorin::OutItem> items) {
  for (const auto& rec : layout.write(items)) put(st, unit, rec);
}

// Guarded real-to-integer conversions of the whole suite.
using halvorin::round_clamped;
using halvorin::trunc_checked;
using halvorin::trunc_clamped;

}  // namespace hurp6
