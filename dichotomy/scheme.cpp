/*
 * Shared helpers of the searches: two guarded conversions from real to integer, two checks that
 * read the candidate lists without changing them, and two listing writers.
 */
#include "dichotomy/scheme.h"

#include <cmath>
#include <cstdint>

#include "lib/runtime/format.h"

namespace halvorin::merdan {

using halvorin::Layout;

bool edge_factor(float qscale, float edge, int32_t& factor) {
  // Written as a negation so that an edge that is not a number fails too. On failure the factor
  // keeps its old value, so callers must skip the box.
  if (!(edge > 0.0f)) return false;
  const float f = qscale / (edge * edge);
  // Converting a real beyond the int32_t range is undefined; 2.0e9 stays below the limit of
  // 2147483647.
  if (!(f < 2.0e9f)) return false;
  factor = static_cast<int32_t>(f);
  return true;
}

bool index_limit(float edge, float d, int32_t& limit) {
  if (!(d > 0.0f)) return false;
  const float h = edge / d;
  if (!(h >= 0.0f && h < 1.0e6f)) return false;
  limit = static_cast<int32_t>(h);
  return true;
}

bool later_line_empty(const MerdanState& s) {
  // Counting from 0, 5 is the sixth line.
  for (int32_t line = 5; line < s.lt.NLIN; ++line)
    if (s.cand.at(1, line).empty()) return true;
  return false;
}

bool neighbours_single_same(const MerdanState& s, int32_t level) {
  for (int32_t i = 0; i + 1 < s.lt.NLIN; ++i) {
    const std::vector<Triple>& a = s.cand.at(level, i);
    const std::vector<Triple>& b = s.cand.at(level, i + 1);
    if (a.size() == 1 && b.size() == 1 && a[0] == b[0]) return true;
  }
  return false;
}

void write_separator(MerdanState& s) {
  static const Layout kSeparator("(' ',50X,9('-'),/)");
  s.units.put(Unit::LISTING, kSeparator);
}

void write_iterations(MerdanState& s) {
  static const Layout kIterations("(/,/,2X,'ITERATION NUMBER AT EACH DICHOTOMY LEVEL :',7I5)");
  const auto& it = s.cand.ITER;
  s.units.put({Unit::LISTING, Unit::CONSOLE}, kIterations, {it[0], it[1], it[2], it[3], it[4], it[5], it[6]});
}

}  // namespace halvorin::merdan
