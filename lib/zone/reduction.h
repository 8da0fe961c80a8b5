// Reduction of a lattice to standard form, volume of powder constants and the axis
// exchange, on the ten-value work area (Q(A)..Q(F) in values 1..6).
#pragma once

#include <cstdint>
#include <functional>

#include "lib/zone/state.h"

namespace halvorin::zone {

// Points of the reduction at which a program may print the constants: 0 on entry, 1 after
// each round of stage 1, 2 after stage 2, 3 after stage 3.
using ReductionTrace = std::function<void(int32_t stage)>;

// Upper bound of stage alternations; a lattice that has not settled by then keeps the
// constants it has.
inline constexpr int32_t kReductionMaxRounds = 60;

// Brings Q(A)..Q(F) of `w` to the standard form in three stages (removal of centring and
// of negligible cross terms, the three shortest non-coplanar vectors, the final
// normalisation). On return w[1] = 0 marks a lattice that is not positive definite; a Q(B)
// below `abcmin` in stage 1 returns at once. With `zero_small_cross_terms` false, cross
// terms within `qequal` of zero are left as they are.
void reduce_lattice(LatticeRow& w, float qequal, float abcmin, bool zero_small_cross_terms,
                    const ReductionTrace& trace);

// Where the zone programs' reductions differ in stages 1 and 2.
struct ReductionRules {
  // The rhombic rewrite of stage 1 applies when |a - c| <= QEQUAL and e >= QEQUAL (false:
  // |a - c| < QEQUAL and e > QEQUAL).
  bool rhombic_inclusive = false;
  // Stage 2 takes a small-index Q below -0.1 as not positive definite, so exactly -0.1
  // passes (false: at or below -0.1).
  bool minus_tenth_passes = false;
};

// The stages that reduce_lattice runs, for a program that combines them with a stage 3 of
// its own. Stage 1, one pass: the cyclic rotation of the axes, then the centring rewrites
// and (with `zero_small_cross_terms`) cross terms within `qequal` of zero set to 0; false
// when Q(B) fell below `abcmin` after the rotation. Stage 2: the three shortest independent
// vectors of the thirteen candidates (h, k in -1..1, l in 0..1, one of each pair of
// opposite vectors), (1,0,0) among them; false when the lattice is not positive definite.
bool reduction_stage1_pass(LatticeRow& w, float qequal, float abcmin, bool zero_small_cross_terms,
                           const ReductionRules& rules);
bool reduction_stage2(LatticeRow& w, const ReductionRules& rules);

// Sum of |new - previous| over the six constants of `w`, with `prev` then set to them: how
// far a round of the reduction moved the lattice (the rounds stop when it moved no more
// than 0.1).
float change_since(const LatticeRow& w, LatticeRow& prev);

// Direct-cell volume (cubic angstrom) of six powder constants q[1..6]; 0 when they describe
// no cell.
float volume_of(const float* q);

// Exchanges axes I and J (1..3) of the powder constants q[1..6] together with the cross
// terms opposite them (values I+3 and J+3).
void SWAPQ(float* q, int32_t I, int32_t J);
inline void SWAPQ(LatticeRow& w, int32_t I, int32_t J) { SWAPQ(w.data(), I, J); }

// With exactly one non-zero cross term among q[4..6], exchanges the axes (SWAPQ) so that
// it is Q(E): a lone Q(D) by exchanging axes 1 and 2, a lone Q(F) by exchanging 2 and 3.
// Anything else is left as it is.
void lone_cross_term_to_e(float* q);

}  // namespace halvorin::zone
