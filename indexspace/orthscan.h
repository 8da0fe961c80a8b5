// The orthorhombic search in index space, its net test and the plane test
// that chooses its third base lines.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

// The search: base lines from the first two lines and the third lines of the
// plane test; candidates to the candidate test with NPAR = 3.
void ORTHSCAN(JarvState& st, float V1Z, float VD1Z, int32_t NZMAX, int32_t ITA);

// Volume windows of one base-line set: TLO/THI[1..MZ], entry 1 the largest cell.
struct OrthWindows {
  int32_t MZ = 0;
  std::vector<float> TLO, THI;  // 1-based
  float FLOOR = 0.0f;
};

// Index-space walk of one base-line set; false when the time limit ended it.
bool ORTHGRID(JarvState& st, int32_t NQ, float Q1, float Q2, float Q3, float VHI, float VLO, int32_t MZ,
              int32_t& NSTART, int32_t& NCAND, int32_t ITA);

// Acceptance and storage of one solution; DET out (unchanged when the floor rejects).
void ORTHCELL(JarvState& st, float A1, float A2, float A3, int32_t& NSTART, int32_t& NCAND, int32_t ITA,
              const OrthWindows& win, int32_t NQ, float& DET);

// Line test against Q = h^2 A1 + k^2 A2 + l^2 A3, h, k, l = 0..9, of lines
// NFIRST..NTOP. MODE != 0: NFIT = 1 when at most LUFM lines stay unexplained,
// else -1. MODE = 0 (l = 0 only): counts explained lines, raises HIT of each
// and keeps the list in LISTB when the count exceeds NFIT (then raised).
void NET2D(JarvState& st, float A1, float A2, float A3, int32_t NLAST, int32_t NFIRST, int32_t NTOP, int32_t MODE,
           int32_t& NFIT);

// Test print of candidates N1..N2 of the buffer.
void CANDPRT(JarvState& st, int32_t N1, int32_t N2);

// Which of lines NFIRST..NTOP lie on one rectangular net of lines 1 and 2;
// returns the lines proposed as third base lines.
std::vector<int32_t> PLANETST(JarvState& st, int32_t NFIRST, int32_t NTOP);

}  // namespace halvorin::jarv
