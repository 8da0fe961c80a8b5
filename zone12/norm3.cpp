// Reduction of a trial lattice to the standard form: centring and negligible cross terms
// removed, the three shortest non-coplanar vectors, and the final normalisation of
// monoclinic-like and special centred cases.
#include <array>
#include <cmath>

#include "zone/engine/reduction.h"
#include "zone12/latpart.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kLatticeIs("('0LATTICE IS',6F8.1,F8.0)");
const Layout kReduced("(' REDUCED   ',6F8.1,F8.0)");
const Layout kReduced2("(' REDUCED2  ',6F8.1,F8.0)");
const Layout kReduced3("(' REDUCED3  ',6F8.1,F8.0)");

using Six = std::array<float, 7>;  // [1..6] = a, b, c, d, e, f

float q_of(const Six& w, int h, int k, int l) {
  const auto hf = static_cast<float>(h), kf = static_cast<float>(k), lf = static_cast<float>(l);
  return hf * hf * w[1] + kf * kf * w[2] + lf * lf * w[3] + kf * lf * w[4] + hf * lf * w[5] + hf * kf * w[6];
}

float change(const Six& w, Six& prev) {
  float s = 0.0f;
  for (int i = 1; i <= 6; ++i) {
    s += std::fabs(w[static_cast<size_t>(i)] - prev[static_cast<size_t>(i)]);
    prev[static_cast<size_t>(i)] = w[static_cast<size_t>(i)];
  }
  return s;
}

// One pass of stage 1; false when Q(B) fell below ABCMIN after the rotation.
bool stage1_pass(Six& w, float qeq, float abcmin) {
  float &a = w[1], &b = w[2], &c = w[3], &d = w[4], &e = w[5], &f = w[6];
  const float a0 = a, d0 = d;
  a = b; b = c; c = a0;
  d = e; e = f; f = d0;
  if (b < abcmin) return false;
  if (d <= 0.0f) { d = -d; e = -e; }
  if (e <= 0.0f) { e = -e; f = -f; }
  if (std::fabs(a - c) <= qeq && e >= qeq) {  // rhombic in the a-c plane
    const float na = (a + c + e) / 4.0f, nc = (a + c - e) / 4.0f;
    const float nf = (d + f) / 2.0f, nd = std::fabs(d - f) / 2.0f;
    a = na; c = nc; f = nf; d = nd; e = 0.0f;
  }
  if (std::fabs(e - a) <= qeq) {
    const float na = a / 4.0f, nc = c - a / 4.0f, nf = f / 2.0f, nd = std::fabs(d - f / 2.0f);
    a = na; c = nc; e = 0.0f; f = nf; d = nd;
  }
  if (std::fabs(e - c) <= qeq) {
    const float nc = c / 4.0f, na = a - c / 4.0f, nd = d / 2.0f, nf = std::fabs(d / 2.0f - f);
    c = nc; a = na; e = 0.0f; d = nd; f = nf;
  }
  for (int i = 4; i <= 6; ++i)
    if (std::fabs(w[static_cast<size_t>(i)]) <= qeq) w[static_cast<size_t>(i)] = 0.0f;
  return true;
}

// Stage 2: the three shortest non-coplanar vectors; false when not positive definite.
bool stage2(Six& w) {
  struct V {
    int h, k, l;
  };
  std::array<V, 12> cand{};
  std::array<float, 12> q{};
  int n = 0;
  for (int l = 0; l <= 1; ++l)
    for (int k = -1; k <= 1; ++k)
      for (int h = -1; h <= 1; ++h) {
        if (l == 0 && k <= 0) continue;
        cand[static_cast<size_t>(n)] = {h, k, l};
        q[static_cast<size_t>(n)] = q_of(w, h, k, l);
        if (q[static_cast<size_t>(n)] < -0.1f) return false;
        ++n;
      }
  std::array<bool, 12> picked{};
  std::array<int, 3> pick{};
  auto next_smallest = [&]() {
    int best = -1;
    for (int i = 0; i < 12; ++i) {
      const auto I = static_cast<size_t>(i);
      if (picked[I] || !(q[I] < 9990.0f)) continue;
      if (best < 0 || q[I] < q[static_cast<size_t>(best)]) best = i;
    }
    if (best >= 0) picked[static_cast<size_t>(best)] = true;
    return best;
  };
  auto det = [&](int i, int j, int k) {
    const V &a = cand[static_cast<size_t>(i)], &b = cand[static_cast<size_t>(j)], &c = cand[static_cast<size_t>(k)];
    return a.h * (b.k * c.l - b.l * c.k) - a.k * (b.h * c.l - b.l * c.h) + a.l * (b.h * c.k - b.k * c.h);
  };
  pick[0] = next_smallest();
  pick[1] = next_smallest();
  pick[2] = next_smallest();
  while (pick[2] >= 0 && det(pick[0], pick[1], pick[2]) == 0) pick[2] = next_smallest();
  if (pick[0] < 0 || pick[1] < 0 || pick[2] < 0) return false;
  for (int h = -2; h <= 2; ++h)
    for (int k = -2; k <= 2; ++k)
      for (int l = -2; l <= 2; ++l)
        if (q_of(w, h, k, l) < -0.1f) return false;
  const V v1 = cand[static_cast<size_t>(pick[0])], v2 = cand[static_cast<size_t>(pick[1])],
          v3 = cand[static_cast<size_t>(pick[2])];
  auto cross = [&](const V& p, const V& r) {
    return (q_of(w, p.h + r.h, p.k + r.k, p.l + r.l) - q_of(w, p.h - r.h, p.k - r.k, p.l - r.l)) / 2.0f;
  };
  Six nw{};
  nw[2] = q_of(w, v1.h, v1.k, v1.l);
  nw[1] = q_of(w, v2.h, v2.k, v2.l);
  nw[3] = q_of(w, v3.h, v3.k, v3.l);
  nw[4] = cross(v1, v3);
  nw[6] = cross(v1, v2);
  nw[5] = cross(v3, v2);
  w = nw;
  return true;
}

// Stage 3; true when the reduction must start again at stage 1.
bool stage3(Six& w, float qeq) {
  float &a = w[1], &c = w[3], &d = w[4], &e = w[5], &f = w[6];
  int nonzero = 0;
  for (int i = 4; i <= 6; ++i) {
    if (std::fabs(w[static_cast<size_t>(i)]) <= qeq) w[static_cast<size_t>(i)] = 0.0f;
    else ++nonzero;
  }
  if (nonzero == 0) return false;
  if (nonzero == 1) {
    if (d != 0.0f) zone::SWAPQ(w.data(), 1, 2);
    else if (f != 0.0f) zone::SWAPQ(w.data(), 2, 3);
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
  Six w{};
  for (int i = 1; i <= 6; ++i) w[static_cast<size_t>(i)] = CEL[static_cast<size_t>(i)];
  auto show = [&](const Layout& layout) {
    if (test) put(st, Out::LISTING, layout, {w[1], w[2], w[3], w[4], w[5], w[6], CEL[8]});
  };
  auto store = [&] {
    for (int i = 1; i <= 6; ++i) CEL[static_cast<size_t>(i)] = w[static_cast<size_t>(i)];
  };
  show(kLatticeIs);
  Six prev = w;
  // Stage-2 results of the two rounds before: a monoclinic cell whose two zero cross terms
  // flip the sign of the third in stage 1 alternates between two descriptions of one
  // lattice, and is taken as settled when it comes back to the description before last.
  Six before{}, before2{};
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
      if (!(change(w, prev) > 0.1f)) break;
    }
    if (!stage2(w)) {
      store();
      CEL[1] = 0.0f;  // not positive definite
      return;
    }
    show(kReduced2);
    Six cycle_check = before2;
    const bool cycled = round >= 2 && change(w, cycle_check) <= 0.1f;
    before2 = before;
    before = w;
    if (change(w, prev) > 0.1f && !cycled && !last) continue;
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
