#include "lib/zone/reduction.h"

#include <array>
#include <cmath>
#include <utility>

#include "lib/cell/kernel.h"

namespace halvorin::zone {
namespace {

// One pass of stage 1 on (a, b, c, d, e, f); false when Q(B) fell below ABCMIN.
bool stage1_pass(float& a, float& b, float& c, float& d, float& e, float& f, float qeq,
                 float abcmin, bool zero, const ReductionRules& rules) {
  // Cyclic rotation of the axes; three passes restore the order.
  const float a0 = a, d0 = d;
  a = b; b = c; c = a0;
  d = e; e = f; f = d0;
  if (b < abcmin) return false;
  if (d <= 0.0f) { d = -d; e = -e; }
  if (e <= 0.0f) { e = -e; f = -f; }
  const bool rhombic = rules.rhombic_inclusive ? (std::fabs(a - c) <= qeq && e >= qeq)
                                               : (std::fabs(a - c) < qeq && e > qeq);
  if (rhombic) {  // rhombic in the a-c plane
    const float na = (a + c + e) / 4.0f, nc = (a + c - e) / 4.0f;
    const float nf = (d + f) / 2.0f, nd = std::fabs(d - f) / 2.0f;
    a = na; c = nc; f = nf; d = nd; e = 0.0f;
  }
  if (std::fabs(e - a) <= qeq) {  // centred on the a-c face, e equal to a
    const float na = a / 4.0f, nc = c - a / 4.0f, nf = f / 2.0f, nd = std::fabs(d - f / 2.0f);
    a = na; c = nc; e = 0.0f; f = nf; d = nd;
  }
  if (std::fabs(e - c) <= qeq) {  // e equal to c
    const float nc = c / 4.0f, na = a - c / 4.0f, nd = d / 2.0f, nf = std::fabs(d / 2.0f - f);
    c = nc; a = na; e = 0.0f; d = nd; f = nf;
  }
  if (zero) {
    if (std::fabs(d) <= qeq) d = 0.0f;
    if (std::fabs(e) <= qeq) e = 0.0f;
    if (std::fabs(f) <= qeq) f = 0.0f;
  }
  return true;
}


struct Vec3 {
  int h = 0, k = 0, l = 0;
};

int det3(const Vec3& u, const Vec3& v, const Vec3& w) {
  return u.h * (v.k * w.l - v.l * w.k) - u.k * (v.h * w.l - v.l * w.h) +
         u.l * (v.h * w.k - v.k * w.h);
}

// Stage 2: the three shortest independent vectors of the thirteen of one
// half space. Without (1,0,0) among the candidates a lattice whose shortest
// vector is the a axis would be replaced by a sublattice at every round, so
// it is included. False when the lattice is not positive definite.
bool stage2(LatticeRow& w, const ReductionRules& rules) {
  // A small-index Q at (or, with the strict rule, below) -0.1: not positive definite.
  auto negative = [&rules](float v) {
    return !std::isfinite(v) || (rules.minus_tenth_passes ? v < -0.1f : v <= -0.1f);
  };
  std::array<Vec3, 13> cand{};
  std::array<float, 13> q{};
  int n = 0;
  for (int l = 0; l <= 1; ++l)
    for (int k = -1; k <= 1; ++k)
      for (int h = -1; h <= 1; ++h) {
        if (l == 0 && (k < 0 || (k == 0 && h <= 0))) continue;
        cand[n] = Vec3{h, k, l};
        q[n] = cell::q_hkl_one_based(w.data(), h, k, l);
        if (negative(q[n])) return false;
        ++n;
      }
  std::array<bool, 13> used{};
  std::array<int, 3> pick{-1, -1, -1};
  int np = 0;
  while (np < 3) {
    int best = -1;
    for (int i = 0; i < n; ++i) {
      if (used[i] || !(q[i] < 9990.0f)) continue;
      if (best < 0 || q[i] < q[best]) best = i;
    }
    if (best < 0) return false;  // no independent triple below the limit
    used[best] = true;
    pick[np] = best;
    if (np == 2 && det3(cand[pick[0]], cand[pick[1]], cand[pick[2]]) == 0) continue;
    ++np;
  }
  // Q of every vector with components -2..2, all must be non-negative.
  for (int h = -2; h <= 2; ++h)
    for (int k = -2; k <= 2; ++k)
      for (int l = -2; l <= 2; ++l) {
        const float v = cell::q_hkl_one_based(w.data(), h, k, l);
        if (negative(v)) return false;
      }
  const Vec3& v1 = cand[pick[0]];
  const Vec3& v2 = cand[pick[1]];
  const Vec3& v3 = cand[pick[2]];
  // Cross term of two vectors p, q: (Q(p+q) - Q(p-q))/2.
  auto cross = [&w](const Vec3& p, const Vec3& r) {
    return (cell::q_hkl_one_based(w.data(), p.h + r.h, p.k + r.k, p.l + r.l) -
            cell::q_hkl_one_based(w.data(), p.h - r.h, p.k - r.k, p.l - r.l)) /
           2.0f;
  };
  LatticeRow nw = w;
  nw[2] = cell::q_hkl_one_based(w.data(), v1.h, v1.k, v1.l);
  nw[1] = cell::q_hkl_one_based(w.data(), v2.h, v2.k, v2.l);
  nw[3] = cell::q_hkl_one_based(w.data(), v3.h, v3.k, v3.l);
  nw[4] = cross(v1, v3);
  nw[6] = cross(v1, v2);
  nw[5] = cross(v3, v2);
  for (int i = 1; i <= 6; ++i) w[i] = nw[i];
  return true;
}

void stage3(LatticeRow& w, float qeq, bool zero) {
  float &a = w[1], &b = w[2], &c = w[3], &d = w[4], &e = w[5], &f = w[6];
  if (zero) {
    if (std::fabs(d) <= qeq) d = 0.0f;
    if (std::fabs(e) <= qeq) e = 0.0f;
    if (std::fabs(f) <= qeq) f = 0.0f;
  }
  const int nonzero = (d != 0.0f) + (e != 0.0f) + (f != 0.0f);
  if (nonzero == 1) {
    if (d != 0.0f) {
      const float t = a; a = b; b = t;
      e = std::fabs(d); d = 0.0f; f = 0.0f;
    } else if (f != 0.0f) {
      const float a0 = a;
      a = b; b = c; c = a0;
      e = std::fabs(f); d = 0.0f; f = 0.0f;
    }
    if (e > a) {
      const float nc = a + c - e, ne = 2.0f * a - e;
      c = nc; e = ne;
    }
  }
  if (d <= -0.1f) { d = -d; e = -e; }
  if (e <= -0.1f) { e = -e; f = -f; }
  if (nonzero == 3 && std::fabs(a + b + f - d - e) < qeq) {
    const float s = a + b + f;
    const float ne = (a - b) / 2.0f, na = s / 4.0f, nb = c - s / 4.0f, nc = (a + b - f) / 4.0f;
    e = ne; a = na; b = nb; c = nc; d = 0.0f; f = 0.0f;
  }
}

}  // namespace

bool reduction_stage1_pass(LatticeRow& w, float qequal, float abcmin, bool zero_small_cross_terms,
                           const ReductionRules& rules) {
  return stage1_pass(w[1], w[2], w[3], w[4], w[5], w[6], qequal, abcmin, zero_small_cross_terms, rules);
}

bool reduction_stage2(LatticeRow& w, const ReductionRules& rules) { return stage2(w, rules); }

void reduce_lattice(LatticeRow& w, float qequal, float abcmin, bool zero_small_cross_terms,
                    const ReductionTrace& trace) {
  const float qeq = qequal;
  const bool zero = zero_small_cross_terms;
  LatticeRow prev = w;
  LatticeRow cur = w;
  auto store = [&]() {
    for (int i = 1; i <= 6; ++i) w[i] = cur[i];
  };
  auto show = [&](int32_t stage) {
    if (trace) trace(stage);
  };
  show(0);
  for (int round = 0; round < kReductionMaxRounds; ++round) {
    // Stage 1, repeated until a round of three passes changes nothing.
    bool settled1 = false;
    for (int r1 = 0; r1 < kReductionMaxRounds; ++r1) {
      for (int pass = 0; pass < 3; ++pass) {
        if (!stage1_pass(cur[1], cur[2], cur[3], cur[4], cur[5], cur[6], qeq, abcmin, zero, {})) {
          store();
          return;
        }
      }
      store();
      show(1);
      if (!(change_since(cur, prev) > 0.1f)) {
        settled1 = true;
        break;
      }
    }
    if (!settled1) return;  // capped: the constants stay as they are
    if (!stage2(cur, {})) {
      w[1] = 0.0f;
      return;
    }
    store();
    show(2);
    if (!(change_since(cur, prev) > 0.1f)) {
      stage3(cur, qeq, zero);
      store();
      show(3);
      return;
    }
  }
  // Capped: the lattice keeps the constants it has reached.
}

float change_since(const LatticeRow& w, LatticeRow& prev) {
  float sum = 0.0f;
  for (int i = 1; i <= 6; ++i) {
    sum += std::fabs(w[i] - prev[i]);
    prev[i] = w[i];
  }
  return sum;
}

float volume_of(const float* q) {
  const double a = q[1], b = q[2], c = q[3], d = q[4], e = q[5], f = q[6];
  if (!(a > 0.0) || !(b > 0.0) || !(c > 0.0)) return 0.0f;
  const double ra = std::sqrt(a), rb = std::sqrt(b), rc = std::sqrt(c);
  const double ca = d / (2.0 * rb * rc), cb = e / (2.0 * rc * ra), cg = f / (2.0 * ra * rb);
  const double g = halvorin::cell::volume_radicand<double>({ca, cb, cg});
  if (!(g > 0.0)) return 0.0f;
  const double v = 1.0 / (1.0e-6 * ra * rb * rc * std::sqrt(g));
  if (!std::isfinite(v)) return 0.0f;
  return static_cast<float>(v);
}

void SWAPQ(float* q, int32_t I, int32_t J) {
  if (I < 1 || I > 3 || J < 1 || J > 3) return;
  std::swap(q[I], q[J]);
  std::swap(q[I + 3], q[J + 3]);
}

void lone_cross_term_to_e(float* q) {
  const int nonzero = (q[4] != 0.0f) + (q[5] != 0.0f) + (q[6] != 0.0f);
  if (nonzero != 1) return;
  if (q[4] != 0.0f)
    SWAPQ(q, 1, 2);
  else if (q[6] != 0.0f)
    SWAPQ(q, 2, 3);
}

}  // namespace halvorin::zone
