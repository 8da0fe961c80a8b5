// The constants printed for a trial cell of a two-angle dichotomy, shared by the programs
// that search a basis set that way.
#pragma once

#include <array>

namespace halvorin::gridsearch {

struct TrialCellConstants {
  float factv = 0.0f;                     // FACTV: V* squared over (a* b* c*) squared
  float vstar = 0.0f;                     // V*; FACTV itself when FACTV is 0 or less
  std::array<float, 3> reciprocal_angles{};  // alpha*, beta*, gamma* in degrees
  std::array<float, 6> direct{};          // a, b, c, alpha, beta, gamma; zero when FACTV <= 0
};

// The constants of the trial cell with reciprocal axes AS, BS, CS, reciprocal angles ALPHA and
// BETA (radians) and gamma* given by its cosine CG and sine SG. ACOS is the arc cosine the
// calling program uses.
TrialCellConstants trial_cell_constants(float as, float bs, float cs, float alpha, float beta, float cg, float sg,
                                        float (*acos)(float));

}  // namespace halvorin::gridsearch
