// The dichotomy over the reciprocal angles Alpha* and Beta*: with Q(A), Q(B), Q(C) and Q(F)
// fixed, a cell is fixed by Alpha* and Beta* (Q(D) = 2 b* c* cos Alpha*, Q(E) = 2 c* a*
// cos Beta*). Boxes of 2.5 degrees are tested against the observed lines with the box test
// and halved while they pass, down to the seventh level. The programs that search a basis set
// this way differ only in what they keep of a passing level-7 box and in what they show while
// searching; they pass those in as a DichotomyProgram.
#pragma once

#include <cstdint>

#include "gridsearch/grid_dictest.h"

namespace halvorin::gridsearch {

inline constexpr float kRadPerDegree = 3.14159265f / 180.0f;
inline constexpr int32_t kDichotomyLevels = 7;

// trunc(10^8 x) as a 32-bit integer: the box test's scale. The input checks keep Q' = Q/10^4
// of every line within range.
int32_t scaled(float x);

class Dichotomy;

// What a program does with the search's boxes.
class DichotomyProgram {
 public:
  virtual ~DichotomyProgram() = default;
  // A box that still passes at the seventh level, Alpha* from alo to ahi and Beta* from blo to
  // bhi (radians, the box's own angles before the sign of the pass). It sets the search's
  // reference angles u and v of the cell it keeps, and `full` when nothing more can be kept.
  virtual void store(Dichotomy& s, float alo, float ahi, float blo, float bhi) = 0;
  // A level-1 box that passed has been searched through.
  virtual void level1_searched() {}
  // Whether a level-7 box near the cell stored last is passed over like the boxes of the
  // levels above it (otherwise `store` decides about it).
  virtual bool skips_near_last_at_level7() const { return true; }
};

// The search over one basis set.
class Dichotomy {
 public:
  // The basis set as Q' = Q/10^4 (1/A^2); the box test's data for it (the lines' windows are
  // set by the program) with the index limits from QN, the Q' of the last line searched, set
  // anew for every box.
  Dichotomy(BoxTest& box, DichotomyProgram& program, float qa, float qb, float qc, float qf, float qn, int32_t lmin);

  // Scans the level-1 boxes from Alpha* = 90 degrees down to ALPMIN and from Beta* = 90 (or,
  // with Q(F) not 0, 180 less BETMIN) down to BETMIN, in both signs of Q(E) where Q(F) is not
  // 0, and halves every box that leaves at most `limit` lines unmatched. QF is in Q units.
  void run(float QF, float ALPMIN, float BETMIN, int32_t limit);

  BoxTest& box;
  DichotomyProgram& program;
  IndexLimits limits;
  float efac = 0.0f, dfac = 0.0f;  // 2 c* a* and 2 b* c*
  float delta1 = 2.5f * kRadPerDegree;
  float u = 3.0f, v = 3.0f;  // reference angles of the cell stored last
  int32_t pass = 1;          // 2: the pass with Q(E) negated
  int32_t limit = 1;         // unmatched lines a box may leave
  bool full = false;

 private:
  int32_t e_of(float beta) const;
  int32_t d_of(float alpha) const;
  bool passes(int32_t e1, int32_t e2, int32_t d1, int32_t d2);
  // The four half-boxes of a passing box of level `level - 1` with top corner (ahi, bhi).
  void subdivide(int32_t level, float ahi, float bhi);
};

}  // namespace halvorin::gridsearch
