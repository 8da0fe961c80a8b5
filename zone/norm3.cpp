/*
 * Runs the shared lattice reduction in place on the state's work buffer, optionally listing the
 * constants by stage, and computes volumes from rows of the lattice table.
 */
#include "zone/norm3.h"

#include "lib/zone/reduction.h"
#include "zone/hurp6_util.h"

namespace halvorin::hurp6 {
namespace {

const halvorin::Layout kLattice("(' LATTICE IS',6F8.1)");
const halvorin::Layout kReduced("(' REDUCED   ',6F8.1)");
const halvorin::Layout kReduced2("(' REDUCED2  ',6F8.1)");
const halvorin::Layout kReduced3("(' REDUCED3  ',6F8.1)");

}  // namespace

void NORM3(Hurp6State& st) {
  auto& w = st.latt.WORK;
  zone::ReductionTrace trace;
  if (st.sw.TESTOUT)
    trace = [&st, &w](int32_t stage) {
      // The stage number indexes this table unchecked, so it must stay within 0 to 3.
      static const halvorin::Layout* const kStage[4] = {&kLattice, &kReduced, &kReduced2, &kReduced3};
      st.units.put(Unit::OUT, *kStage[stage], {w[1], w[2], w[3], w[4], w[5], w[6]});
    };
  zone::reduce_lattice(w, st.lines.QEQUAL, st.lines.ABCMIN, true, trace);
}

float QVOLUME(const Hurp6State& st, int32_t N) {
  // Rows count from 1, so N = 0 yields zero volume, while N equal to rows() is still read.
  if (N < 1 || N > st.latt.rows()) return 0.0f;
  return zone::volume_of(st.latt.LATT[static_cast<size_t>(N)].data());
}

}  // namespace halvorin::hurp6
