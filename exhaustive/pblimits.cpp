// The upper index limits of the basic lines.
#include <algorithm>
#include <vector>

#include "exhaustive/pbcards.h"
#include "lib/runtime/format.h"

namespace halvorin::pemb {

using halvorin::Layout;
using halvorin::OutItem;

void upper_limits(PembState& st) {
  static const Layout kLimits(
      "('UPPER LIMITS FOR THE INDICES OF BASIC LINES  ',/,(' LINE NO.',I2,'   H**2+K**2+L**2...',I3))");
  const Params& P = st.params;
  const Lines& L = st.lines;
  Search& S = st.search;
  const int32_t last = std::max(P.NLINE, int32_t{1});
  int32_t p = 1;
  int32_t skipped = 0;
  for (int32_t j = 1; j <= kMaxBas; ++j) {
    // Lines not marked sure may be extraneous, so up to NEXTR of them are passed over and the
    // limit comes from a later, larger Q. The allowance is shared by all basic lines, as skipped
    // is not reset.
    while (!L.SURE[p] && skipped < P.NEXTR && p < last) {
      ++p;
      ++skipped;
    }
    // With MAXH1 4, Q(1) 0.01 and Q(p) 0.025 this gives 11.00001, cut to 11; the small excess
    // keeps rounding from losing a unit.
    const float limit = L.QOBS[1] > 0.0f
                            ? L.QOBS[p] * static_cast<float>(P.MAXH1) / L.QOBS[1] + 1.00001f
                            : 1.0f;
    // The index tables end at the sum 1000: a larger limit would reach past them.
    if (!(limit < static_cast<float>(kMaxIndexSum)))
      S.LIMH[j] = kMaxIndexSum;
    else if (limit < 1.0f)
      S.LIMH[j] = 1;
    else
      S.LIMH[j] = static_cast<int32_t>(limit);
    if (p < last) ++p;
  }
  S.NBAS = std::min(6 + P.NDEG, kMaxBas);
  std::vector<OutItem> items;
  for (int32_t j = 1; j <= S.NBAS; ++j) {
    items.emplace_back(j);
    items.emplace_back(S.LIMH[j]);
  }
  st.io.units.put(st.listu.LUOUT, kLimits.write(items));
}

}  // namespace halvorin::pemb
