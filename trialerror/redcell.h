// Reduction of an accepted monoclinic or triclinic cell: the reduced cell, its reduced form
// (one of the 44 lattice characters) and the conventional cell of the metric symmetry.
//
// Everything works on the six-term metric of a cell, stored as three pairs, one per axis:
// A = a.a with D = b.c, B = b.b with E = a.c, C = c.c with F = a.b (A^2), all single
// precision.  A transformation matrix M turns a metric G into M G M^T; row i of M is the
// new axis i in terms of the old a, b, c.
#pragma once

#include <array>
#include <cstdint>

#include "trialerror/druso.h"

namespace halvorin::druso {

struct Metric6 {
  float A = 0, D = 0, B = 0, E = 0, C = 0, F = 0;
};
using IntMatrix3 = std::array<std::array<int32_t, 3>, 3>;

constexpr float RTOL = 0.05f;        // absolute tolerance of every reduction test (A^2)
// The reduction's own radians per degree: its metric and angles keep the rounding they were
// tuned with (the kernel gives cos 90 exactly 0, this gives a hair off 0 that RTOL absorbs).
constexpr float kRadPerDeg = 0.0174533f;
constexpr int32_t kMaxDiagonalRestarts = 8;  // space-diagonal restarts of the search

// The 44 matrices that turn a reduced cell of each form into its conventional cell.
extern const std::array<IntMatrix3, 44> TRFORM;
// Lattice code (1..14) of each reduced form.
extern const std::array<int32_t, 44> FORM_LATTICE;

void SIGNTYPE(Metric6& g, int32_t& itype);
void SORTAX(Metric6& g);
int32_t REDTEST(const Metric6& g, float t, int32_t itype);
Metric6 TRANSMET(const Metric6& g, const IntMatrix3& m);
// The reduction search; false when no basis met the conditions within the restart bound.
// `restarts` receives the number of space-diagonal restarts.
bool REDLOOP(Druso& st, Metric6& g, Metric6& reduced, float t, int32_t& itype, int32_t& restarts);
void SPECCOND(Metric6& g, float t, int32_t& itype);
// a b c (A) and alpha beta gamma (degrees); latcd 0 for no axis re-setting.
std::array<float, 6> CELLPAR(const Metric6& g, int32_t latcd);
float VOLMET(const Metric6& g);
void REDFORM(const Metric6& g, int32_t itype, int32_t& nform, int32_t& latcd, float t);
void FORMADJ(Metric6& g, int32_t nform);
Metric6 CONVAXES(const Metric6& g, int32_t latcd, int32_t itype, int32_t& choice);
Metric6 metric_of_cell(const std::array<float, 6>& cell);

// What one reduction found, for the listing and the tests.
struct Reduction {
  bool converged = true;
  int32_t restarts = 0;
  std::array<float, 6> reduced{};
  float reduced_volume = 0;
  int32_t NFORM = 0;
  int32_t LATCD = 0;
  std::array<float, 6> conventional{};
  float conventional_volume = 0;
};
Reduction reduce_cell(Druso& st, const std::array<float, 6>& cell);

}  // namespace halvorin::druso
