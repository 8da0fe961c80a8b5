// Small metric steps that the reduction search, the table of forms and the cell arithmetic
// share.  Metric6 and the tolerance conventions are described in redcell.h.
#pragma once

#include <array>
#include <cmath>
#include <utility>

#include "trialerror/redcell.h"

namespace halvorin::druso {

// Exchange of two axes moves both diagonal terms and the cross terms with them.
inline void swap12(Metric6& g) {
  std::swap(g.A, g.B);
  std::swap(g.D, g.E);
}
inline void swap23(Metric6& g) {
  std::swap(g.B, g.C);
  std::swap(g.E, g.F);
}
inline void swap13(Metric6& g) {
  std::swap(g.A, g.C);
  std::swap(g.D, g.F);
}

// abs(x + abs(x)) <= t: x is at most t/2, or negative.
inline bool at_most_half(float x, float t) { return std::fabs(x + std::fabs(x)) <= t; }

// A root whose argument rounding took just below zero counts as zero.
inline float root(float x) { return x > 0.0f ? std::sqrt(x) : 0.0f; }

// The metric as the full symmetric matrix.
inline std::array<std::array<float, 3>, 3> full(const Metric6& g) {
  return {{{g.A, g.F, g.E}, {g.F, g.B, g.D}, {g.E, g.D, g.C}}};
}

}  // namespace halvorin::druso
