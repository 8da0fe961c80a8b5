/*
 * Keeps one entry per basis set in st.bsets, indexed from 1. BSETREC fills in the constants,
 * PEDTALLY adds the first summary line and its rank in ORDER, and BSLWRITE reads both, so it has
 * to run last.
 */
#include "gridsearch/sova_bsets.h"

#include <array>

#include "lib/runtime/format.h"

namespace halvorin::sova {
namespace {

const halvorin::Layout kCount("(I2)");
const halvorin::Layout kRecord("(4F12.5,I4,F8.2,I6,I3)");

}  // namespace

void BSETCLR(SovaState& st) {
  auto& b = st.bsets;
  b.QA.fill(0.0f);
  b.QB.fill(0.0f);
  b.QC.fill(0.0f);
  b.QF.fill(0.0f);
  b.NSAVED.fill(0);
  b.BI20.fill(0);
  b.BMERIT.fill(0.0f);
  b.ORDER.fill(0);
}

void BSETREC(SovaState& st, int32_t NBSNEW, int32_t ROW) {
  auto& b = st.bsets;
  // An out-of-range set or row leaves NBS and the entries untouched.
  if (NBSNEW < 1 || NBSNEW > b.MAXBS || ROW < 1 || ROW > st.latt.rows()) return;
  b.NBS = NBSNEW;
  const auto& r = st.latt.LATT[static_cast<size_t>(ROW)];
  const size_t n = static_cast<size_t>(NBSNEW);
  b.QA[n] = r[1];
  b.QB[n] = r[2];
  b.QC[n] = r[3];
  b.QF[n] = r[6];
}

void PEDTALLY(SovaState& st, int32_t PED, int32_t I20, float MERIT) {
  auto& b = st.bsets;
  // Pedigree 30007 gives 3, its remainder 7 being the cell's number within that set.
  const int32_t bs = PED / 10000;
  // A given lattice's pedigree (its input number) names no basis set.
  if (bs < 1 || bs > b.MAXBS) return;
  const size_t n = static_cast<size_t>(bs);
  // A nonzero BI20 marks the set as tallied, so later lines change nothing.
  if (b.BI20[n] != 0) return;
  if (b.NUSED >= kMaxBasisSets) return;
  ++b.NUSED;
  b.ORDER[static_cast<size_t>(b.NUSED)] = bs;
  b.BI20[n] = I20;
  b.BMERIT[n] = MERIT;
}

void BSLWRITE(SovaState& st) {
  const auto& b = st.bsets;
  st.units.put(kBslUnit, kCount, {b.NBS});
  std::array<int32_t, kMaxBasisSets + 1> order{};
  // Listing a set once only keeps n from passing NBS.
  std::array<bool, kMaxBasisSets + 1> listed{};
  int32_t n = 0;
  for (int32_t i = 1; i <= b.NUSED; ++i) {
    const int32_t bs = b.ORDER[static_cast<size_t>(i)];
    if (bs < 1 || bs > b.NBS || listed[static_cast<size_t>(bs)]) continue;
    order[static_cast<size_t>(++n)] = bs;
    listed[static_cast<size_t>(bs)] = true;
  }
  // With NBS 4 and ORDER 3, 1, the records run 3, 1, 2, 4.
  for (int32_t bs = 1; bs <= b.NBS; ++bs)
    if (!listed[static_cast<size_t>(bs)]) order[static_cast<size_t>(++n)] = bs;
  for (int32_t i = 1; i <= n; ++i) {
    const size_t s = static_cast<size_t>(order[static_cast<size_t>(i)]);
    st.units.put(kBslUnit, kRecord,
                 {b.QA[s], b.QB[s], b.QC[s], b.QF[s], b.BI20[s], b.BMERIT[s], b.NSAVED[s], static_cast<int32_t>(s)});
  }
}

}  // namespace halvorin::sova
