/*
 * Searches a basis set by recursive bisection of an angle grid. The constructor loads the scaled
 * basis set into the shared BoxTest, whose line windows must be filled before `run`. `run` walks
 * the coarse boxes, `passes` tests each box it is given, and `subdivide` recurses depth first
 * until the program's `store` takes a box. Through u, v and `full`, `store` steers which boxes are
 * still tested.
 */
#include "gridsearch/grid_dichotomy.h"

#include <cmath>

#include "lib/runtime/numeric.h"

namespace halvorin::gridsearch {

// The clamp is symmetric and leaves out -2147483648, so `e_of` can negate any result without
// overflow.
int32_t scaled(float x) { return halvorin::trunc_clamped(1.0e8f * x, -2147483647, 2147483647); }

Dichotomy::Dichotomy(BoxTest& b, DichotomyProgram& p, float qa, float qb, float qc, float qf, float qn,
                     int32_t lmin)
    : box(b), program(p), limits(index_limits(qa, qb, qc, qf, qn)) {
  const float as = std::sqrt(qa), bs = std::sqrt(qb), cs = std::sqrt(qc);
  dfac = 2.0f * bs * cs;
  efac = 2.0f * as * cs;
  box.IQA = scaled(qa);
  box.IQB = scaled(qb);
  box.IQC = scaled(qc);
  box.IQF = scaled(qf);
  box.HMAX = limits.H;
  box.KMAX = limits.K;
  box.LMAX = limits.L;
  box.LMIN = lmin;
}

int32_t Dichotomy::e_of(float beta) const {
  const int32_t e = scaled(efac * std::cos(beta));
  return pass == 2 ? -e : e;
}

int32_t Dichotomy::d_of(float alpha) const { return scaled(dfac * std::cos(alpha)); }

bool Dichotomy::passes(int32_t e1, int32_t e2, int32_t d1, int32_t d2) {
  // The limits must be set first: DICTEST reads them from `box` and leaves in IRES what
  // `unmatched_lines` counts.
  set_box_limits(box, limits, e1, e2, d1, d2);
  DICTEST(box, e1, e2, d1, d2, pass);
  return unmatched_lines(box, limit) <= limit;
}

void Dichotomy::subdivide(int32_t level, float ahi, float bhi) {
  // Level 2 halves delta1 to 1.25 degrees; level 7 divides it by 64, to about 0.039 degrees.
  const float width = delta1 / static_cast<float>(1 << (level - 1));
  const bool skip_near = level < kDichotomyLevels || program.skips_near_last_at_level7();
  for (int32_t i = 1; i <= 2 && !full; ++i) {
    const float bh = bhi - static_cast<float>(i - 1) * width, bl = bh - width;
    const int32_t e1 = e_of(bl), e2 = e_of(bh);
    for (int32_t j = 1; j <= 2 && !full; ++j) {
      const float ah = ahi - static_cast<float>(j - 1) * width, al = ah - width;
      // Near the cell stored last: its neighbours would only give the same cell again.
      if (skip_near && std::fabs(al - u) < 0.035f && std::fabs(bl - v) < 0.035f) continue;
      if (!passes(e1, e2, d_of(al), d_of(ah))) continue;
      if (level < kDichotomyLevels)
        subdivide(level + 1, ah, bh);
      else
        program.store(*this, al, ah, bl, bh);
    }
  }
}

void Dichotomy::run(float QF, float ALPMIN, float BETMIN, int32_t box_limit) {
  limit = box_limit;
  const float alpmin = (ALPMIN > 90.0f ? 180.0f - ALPMIN : ALPMIN) * kRadPerDegree;
  const float betmin = (BETMIN > 90.0f ? 180.0f - BETMIN : BETMIN) * kRadPerDegree;
  const float right = 90.0f * kRadPerDegree;
  const float btop = std::fabs(QF) < 0.01f ? right : 180.0f * kRadPerDegree - betmin;
  // Adding 1 before truncation lets the last box reach the minimum: for 61 degrees, 29 / 2.5 + 1 =
  // 12.6 gives 12 boxes, the lowest from 62.5 to 60.
  const int32_t na = halvorin::trunc_clamped((right - alpmin) / delta1 + 1.0f, 0, 1000);
  const int32_t nb = halvorin::trunc_clamped((btop - betmin) / delta1 + 1.0f, 0, 1000);
  const int32_t ns = box.IQF != 0 ? 2 : 1;
  for (int32_t i = 1; i <= nb && !full; ++i) {
    const float bh = btop - static_cast<float>(i - 1) * delta1, bl = bh - delta1;
    for (pass = 1; pass <= ns && !full; ++pass) {
      // Must follow the change of `pass`, whose sign `e_of` applies.
      const int32_t e1 = e_of(bl), e2 = e_of(bh);
      for (int32_t j = 1; j <= na && !full; ++j) {
        const float ah = right - static_cast<float>(j - 1) * delta1, al = ah - delta1;
        if (!passes(e1, e2, d_of(al), d_of(ah))) continue;
        subdivide(2, ah, bh);
        program.level1_searched();
      }
    }
  }
}

}  // namespace halvorin::gridsearch
