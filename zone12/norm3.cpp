// Reduction of a trial lattice to the standard form: centring and negligible cross terms
// removed, the three shortest non-coplanar vectors, and the final normalisation of
// monoclinic-like and special centred cases.
#include <algorithm>
#include <array>
#include <cmath>

#include "lib/zone/reduction.h"
#include "zone12/latpart.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kLatticeIs("('0LATTICE IS',6F8.1,F8.0)");
const Layout kReduced("(' REDUCED   ',6F8.1,F8.0)");
const Layout kReduced2("(' REDUCED2  ',6F8.1,F8.0)");
const Layout kReduced3("(' REDUCED3  ',6F8.1,F8.0)");

// The constants in the engine's lattice row: values 1..6 = a, b, c, d, e, f.
using Row = zone::LatticeRow;

// Stages 1 and 2 are the engine's (so the thirteenth candidate (1,0,0) is there: without
// it a tetragonal or cubic lattice is replaced by a sublattice until it is discarded);
// ZEL12 takes the rhombic rewrite with its limits included and lets exactly -0.1 pass.
constexpr zone::ReductionRules kRules{true, true};

bool stage1_pass(Row& w, float qeq, float abcmin) {
  return zone::reduction_stage1_pass(w, qeq, abcmin, true, kRules);
}

bool stage2(Row& w) { return zone::reduction_stage2(w, kRules); }

// Stage 3; true when the reduction must start again at stage 1.
bool stage3(Row& w, float qeq) {
  float &a = w[1], &c = w[3], &d = w[4], &e = w[5], &f = w[6];
  int nonzero = 0;
  for (size_t i = 4; i <= 6; ++i) {
    if (std::fabs(w[i]) <= qeq) w[i] = 0.0f;
    else ++nonzero;
  }
  if (nonzero == 0) return false;
  if (nonzero == 1) {
    zone::lone_cross_term_to_e(w.data());
    if (a > c) zone::SWAPQ(w.data(), 1, 3);
    e = std::fabs(e);
    if (e > a) {
      c = a + c - e;
      e = 2.0f * a - e;
      return true;
    }
    return false;
  }
  if (nonzero == 2) {
    if (d == 0.0f) zone::SWAPQ(w.data(), 1, 3);
    else if (e == 0.0f) zone::SWAPQ(w.data(), 2, 3);
  }
  float& b = w[2];
  if (d < 0.0f) { d = -d; e = -e; }
  if (e < 0.0f) { e = -e; f = -f; }
  const float T = a + b + f;
  if (std::fabs(T - d - e) <= qeq) {
    const float oldf = f;
    e = std::fabs(a - b) / 2.0f;
    a = T / 4.0f;
    b = c - T / 4.0f;
    c = a - oldf / 2.0f;
    d = 0.0f;
    f = 0.0f;
    return true;
  }
  return false;
}

}  // namespace

void NORM3(Zel12State& st) {
  auto& CEL = st.hits.CEL;
  const float qeq = st.lines.QEQUAL, abcmin = st.lines.ABCMIN;
  const bool test = st.sw.TESTOUT;
  Row w{};
  std::copy(&CEL[1], &CEL[7], &w[1]);
  auto show = [&](const Layout& layout) {
    if (test) st.units.put(Out::LISTING, layout, {w[1], w[2], w[3], w[4], w[5], w[6], CEL[8]});
  };
  auto store = [&] {
    std::copy(&w[1], &w[7], &CEL[1]);
  };
  show(kLatticeIs);
  Row prev = w;
  // Stage-2 results of the two rounds before: a monoclinic cell whose two zero cross terms
  // flip the sign of the third in stage 1 alternates between two descriptions of one
  // lattice, and is taken as settled when it comes back to the description before last.
  Row before{}, before2{};
  for (int32_t round = 0; round < kNorm3MaxRounds; ++round) {
    const bool last = round == kNorm3MaxRounds - 1;
    for (int32_t r1 = 0; r1 < kNorm3MaxRounds; ++r1) {
      for (int pass = 0; pass < 3; ++pass) {
        if (!stage1_pass(w, qeq, abcmin)) {
          store();
          CEL[1] = 0.0f;  // Q(B) below the limit: the lattice is discarded
          return;
        }
      }
      show(kReduced);
      if (!(zone::change_since(w, prev) > 0.1f)) break;
    }
    if (!stage2(w)) {
      store();
      CEL[1] = 0.0f;  // not positive definite
      return;
    }
    show(kReduced2);
    Row cycle_check = before2;
    const bool cycled = round >= 2 && zone::change_since(w, cycle_check) <= 0.1f;
    before2 = before;
    before = w;
    if (zone::change_since(w, prev) > 0.1f && !cycled && !last) continue;
    if (stage3(w, qeq) && !last) {
      prev = w;
      continue;
    }
    break;
  }
  show(kReduced3);
  store();
}

}  // namespace halvorin::zel12
