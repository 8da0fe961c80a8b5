// Helpers of the HURP6 stages: the hit-window sums and guarded real-to-integer conversions.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "lib/cell/kernel.h"
#include "zone/hurp6_io.h"
#include "zone/hurp6_state.h"
#include "lib/runtime/format.h"
#include "lib/runtime/numeric.h"

namespace halvorin::hurp6 {

// Degrees per radian, to the figures the program's conversions of 2-theta
// and cell angles have always used.
inline constexpr float kDeg = cell::kDegreesPerRadian7;

// Hits of the six histogram bins lb..lb+5 (one tolerance wide) and their
// bin-weighted sum, from which the window's mean bin follows.
struct WindowSum {
  int32_t hits = 0;
  int32_t weighted = 0;
};
inline WindowSum window_sum(const std::array<int32_t, kHistMax + 1>& itl, int32_t lb) {
  WindowSum w;
  for (int32_t j = lb; j <= lb + 5; ++j) {
    w.hits += itl[static_cast<size_t>(j)];
    w.weighted += j * itl[static_cast<size_t>(j)];
  }
  return w;
}

// Place of a window with `hits` in a list ranked by descending hits: the
// first of entries 1..last with fewer hits (equal hits stay ahead), 0 when
// none.
inline int32_t insertion_place(const int32_t* ranked_hits, int32_t last, int32_t hits) {
  for (int32_t i = 1; i <= last; ++i)
    if (ranked_hits[i] < hits) return i;
  return 0;
}

// Guarded real-to-integer conversions of the whole suite.
using halvorin::round_clamped;
using halvorin::trunc_checked;
using halvorin::trunc_clamped;

}  // namespace halvorin::hurp6
