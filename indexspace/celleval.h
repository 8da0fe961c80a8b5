// Candidate evaluation: indexing of the observed lines with a candidate's
// constants, refinement by least squares, de Wolff's M20 (P. M. de Wolff (1968),
// J. Appl. Cryst. 1, 108-113), print-out and the hand-over of accepted candidates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "indexspace/candtest.h"
#include "indexspace/cores.h"
#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

// Evaluates columns 1..NSOL of the candidate buffer; NPAR is the search's
// number of parameters (3, 4 or 6), also the number of its base lines.
void CELLEVAL(JarvState& st, int32_t NSOL, int32_t NPAR);

// Result of one indexing run.
struct IndexResult {
  int32_t NPARC = 0;  // 6 general setting, 4 one cross term (in A4), 3 none
  int32_t NIDX = 0;   // lines indexed (0: constants rejected)
  int32_t NCALC = 0;  // entries written to the calculated-line table
  int32_t NC20 = 0;   // reflections below Q20 (the origin not counted)
};

// Indexes QS[1..NOBS] of the evaluation block with the constants A[1..6],
// which it may permute into the setting it reports. MODE 2 also counts NC20
// and fills the calculated-line table.
IndexResult QINDEX(JarvState& st, Constants& A, float QMAX, int32_t MAXCALC, int32_t NOBS, int32_t MODE, float Q20);

// Upper bound of the reflections one indexing run may generate; constants
// with a tiny cell beyond it are rejected (NIDX = 0).
inline constexpr int64_t kMaxReflections = 2000000;
// Upper bound of the refinement passes of one candidate: with lines matched
// exactly the shrinking tolerance would otherwise never end the passes.
inline constexpr int32_t kMaxEvalPasses = 60;

// QINDEX on a given evaluation block (one per worker when candidates are
// evaluated side by side).
IndexResult QINDEX_BLOCK(EvalBlock& ev, Constants& A, float QMAX, int32_t MAXCALC, int32_t NOBS, int32_t MODE,
                         float Q20);

// Evaluations kept for the later batches of the search.
int32_t kept_evaluations(const JarvState& st);

// Sorts the candidate buffer's keys U[1..N] ascending, the constants moving
// with their key.
void QSORTC(JarvState& st, int32_t N);
// Sorts QS[1..N] of the evaluation block ascending with their marks MARK0.
void QSORTC_LINES(JarvState& st, int32_t N);
// Sorts entries 1..N of the calculated-line table on Q (straight insertion).
void CALCSORT(JarvState& st, int32_t N);
void CALCSORT_BLOCK(EvalBlock& ev, int32_t N);

}  // namespace halvorin::jarv
