// The stages of the refinement, shared by its files: indexing, least squares, the direct
// cell and the listing.  Not for use outside the refinement.
#pragma once

#include <array>
#include <cstdint>

#include "lib/cell/kernel.h"
#include "trialerror/druso.h"

namespace halvorin::druso {

constexpr double kDeg = cell::kDegreesPerRadian<double>;  // degrees per radian
constexpr int32_t kMaxRefineIndex = 1000;   // beyond this a cell is too small for the line list

// ---- indexing ----
float sst_of(const std::array<float, 6>& q, int32_t isys, int32_t h, int32_t k, int32_t l);
// Largest m with m^2 * p <= qmax, or the least with m^2 * p > qmax when `beyond`;
// -1 when p gives no bound the tables can take.
int32_t index_limit(float p, float qmax, bool beyond);
// One indexing pass over the reflections of the current cell.  False when the
// parameters give no usable index limits.
bool indexing_pass(Druso& st, int32_t isys, bool final_pass);

// ---- least squares ----
// Derivatives of sin^2 theta with respect to the parameters of the system.
int32_t derivatives(int32_t isys, int32_t h, int32_t k, int32_t l, std::array<float, 6>& d);
void CELLSIG(Druso& st, int32_t np, float s2);
int32_t LSQCYCLE(Druso& st, int32_t isys);
void RESSUM(Druso& st, int32_t isys);

// ---- direct cell ----
// Direct cell (a b c in A, angles in degrees) of the parameters in double precision, for
// the propagation of errors; false for parameters that span no cell.
bool cell_of(int32_t isys, const std::array<double, 6>& p, double wave, std::array<double, 6>& cell);

// ---- listing ----
struct Evaluation {
  int32_t MTEST = 0;
  int32_t NUNTST = 0;
  bool rejected = false;  // the cell was dropped without evaluation
};
void write_cycle_header(Druso& st, bool prt7, bool prt9);
void write_summary(Druso& st, bool prt7, bool prt9);
void final_advice(Druso& st, int32_t nobs0);
void end_of_dataset(Druso& st, const Evaluation& ev);

}  // namespace halvorin::druso
