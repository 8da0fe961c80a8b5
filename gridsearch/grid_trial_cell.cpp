#include "gridsearch/grid_trial_cell.h"

#include <cmath>

namespace halvorin::gridsearch {

namespace {
constexpr float kDegPerRad = 180.0f / 3.14159265f;
}  // namespace

TrialCellConstants trial_cell_constants(float as, float bs, float cs, float alpha, float beta, float cg, float sg,
                                        float (*acos)(float)) {
  TrialCellConstants t;
  const float ca = std::cos(alpha), sa = std::sin(alpha), cb = std::cos(beta), sb = std::sin(beta);
  t.factv = 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
  t.vstar = t.factv;
  t.reciprocal_angles = {acos(ca) * kDegPerRad, acos(cb) * kDegPerRad, acos(cg) * kDegPerRad};
  if (t.factv > 0.0f) {
    // Edges divided by V* as the design writes them: the kernel's reciprocal_of multiplies by
    // 1/V* and rounds otherwise (its angle cosines are these).
    t.vstar = std::sqrt(t.factv) * as * bs * cs;
    t.direct[0] = bs * cs * sa / t.vstar;
    t.direct[1] = as * cs * sb / t.vstar;
    t.direct[2] = as * bs * sg / t.vstar;
    t.direct[3] = acos((cb * cg - ca) / (sb * sg)) * kDegPerRad;
    t.direct[4] = acos((cg * ca - cb) / (sa * sg)) * kDegPerRad;
    t.direct[5] = acos((ca * cb - cg) / (sa * sb)) * kDegPerRad;
  }
  return t;
}

}  // namespace halvorin::gridsearch
