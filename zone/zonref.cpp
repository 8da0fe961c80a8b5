/*
 * Forwards picture and refinement calls to the shared zone routines, adding the OUT unit and, for
 * ZONREF, the line count NQ2.
 */
#include "zone/zonref.h"

#include "lib/zone/zone_grid.h"

namespace halvorin::hurp6 {

void GRIDROW(Hurp6State& st, int32_t& IROW, float QC, int32_t MODE) {
  zone::GRIDROW(st, static_cast<int32_t>(Unit::OUT), IROW, QC, MODE);
}

void ZONREF(Hurp6State& st, bool P, float& A, float& B, float& F, float QMAX, int32_t J) {
  zone::ZONREF(st, static_cast<int32_t>(Unit::OUT), st.par.NQ2, P, A, B, F, QMAX, J);
}

}  // namespace halvorin::hurp6
