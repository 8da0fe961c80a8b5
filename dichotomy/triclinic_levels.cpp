#include "dichotomy/triclinic_levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dichotomy/cellref.h"
#include "dichotomy/scheme.h"
#include "dichotomy/triclinic_scan.h"
#include "lib/cell/kernel.h"
#include "lib/runtime/format.h"

namespace halvorin::merdan {

using halvorin::Layout;

namespace {

constexpr float kEps = 1.0E-8f;
// Smallest 1/V**2 of the volume test: volumes above 4000 A**3 count as 4000.
constexpr double kDetFloor = 6.25E-8;

enum class Limit { ok, skip, end };

// 4 Q(A) Q(B) Q(C) - Q(A) Q(D)**2 - Q(B) Q(E)**2 - Q(C) Q(F)**2 + Q(D) Q(E) Q(F), over 4:
// 1/V**2 of the cell.
double det(double A, double B, double C, double D, double E, double F) {
  return (4.0 * A * B * C - A * D * D - B * E * E - C * F * F + D * E * F) / 4.0;
}

float smallest_magnitude(const Interval& x) {
  if (x.lo <= 0.0f && x.hi >= 0.0f) return 0.0f;
  return std::min(std::fabs(x.lo), std::fabs(x.hi));
}
float largest_magnitude(const Interval& x) { return std::max(std::fabs(x.lo), std::fabs(x.hi)); }

}  // namespace

bool derive_cross(Interval& out, float lo, float hi, float limit, float X, float Y, float f) {
  const Interval raw{lo, hi};
  if (!(raw.lo <= raw.hi)) return false;
  // A window that straddles 0 holds the value 0, which meets every limit: judged by the
  // magnitudes of its ends it would fail and lose the cells it holds.
  const float mag = smallest_magnitude(raw);
  if (mag > limit) return false;
  if (!(mag * mag < f * X * Y)) return false;
  out = {std::max(lo, -limit), std::min(hi, limit)};
  return true;
}

namespace {

// The relations whose starting parameter `p` has just taken its box; false when a derived
// window fails.
bool apply_relations(TriState& t, TriBox& box, int32_t p) {
  const float cf = t.CFACT;
  if (p == kQA) {
    if (t.R[0].on) {
      const float v = t.R[0].value, e = t.R[0].error;
      Interval b{v - box[kQA].hi - e, v - box[kQA].lo + e};
      if (!(b.lo > 0.0f)) b.lo = t.window[kQB].lo;
      if (b.lo > t.window[kQB].hi || b.lo > box[kQA].hi || b.hi <= 0.0f) return false;
      const float f = t.window[kQF].lo - kEps;
      if (!(f * f < cf * box[kQA].hi * b.hi)) return false;
      box[kQB] = b;
    }
    if (t.R[2].on) {
      const float v = t.R[2].value, d = t.R[2].error;
      if (!derive_cross(box[kQF], box[kQA].lo - v - d, box[kQA].hi - v + d, t.window[kQF].hi,
                        box[kQA].hi, box[kQB].hi, cf))
        return false;
    }
  } else if (p == kQB) {
    if (t.R[1].on) {
      const float v = t.R[1].value, d = t.R[1].error;
      if (!derive_cross(box[kQF], box[kQB].lo - v - d, box[kQB].hi - v + d, t.window[kQF].hi,
                        box[kQA].hi, box[kQB].hi, cf))
        return false;
    }
    if (t.R[3].on) {
      const float v = t.R[3].value, d = t.R[3].error;
      if (!derive_cross(box[kQF], v - box[kQA].hi - box[kQB].hi - d,
                        v - box[kQA].lo - box[kQB].lo + d, t.window[kQF].hi, box[kQA].hi,
                        box[kQB].hi, cf))
        return false;
    }
  } else if (p == kQC) {
    if (t.R[4].on) {
      const float v = t.R[4].value, d = t.R[4].error;
      const float lo = box[kQB].lo + box[kQC].lo - v - d;
      if (!derive_cross(box[kQD], lo, box[kQB].hi + box[kQC].hi - v + d, t.window[kQD].hi,
                        box[kQB].hi, box[kQC].hi, lo < 0.0f ? 4.0f : cf))
        return false;
    }
  }
  return true;
}

// Limits of a scanned parameter whose new box starts at X (level 1 also against its window).
Limit scan_limit(const TriState& t, int32_t level, int32_t p, const TriBox& box, float X, float w) {
  const float cf = t.CFACT;
  const bool first = level == 1;
  switch (p) {
    case kQC:
      if (first && X > t.window[kQC].hi + kEps) return Limit::end;
      return Limit::ok;
    case kQF: {
      if (first && X > t.window[kQF].hi + kEps) return Limit::end;
      const float x = X - kEps;
      if (x * x > cf * box[kQA].hi * box[kQB].hi) return Limit::end;
      return Limit::ok;
    }
    case kQD: {
      if (X >= 0.0f) {
        if (first && X > t.window[kQD].hi + kEps) return Limit::end;
        if (X - kEps > std::sqrt(cf * box[kQB].hi * box[kQC].hi)) return Limit::end;
        return Limit::ok;
      }
      const float u = std::fabs(X + w - kEps);
      if (first && u > t.window[kQD].hi) return Limit::skip;
      if (u > 2.0f * std::sqrt(box[kQB].hi * box[kQC].hi)) return Limit::skip;
      return Limit::ok;
    }
    case kQE: {
      if (first && X > t.window[kQE].hi - kEps) return Limit::end;
      const float x = X - kEps;
      if (x * x > cf * box[kQA].hi * box[kQC].hi) return Limit::end;
      return Limit::ok;
    }
    default: return Limit::ok;
  }
}

// Determinant pre-test of a level-1 Q(E) box: whether the Q(D) box can reach the range of
// Q(D) in which the cell has a volume. A root of a negative number decides nothing: the box
// goes on to the volume test.
Limit pre_test(const TriBox& b) {
  const float QAlo = b[kQA].lo, QAhi = b[kQA].hi, QBlo = b[kQB].lo, QBhi = b[kQB].hi;
  const float QClo = b[kQC].lo, QChi = b[kQC].hi, QDlo = b[kQD].lo, QDhi = b[kQD].hi;
  const float QElo = b[kQE].lo, QEhi = b[kQE].hi, QFlo = b[kQF].lo, QFhi = b[kQF].hi;
  const float m = std::min(std::fabs(QFlo), std::fabs(QFhi));
  const float M = std::max(std::fabs(QFlo), std::fabs(QFhi));
  if (4.0f * QAlo * QClo > QEhi * QEhi && 4.0f * QAlo * QBlo >= M * M) {
    const float r1 = 16.0f * QAhi * QAhi * QBhi * QChi - 4.0f * QElo * QElo * QAhi * QBhi -
                     4.0f * QAhi * QChi * m * m + (QElo * M) * (QElo * M);
    if (r1 >= 0.0f && 2.0f * QAhi * QDhi - QFlo * QElo + std::sqrt(r1) - kEps < 0.0f)
      return Limit::skip;
    const float ratio = QChi > 0.0f ? std::sqrt(QBhi / QChi) : 0.0f;
    float U = 0.0f;
    bool known = true;
    if (ratio * QEhi >= QFlo && ratio * QElo <= QFhi) {
      U = 2.0f * QAhi * (2.0f * std::sqrt(QBhi * QChi) - QDlo);
    } else {
      known = false;
      for (float E : {QElo, QEhi}) {
        const float r = 16.0f * QAhi * QAhi * QBhi * QChi - 4.0f * QAhi * QBhi * E * E -
                        4.0f * QAhi * QChi * m * m + (E * M) * (E * M);
        if (!(r >= 0.0f)) {
          known = false;
          U = 1.0f;  // undecided: the box goes on
          break;
        }
        const float u = E * M - 2.0f * QAlo * QDlo + std::sqrt(r);
        U = known ? std::max(U, u) : u;
        known = true;
      }
    }
    if (known && U - kEps < 0.0f) return Limit::skip;
    return Limit::ok;
  }
  const float r = 16.0f * QAhi * QAhi * QBhi * QChi - 4.0f * QElo * QElo * QAlo * QBlo -
                  4.0f * QAlo * QClo * m * m + (M * QEhi) * (M * QEhi);
  if (!(r >= 0.0f)) return Limit::ok;
  const float S = std::sqrt(r);
  if (2.0f * QAhi * QDhi - QFlo * QElo + S < 0.0f) return Limit::skip;
  if (QFhi * QEhi - 2.0f * QAlo * QDlo + S < 0.0f) return Limit::end;
  return Limit::ok;
}

// The box lies within 0.01 of a handed cell in all six lower ends (Q(D) signed), or within
// 0.0015 with Q(D) by magnitude.
bool near_trial(const TriState& t, const std::array<float, kTriParams>& low) {
  const int32_t n = std::min<int32_t>(t.position, static_cast<int32_t>(t.trials.size()));
  for (int32_t i = 0; i < n; ++i) {
    const auto& x = t.trials[static_cast<size_t>(i)];
    bool wide = true, narrow = true;
    for (int32_t p = 0; p < kTriParams && (wide || narrow); ++p) {
      const float d = std::fabs(low[p] - x[p]);
      wide = wide && d < 0.01f;
      const float dn = p == kQD ? std::fabs(std::fabs(low[p]) - std::fabs(x[p])) : d;
      narrow = narrow && dn < 0.0015f;
    }
    if (wide || narrow) return true;
  }
  return false;
}

std::array<float, kTriParams> lower_ends(const TriBox& box) {
  std::array<float, kTriParams> low{};
  for (int32_t p = 0; p < kTriParams; ++p) low[p] = box[p].lo;
  return low;
}

void write_tri_iterations(MerdanState& s) {
  static const Layout kIterations("(/,/,2X,'ITERATION NUMBER AT EACH DICHOTOMY : ',8I5,/,/)");
  const auto& it = s.cand.ITER;
  const std::vector<std::string> recs =
      kIterations.write({it[0], it[1], it[2], it[3], it[4], it[5], it[6], it[7]});
  s.units.put(Unit::CONSOLE, recs);
  s.units.put(Unit::LISTING, recs);
}

void hand_over(Scan& q, const TriBox& box) {
  MerdanState& s = q.s;
  TriState& t = q.t;
  LineTab& lt = s.lt;
  std::array<float, kTriParams> c{};
  for (int32_t p = 0; p < kTriParams; ++p) c[p] = (box[p].lo + box[p].hi) / 2.0f;
  lt.SOLA = c[kQA];
  lt.SOLB = c[kQB];
  lt.SOLC = c[kQC];
  t.handed += 1;
  t.position = t.handed == 1 ? 1 : t.position + 1;
  if (t.trials.size() < static_cast<size_t>(t.position)) t.trials.resize(static_cast<size_t>(t.position));
  t.trials[static_cast<size_t>(t.position - 1)] = c;
  const float vcap2_before = t.VCAP2;
  // A rejected candidate frees its place and leaves the volume cap as it was.
  auto drop = [&]() {
    t.handed -= 1;
    if (t.position == 1)
      t.trials[0].fill(1000.0f);
    else
      t.position -= 1;
    t.VCAP2 = vcap2_before;
  };

  const double A = c[kQA], B = c[kQB], C = c[kQC], D = c[kQD], E = c[kQE], F = c[kQF];
  const double det4 = 4.0 * A * B * C - A * D * D - B * E * E - C * F * F + D * E * F;
  const double ra = 1.0 - D * D / (4.0 * B * C), rb = 1.0 - E * E / (4.0 * A * C),
               rg = 1.0 - F * F / (4.0 * A * B);
  // Constants that span no cell cannot be a trial cell.
  if (!(det4 > 0.0 && A > 0.0 && B > 0.0 && C > 0.0 && ra > 0.0 && rb > 0.0 && rg > 0.0)) {
    drop();
    return;
  }
  const float vstar = static_cast<float>(std::sqrt(det4) / 2.0);
  t.VCAP2 = 1.0f / (vstar * vstar);
  const float V = 1.0f / vstar;
  const double sa = std::sqrt(ra), sb = std::sqrt(rb), sg = std::sqrt(rg);
  auto angle = [&](double cosine) {
    return static_cast<float>(cell::acos_clamped(cosine)) * lt.DEG;
  };
  std::array<float, 6> cell{};
  cell[0] = static_cast<float>(std::sqrt(B * C) * sa / vstar);
  cell[1] = static_cast<float>(std::sqrt(A * C) * sb / vstar);
  cell[2] = static_cast<float>(std::sqrt(A * B) * sg / vstar);
  cell[3] = angle((F * E / (4.0 * A) - D / 2.0) / (sb * sg * std::sqrt(B * C)));
  cell[4] = angle((D * F / (4.0 * B) - E / 2.0) / (sa * sg * std::sqrt(A * C)));
  cell[5] = angle((D * E / (4.0 * C) - F / 2.0) / (sa * sb * std::sqrt(A * B)));
  lt.SOLCELL = cell;

  // A cell listed before in this call, up to a setting of its angles, is not handed again.
  const int32_t earlier = std::min<int32_t>(t.position - 1, static_cast<int32_t>(t.cells.size()));
  for (int32_t i = 0; i < earlier; ++i) {
    const auto& o = t.cells[static_cast<size_t>(i)];
    bool same = std::fabs(cell[0] - o[0]) < 0.1f && std::fabs(cell[1] - o[1]) < 0.1f &&
                std::fabs(cell[2] - o[2]) < 0.1f;
    for (int32_t j = 3; j < 6 && same; ++j)
      same = std::fabs(cell[j] - o[j]) < 0.5f || std::fabs(180.0f - cell[j] - o[j]) < 0.5f;
    if (same) {
      t.VCAP2 = vcap2_before;
      return;
    }
  }

  CELLREF(s, 6, 6, V);
  if (t.cells.size() < static_cast<size_t>(t.position)) t.cells.resize(static_cast<size_t>(t.position));
  t.cells[static_cast<size_t>(t.position - 1)] = lt.SOLCELL;
  if (s.sol.MERITN == -1000.0f) {
    drop();
  } else {
    t.VCAP2 = lt.VOLCAP * lt.VOLCAP;
    write_tri_iterations(s);
  }
}

// The triples of `from` whose Q range over the box `coef` reaches their line, into `to`;
// false when a line is left without one.  Lines are tried in the order of their last
// failures (`order`): neighbouring boxes mostly fail on the same few lines.  A failed table
// is never read, so which of its lines were built before the empty one does not matter.
// The triples of `in` whose Q range over the box reaches Q' = q within e, into `out` in
// their order; their count.  Every triple is written and the count moves on only for those
// that reach: the outcome of each test is data-dependent, so no branch follows it.
inline size_t narrow_one(const Triple* in, size_t m, Triple* out, const std::array<int64_t, 12>& c,
                         int64_t q, int64_t e) {
  size_t n = 0;
  for (size_t j = 0; j < m; ++j) {
    const Triple x = in[j];
    const int64_t h = x.h, k = x.k, l = x.l;
    const int64_t h2 = h * h, k2 = k * k, l2 = l * l;
    int64_t qlo = h2 * c[2 * kQA] + k2 * c[2 * kQB] + l2 * c[2 * kQC];
    int64_t qhi = h2 * c[2 * kQA + 1] + k2 * c[2 * kQB + 1] + l2 * c[2 * kQC + 1];
    const int64_t f0 = h * k * c[2 * kQF], f1 = h * k * c[2 * kQF + 1];
    const int64_t d0 = k * l * c[2 * kQD], d1 = k * l * c[2 * kQD + 1];
    const int64_t e0 = h * l * c[2 * kQE], e1 = h * l * c[2 * kQE + 1];
    qlo += (f0 < f1 ? f0 : f1) + (d0 < d1 ? d0 : d1) + (e0 < e1 ? e0 : e1);
    qhi += (f0 < f1 ? f1 : f0) + (d0 < d1 ? d1 : d0) + (e0 < e1 ? e1 : e0);
    out[n] = x;
    n += static_cast<size_t>((qlo - e <= q) & (q <= qhi + e));
  }
  return n;
}

bool narrow_lists(const LineTab& lt, const std::array<std::vector<Triple>, kMaxLines>& from,
                  std::array<std::vector<Triple>, kMaxLines>& to, const std::array<int64_t, 12>& coef,
                  std::array<int32_t, kMaxLines>& order) {
  for (int32_t j = 0; j < lt.NLIN; ++j) {
    const int32_t i = order[static_cast<size_t>(j)];
    std::vector<Triple>& out = to[static_cast<size_t>(i)];
    const std::vector<Triple>& in = from[static_cast<size_t>(i)];
    if (out.size() < in.size()) out.resize(in.size());
    out.resize(narrow_one(in.data(), in.size(), out.data(), coef, lt.IQLIN[i], lt.IQERR[i]));
    if (out.empty()) {
      for (int32_t m = j; m > 0; --m) order[static_cast<size_t>(m)] = order[static_cast<size_t>(m - 1)];
      order[0] = i;
      return false;
    }
  }
  return true;
}

// The index product of a triple that multiplies parameter p.
inline int64_t index_product(const Triple& x, int32_t p) {
  switch (p) {
    case kQA: return int64_t{x.h} * x.h;
    case kQB: return int64_t{x.k} * x.k;
    case kQC: return int64_t{x.l} * x.l;
    case kQF: return int64_t{x.h} * x.k;
    case kQD: return int64_t{x.k} * x.l;
    default: return int64_t{x.h} * x.l;
  }
}

// For every line, the run [first, end) of pieces of parameter p over which each of its
// triples in `from` reaches the line, into `runs`; the pieces every line reaches, as bits.
// A piece's test is the one narrow_lists makes with that piece's ends in place of p's span:
// with m the triple's product for p, m times the lower end falls as the other rises, so the
// lower-bound test holds on one side of a piece and the upper-bound test on the other.
using PieceSet = std::array<uint64_t, 4>;  // up to 256 pieces, one bit each
constexpr int32_t kMaxPieceBits = 256;

// Pieces first to end - 1 as bits.
inline void add_pieces(PieceSet& set, int32_t first, int32_t end) {
  for (int32_t w = 0; w < 4; ++w) {
    const int32_t lo = std::max(first, 64 * w) - 64 * w, hi = std::min(end, 64 * w + 64) - 64 * w;
    if (lo >= hi) continue;
    const uint64_t upto = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
    set[static_cast<size_t>(w)] |= upto & ~((uint64_t{1} << lo) - 1);
  }
}

PieceSet piece_runs(const LineTab& lt, const std::array<std::vector<Triple>, kMaxLines>& from,
                    std::array<std::vector<std::array<int32_t, 2>>, kMaxLines>& runs,
                    const std::array<int64_t, 12>& coef, int32_t p,
                    const std::vector<std::array<int64_t, 2>>& ends, int32_t count,
                    std::array<int32_t, kMaxLines>& order) {
  PieceSet all{};
  add_pieces(all, 0, count);
  std::array<int64_t, 12> rest = coef;
  rest[2 * p] = 0;
  rest[2 * p + 1] = 0;
  // first piece in [0, count) for which `holds` is false (true before it), or count
  auto first_false = [&](auto holds) {
    int32_t lo = 0, hi = count;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (holds(mid)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  for (int32_t j = 0; j < lt.NLIN; ++j) {
    const int32_t i = order[static_cast<size_t>(j)];
    const std::vector<Triple>& in = from[static_cast<size_t>(i)];
    auto& run = runs[static_cast<size_t>(i)];
    run.resize(in.size());
    const int64_t q = lt.IQLIN[i], e = lt.IQERR[i];
    PieceSet reach{};
    for (size_t k = 0; k < in.size(); ++k) {
      int64_t qlo = 0, qhi = 0;
      tri_q_range(rest, in[k].h, in[k].k, in[k].l, qlo, qhi);
      const int64_t m = index_product(in[k], p);
      int32_t a = 0, b = count;
      if (m > 0) {
        b = first_false([&](int32_t n) { return qlo + m * ends[static_cast<size_t>(n)][0] - e <= q; });
        a = first_false([&](int32_t n) { return !(q <= qhi + m * ends[static_cast<size_t>(n)][1] + e); });
      } else if (m < 0) {
        a = first_false([&](int32_t n) { return !(qlo + m * ends[static_cast<size_t>(n)][1] - e <= q); });
        b = first_false([&](int32_t n) { return q <= qhi + m * ends[static_cast<size_t>(n)][0] + e; });
      } else if (!(qlo - e <= q && q <= qhi + e)) {
        b = 0;
      }
      run[k] = {a, b};
      if (a < b) add_pieces(reach, a, b);
    }
    uint64_t any = 0;
    for (size_t w = 0; w < 4; ++w) any |= (all[w] &= reach[w]);
    if (any == 0) {
      for (int32_t m = j; m > 0; --m) order[static_cast<size_t>(m)] = order[static_cast<size_t>(m - 1)];
      order[0] = i;
      return all;
    }
  }
  return all;
}

// Level 8: held and derived parameters (and Q(F) of a zone candidate) cut into pieces of
// the level-7 width, every combination tried, the lowest parameter changing fastest.  The
// combinations are walked as a tree, the highest cut parameter outermost: a node holds its
// fixed pieces and, for the parameters still free, the span of all their pieces.  The Q range
// of a triple over a node contains its range over every combination below it, so a line that
// no triple reaches at a node is reached by none below it, and the node is passed over; the
// combinations that remain see the same tables, in the same order, as when each is built
// from level 7.
void level8(Scan& q, const TriBox& box) {
  MerdanState& s = q.s;
  TriState& t = q.t;
  const LineTab& lt = s.lt;
  const float w7 = t.width[6];
  std::array<int32_t, kTriParams> pieces{};
  std::array<bool, kTriParams> cut{};
  for (int32_t p = 0; p < kTriParams; ++p) {
    pieces[p] = 1;
    const float width = box[p].hi - box[p].lo;
    if (t.level8[p] == 0 && width >= w7) {
      const float n = width / w7;
      cut[p] = n < 1.0e6f;
      if (cut[p]) pieces[p] = static_cast<int32_t>(std::lround(n)) + 1;
    }
  }
  auto piece = [&](int32_t p, int32_t n) {
    Interval x;
    x.lo = box[p].lo + static_cast<float>(n) * w7;
    x.hi = x.lo + w7;
    return x;
  };
  // The truncated ends of every piece, the same for every combination it enters.
  std::array<int64_t, 12> coef = tri_coefficients(s, box);
  std::array<int32_t, kTriParams> tree{};  // cut parameters, outermost first
  int32_t depth = 0;
  for (int32_t p = kTriParams - 1; p >= 0; --p) {
    if (!cut[p]) continue;
    auto& ends = t.piece_coef[p];
    ends.resize(static_cast<size_t>(pieces[p]));
    int64_t lo = 0, hi = 0;
    for (int32_t n = 0; n < pieces[p]; ++n) {
      const Interval x = piece(p, n);
      ends[static_cast<size_t>(n)] = {trunc_q(lt.QSCALE * x.lo), trunc_q(lt.QSCALE * x.hi)};
      lo = n == 0 ? ends[0][0] : std::min(lo, ends[static_cast<size_t>(n)][0]);
      hi = n == 0 ? ends[0][1] : std::max(hi, ends[static_cast<size_t>(n)][1]);
    }
    coef[2 * p] = lo;
    coef[2 * p + 1] = hi;
    tree[static_cast<size_t>(depth++)] = p;
  }
  CandTab& ct = s.cand;
  std::array<int32_t, kMaxLines>& order = ct.TRI_ORDER[7];
  if (ct.TRI_ORDER_LINES[7] != lt.NLIN) {
    for (int32_t i = 0; i < kMaxLines; ++i) order[static_cast<size_t>(i)] = i;
    ct.TRI_ORDER_LINES[7] = lt.NLIN;
  }
  auto& level7 = ct.list[6];
  auto& level8_lists = ct.list[7];
  std::array<int32_t, kTriParams> at{};
  auto leaf = [&]() {
    if (t.cores.speculative) throw TriTrialEnd{true};
    ct.ITER[7] += 1;
    if (!neighbours_single_same(s, 8)) {
      TriBox b = box;
      for (int32_t p = 0; p < kTriParams; ++p)
        if (cut[p]) b[p] = piece(p, at[p]);
      hand_over(q, b);
    }
  };
  ct.BOXFAIL = 0;
  if (depth == 0) {
    if (narrow_lists(lt, level7, level8_lists, coef, order)) leaf();
    else ct.BOXFAIL = -1;
    return;
  }
  // node(d): the tables with the first d cut parameters fixed, in t.node[d].
  if (!narrow_lists(lt, level7, t.node[0], coef, order)) {
    ct.BOXFAIL = -1;
    return;
  }
  auto walk = [&](auto& self, int32_t d) -> void {
    const int32_t p = tree[static_cast<size_t>(d)];
    const auto& ends = t.piece_coef[p];
    const bool last = d + 1 == depth;
    const std::array<int64_t, 12> span = coef;
    auto& from = t.node[static_cast<size_t>(d)];
    auto& to = last ? level8_lists : t.node[static_cast<size_t>(d + 1)];
    if (pieces[p] <= kMaxPieceBits) {
      // The pieces every line reaches, from one pass over the node's triples: the Q range
      // without the cut parameter is summed once per triple, and the pieces that reach the
      // line form one run, found by bisection on the monotone piece ends.
      const PieceSet reach = piece_runs(lt, from, t.node_runs[static_cast<size_t>(d)], coef, p,
                                        ends, pieces[p], order);
      const auto& runs = t.node_runs[static_cast<size_t>(d)];
      for (int32_t w = 0; w < 4; ++w) {
        for (uint64_t left = reach[static_cast<size_t>(w)]; left != 0; left &= left - 1) {
          const int32_t n = 64 * w + std::countr_zero(left);
          at[p] = n;
          coef[2 * p] = ends[static_cast<size_t>(n)][0];
          coef[2 * p + 1] = ends[static_cast<size_t>(n)][1];
          for (int32_t i = 0; i < lt.NLIN; ++i) {
            const auto& in = from[static_cast<size_t>(i)];
            const auto& run = runs[static_cast<size_t>(i)];
            auto& out = to[static_cast<size_t>(i)];
            out.clear();
            for (size_t j = 0; j < in.size(); ++j)
              if (run[j][0] <= n && n < run[j][1]) out.push_back(in[j]);
          }
          if (last) leaf();
          else self(self, d + 1);
        }
      }
      coef = span;
      at[p] = 0;
      return;
    }
    for (int32_t n = 0; n < pieces[p]; ++n) {
      at[p] = n;
      coef[2 * p] = ends[static_cast<size_t>(n)][0];
      coef[2 * p + 1] = ends[static_cast<size_t>(n)][1];
      if (narrow_lists(lt, from, to, coef, order)) {
        if (last) leaf();
        else self(self, d + 1);
      }
    }
    coef = span;
    at[p] = 0;
  };
  walk(walk, 0);
  ct.BOXFAIL = 0;
}

// True when the Q(E) box [X, Xw] and every later box of its loop fail the volume test on
// its upper determinant.  Every form of that bound is at most
//   (4 QAhi QBhi QChi - QAlo Dm**2 - QClo Fm**2 - QBlo X**2 + DM FM Xw) / 4
// for positive squares and Q(E) >= 0 (Dm, DM and Fm, FM the smallest and largest
// magnitudes of the Q(D) and Q(F) boxes), which falls as X grows once 2 QBlo X >= DM FM: it
// falls by at least QBlo w**2 from one box to the next, far more than the rounding of the
// test, and the 1E-9 margin covers that rounding for the box itself.  Ending the loop there
// skips only boxes that the volume test would reject, so nothing else changes.
// True when no box of a first-level Q(E) loop starting at `base` >= 0 can pass the volume
// test: over Q(E) = X >= 0 the bound below is at most
//   (4 QAhi QBhi QChi - QAlo Dm**2 - QClo Fm**2 + (DM FM)**2 / (4 QBlo) + DM FM w) / 4,
// the top of its parabola, and the margin covers the rounding of every box up to the end
// of the window.  The whole loop is then passed over.
bool volume_loop_fails(const TriState& t, const TriBox& b, float base, float w) {
  const double Alo = b[kQA].lo, Ahi = b[kQA].hi, Blo = b[kQB].lo, Bhi = b[kQB].hi;
  const double Clo = b[kQC].lo, Chi = b[kQC].hi;
  if (!(Alo >= 0.0 && Blo > 0.0 && Clo >= 0.0 && base >= 0.0f)) return false;
  const double DM = largest_magnitude(b[kQD]), Dm = smallest_magnitude(b[kQD]);
  const double FM = largest_magnitude(b[kQF]), Fm = smallest_magnitude(b[kQF]);
  const double K = DM * FM, top = static_cast<double>(t.window[kQE].hi) + 2.0 * w;
  const double U = (4.0 * Ahi * Bhi * Chi - Alo * Dm * Dm - Clo * Fm * Fm + K * K / (4.0 * Blo) + K * w) / 4.0;
  const double T = (4.0 * Ahi * Bhi * Chi + Ahi * DM * DM + Bhi * top * top + Chi * FM * FM + K * top +
                    K * K / (4.0 * Blo)) / 4.0;
  const double bound = U + 1.0E-9 * T;
  if (!(bound > 0.0)) return true;
  if (t.VH2 < 1.0 / bound) return true;
  return 1.02 * std::sqrt(static_cast<double>(t.VCAP2)) < 1.0 / std::sqrt(bound);
}

bool volume_tail_fails(const TriState& t, const TriBox& b, float X, float Xw) {
  const double Alo = b[kQA].lo, Ahi = b[kQA].hi, Blo = b[kQB].lo, Bhi = b[kQB].hi;
  const double Clo = b[kQC].lo, Chi = b[kQC].hi;
  if (!(Alo >= 0.0 && Blo > 0.0 && Clo >= 0.0 && X >= 0.0f)) return false;
  const double DM = largest_magnitude(b[kQD]), Dm = smallest_magnitude(b[kQD]);
  const double FM = largest_magnitude(b[kQF]), Fm = smallest_magnitude(b[kQF]);
  const double x = X, xw = Xw;
  const double K = DM * FM;  // products of two floats: exact in double
  if (2.0 * Blo * x < K) return false;
  const double U = (4.0 * Ahi * Bhi * Chi - Alo * Dm * Dm - Clo * Fm * Fm - Blo * x * x + K * xw) / 4.0;
  const double T = (4.0 * Ahi * Bhi * Chi + Ahi * DM * DM + Bhi * xw * xw + Chi * FM * FM + K * xw) / 4.0;
  const double bound = U + 1.0E-9 * T;
  if (!(bound > 0.0)) return true;
  if (t.VH2 < 1.0 / bound) return true;
  return 1.02 * std::sqrt(static_cast<double>(t.VCAP2)) < 1.0 / std::sqrt(bound);
}

// The work of one box once all six parameters have their boxes.
bool box_work(Scan& q, int32_t level, TriBox& box, bool& end_e_loop) {
  MerdanState& s = q.s;
  TriState& t = q.t;
  // A unit run ahead stops once it, or a lower unit, has reached level 8: it runs again.
  if (t.cores.first_reached != nullptr && t.cores.first_reached->load(std::memory_order_relaxed) <= t.cores.unit)
    throw TriTrialEnd{false};
  if (level == 1) {
    const Limit pre = pre_test(box);
    if (pre == Limit::end) {
      end_e_loop = true;
      return false;
    }
    if (pre == Limit::skip) return false;
    if (near_trial(t, lower_ends(box))) return false;
    if (!TRILEVB(t, box)) return false;
    if (t.saved_status == -1) {
      TRIGENA(s, t, box);
      if (t.saved_status == -1) return false;
      if (later_line_empty(s)) {
        t.saved_status = -1;
        return false;
      }
    } else {
      TRIGENB(s, t, box);
      if (s.cand.BOXFAIL == -1) return false;
      for (int32_t i = 0; i < s.lt.NLIN; ++i) {
        std::vector<Triple>& list = s.cand.at(1, i);
        list.insert(list.end(), t.saved[static_cast<size_t>(i)].begin(),
                    t.saved[static_cast<size_t>(i)].end());
        if (list.empty()) return false;
      }
    }
  } else {
    if (!TRILEVB(t, box)) return false;
    TRILEVA(s, box, level);
    if (s.cand.BOXFAIL == -1) return false;
  }
  s.cand.ITER[level - 1] += 1;
  if (neighbours_single_same(s, level)) return false;
  if (level < 7 && q.batch != nullptr && offer_subtree(*q.batch, q, level, box)) return true;
  if (level < 7) {
    TriBox next = box;
    scan_param(q, level + 1, kQA, next, box);
  } else {
    level8(q, box);
  }
  return true;
}

}  // namespace

// The loop of parameter p at `level`: its boxes (scanned), its window (held) or its
// relation (derived), then the loops inside it.
void scan_param(Scan& q, int32_t level, int32_t p, TriBox& box, const TriBox& parent) {
  TriState& t = q.t;
  if (level == 1 && p == kQE && q.batch == nullptr && q.later != nullptr && crew_due(t))
    q.batch = q.later;
  if (level == 1 && p == kQE && q.batch != nullptr && !t.cores.speculative) {
    collect_unit(*q.batch, box);
    return;
  }
  auto inner = [&](bool& end_loop) {
    if (!apply_relations(t, box, p)) return;
    if (p == kQE) {
      box_work(q, level, box, end_loop);
    } else {
      scan_param(q, level, p + 1, box, parent);
    }
  };
  if (t.scan[p] == 0) {
    // Held parameters keep their window; derived ones took their box from a relation.
    if (t.R[0].on && p == kQB) {
      // derived from Q(A): already set
    } else if ((p == kQF && (t.R[1].on || t.R[2].on || t.R[3].on)) || (p == kQD && t.R[4].on)) {
      // derived
    } else {
      box[p] = t.window[p];
    }
    bool end_loop = false;
    if (p == kQE && level == 1) t.saved_status = -1;
    inner(end_loop);
    return;
  }
  const float w = t.width[level - 1];
  if (p == kQE && level == 1) t.saved_status = -1;
  int32_t first = 0, last = 1;
  float base = parent[p].lo;
  if (level == 1) {
    const float n = (t.window[p].hi - t.window[p].lo) / w;
    const int32_t count = n < 1.0e6f ? static_cast<int32_t>(n) : 1000000;
    first = p == kQD ? -count : 0;
    last = count;
    base = t.window[p].lo;
    if (p == kQE && volume_loop_fails(t, box, base, w)) return;
  }
  for (int32_t i = first; i <= last; ++i) {
    const float X = base + static_cast<float>(i) * w;
    if (level == 1 && p == kQE && volume_tail_fails(t, box, X, X + w)) break;
    bool near = false;
    if (level > 1 && p == kQE) {
      // Levels 2 to 7: the proximity test comes before the Q(E) limit.
      std::array<float, kTriParams> low = lower_ends(box);
      low[p] = X;
      near = near_trial(t, low);
    }
    if (!near) {
      const Limit lim = scan_limit(t, level, p, box, X, w);
      if (lim == Limit::end) break;
      if (lim == Limit::skip) continue;
    } else {
      continue;
    }
    box[p] = {X, X + w};
    bool end_loop = false;
    inner(end_loop);
    if (end_loop) break;
  }
}

namespace {

// One triple of the level-1 enumeration with its index products.
struct TableTriple {
  Triple hkl;
  int64_t h2, k2, l2, hk, kl, hl;
  bool hl_zero;
};

// The triples of a first-level table with index bound `bound`, in the order of its loops:
// h = 0 to the bound, k from -bound (0 when h = 0), l from -bound (0 when h = k = 0), only
// h + |k| + |l| <= 6.
std::vector<TableTriple> make_table(int32_t bound) {
  std::vector<TableTriple> table;
  for (int32_t h = 0; h <= bound; ++h) {
    for (int32_t k = h == 0 ? 0 : -bound; k <= bound; ++k) {
      for (int32_t l = (h == 0 && k == 0) ? 0 : -bound; l <= bound; ++l) {
        if (h + std::abs(k) + std::abs(l) > 6) continue;
        if (h == 0 && k == 0 && l == 0) continue;
        const int64_t H = h, K = k, L = l;
        table.push_back({{h, k, l}, H * H, K * K, L * L, H * K, K * L, H * L, h == 0 || l == 0});
      }
    }
  }
  return table;
}

const std::vector<TableTriple>& level1_table(int32_t phase) {
  static const std::vector<TableTriple> kPhase1 = make_table(4);
  static const std::vector<TableTriple> kPhase2 = make_table(6);
  return phase == 0 ? kPhase1 : kPhase2;
}

// Lines first..last that a triple of Q range [qlo, qhi] reaches, as bits from line `first`,
// after the pass-over test against lines `top` and `floor`.
inline uint64_t lines_reached(const LineTab& lt, int64_t qlo, int64_t qhi, int32_t first,
                              int32_t last, int32_t top, int32_t floor) {
  if (qlo - lt.IQERR[top] > lt.IQLIN[top]) return 0;
  if (qhi + lt.IQERR[floor] < lt.IQLIN[floor]) return 0;
  uint64_t bits = 0;
  for (int32_t i = first; i <= last; ++i)
    if (line_accepts(lt, i, qlo, qhi)) bits |= uint64_t{1} << (i - first);
  return bits;
}

// One phase of the level-1 table: TRIGENA (`every`) keeps every triple and copies those
// with h l = 0 into the saved part, TRIGENB only the triples with h l not 0.
void first_phase(MerdanState& s, TriState& t, const std::array<int64_t, 12>& coef, int32_t phase,
                 int32_t first, int32_t last, int32_t top, int32_t floor, bool every) {
  const LineTab& lt = s.lt;
  const std::vector<TableTriple>& table = level1_table(phase);
  const size_t offset = phase == 0 ? 0 : level1_table(0).size();
  // Within one Q(E) loop only Q(E) changes: the sums of the other five terms of every
  // triple, and the lines of the h l = 0 triples, which have no Q(E) term, are kept for the
  // boxes of the same Q(A) to Q(D).  Integer sums: the order of the terms does not matter.
  std::array<int64_t, 11> key{};
  for (int32_t j = 0; j < 2 * kQE; ++j) key[static_cast<size_t>(j)] = coef[static_cast<size_t>(j)];
  key[10] = lt.NLIN;
  if (t.hl0_key != key) {
    t.hl0_known = {false, false};
    t.hl0_key = key;
  }
  if (t.hl0_lines.size() < offset + table.size()) {
    t.hl0_lines.resize(offset + table.size());
    t.partial.resize(offset + table.size());
  }
  if (!t.hl0_known[static_cast<size_t>(phase)]) {
    for (size_t n = 0; n < table.size(); ++n) {
      const TableTriple& x = table[n];
      auto cross = [&](int64_t product, int32_t p, bool upper) {
        const int64_t lo = product * coef[2 * p], hi = product * coef[2 * p + 1];
        return (lo < hi) == upper ? hi : lo;
      };
      const int64_t qlo = x.h2 * coef[2 * kQA] + x.k2 * coef[2 * kQB] + x.l2 * coef[2 * kQC] +
                          cross(x.hk, kQF, false) + cross(x.kl, kQD, false);
      const int64_t qhi = x.h2 * coef[2 * kQA + 1] + x.k2 * coef[2 * kQB + 1] +
                          x.l2 * coef[2 * kQC + 1] + cross(x.hk, kQF, true) + cross(x.kl, kQD, true);
      t.partial[offset + n] = {qlo, qhi};
      if (x.hl_zero) t.hl0_lines[offset + n] = lines_reached(lt, qlo, qhi, first, last, top, floor);
    }
    t.hl0_known[static_cast<size_t>(phase)] = true;
  }
  const int64_t elo = coef[2 * kQE], ehi = coef[2 * kQE + 1];
  for (size_t n = 0; n < table.size(); ++n) {
    const TableTriple& x = table[n];
    uint64_t bits = 0;
    if (x.hl_zero) {
      if (!every) continue;
      bits = t.hl0_lines[offset + n];
    } else {
      const int64_t a = x.hl * elo, b = x.hl * ehi;
      const auto& part = t.partial[offset + n];
      bits = lines_reached(lt, part[0] + (a < b ? a : b), part[1] + (a < b ? b : a), first, last, top,
                           floor);
    }
    for (int32_t i = first; bits != 0; ++i, bits >>= 1) {
      if ((bits & 1) == 0) continue;
      s.cand.at(1, i).push_back(x.hkl);
      if (every && x.hl_zero) t.saved[static_cast<size_t>(i)].push_back(x.hkl);
    }
  }
}

}  // namespace

std::array<int64_t, 12> tri_coefficients(const MerdanState& s, const TriBox& box) {
  std::array<int64_t, 12> c{};
  for (int32_t p = 0; p < kTriParams; ++p) {
    c[2 * p] = trunc_q(s.lt.QSCALE * box[p].lo);
    c[2 * p + 1] = trunc_q(s.lt.QSCALE * box[p].hi);
  }
  return c;
}

namespace {

// The determinant range over the box by the volume test's own rules: the corner search
// when the squares dominate the cross terms, otherwise every term bounded on its own with
// the triple product taken as Dm QFlo QElo and DM QFhi QEhi.  The largest value decides
// three of the four tests, so it comes first and the smallest only for boxes it passes.
bool rule_corners(const TriBox& b) {
  const double Alo = b[kQA].lo, Blo = b[kQB].lo, Clo = b[kQC].lo;
  const double Ehi = b[kQE].hi, Fhi = b[kQF].hi;
  const double DM = largest_magnitude(b[kQD]);
  return 4.0 * Alo * Clo > Ehi * Ehi && 4.0 * Alo * Blo > Fhi * Fhi && 4.0 * Blo * Clo > DM * DM;
}

double rule_dmax(const TriBox& b, bool corners) {
  const double Alo = b[kQA].lo, Ahi = b[kQA].hi, Blo = b[kQB].lo, Bhi = b[kQB].hi;
  const double Clo = b[kQC].lo, Chi = b[kQC].hi;
  const double Elo = b[kQE].lo, Ehi = b[kQE].hi, Flo = b[kQF].lo, Fhi = b[kQF].hi;
  const double DM = largest_magnitude(b[kQD]), Dm = smallest_magnitude(b[kQD]);
  if (!corners)
    return (4.0 * Ahi * Bhi * Chi - Alo * Dm * Dm - Blo * Elo * Elo - Clo * Flo * Flo + DM * Fhi * Ehi) / 4.0;
  double dmax = 0.0;
  bool first = true;
  for (float D : {b[kQD].lo, b[kQD].hi})
    for (float E : {b[kQE].lo, b[kQE].hi})
      for (float F : {b[kQF].lo, b[kQF].hi}) {
        const double hi = det(Ahi, Bhi, Chi, D, E, F);
        dmax = first ? hi : std::max(dmax, hi);
        first = false;
      }
  // A cross term at its stationary value inside its interval, the other two at their ends.
  auto inside = [](double x, const Interval& i) { return x >= i.lo && x <= i.hi; };
  for (float u : {b[kQE].lo, b[kQE].hi})
    for (float v : {b[kQF].lo, b[kQF].hi}) {
      const double D = u * v / (2.0 * Ahi);
      if (inside(D, b[kQD])) dmax = std::max(dmax, det(Ahi, Bhi, Chi, D, u, v));
    }
  for (float u : {b[kQD].lo, b[kQD].hi})
    for (float v : {b[kQF].lo, b[kQF].hi}) {
      const double E = u * v / (2.0 * Bhi);
      if (inside(E, b[kQE])) dmax = std::max(dmax, det(Ahi, Bhi, Chi, u, E, v));
    }
  for (float u : {b[kQD].lo, b[kQD].hi})
    for (float v : {b[kQE].lo, b[kQE].hi}) {
      const double F = u * v / (2.0 * Chi);
      if (inside(F, b[kQF])) dmax = std::max(dmax, det(Ahi, Bhi, Chi, u, v, F));
    }
  return dmax;
}

double rule_dmin(const TriBox& b, bool corners) {
  const double Alo = b[kQA].lo, Ahi = b[kQA].hi, Blo = b[kQB].lo, Bhi = b[kQB].hi;
  const double Clo = b[kQC].lo, Chi = b[kQC].hi;
  const double Elo = b[kQE].lo, Ehi = b[kQE].hi, Flo = b[kQF].lo, Fhi = b[kQF].hi;
  const double DM = largest_magnitude(b[kQD]), Dm = smallest_magnitude(b[kQD]);
  if (!corners)
    return (4.0 * Alo * Blo * Clo - Ahi * DM * DM - Bhi * Ehi * Ehi - Chi * Fhi * Fhi + Dm * Flo * Elo) / 4.0;
  double dmin = 0.0;
  bool first = true;
  for (float D : {b[kQD].lo, b[kQD].hi})
    for (float E : {b[kQE].lo, b[kQE].hi})
      for (float F : {b[kQF].lo, b[kQF].hi}) {
        const double lo = det(Alo, Blo, Clo, D, E, F);
        dmin = first ? lo : std::min(dmin, lo);
        first = false;
      }
  return dmin;
}

// Bounds of every term on its own, the cross terms by magnitude and the triple product at
// its corners: a true range of the determinant for any signs of Q(D), Q(E) and Q(F).
double triple_product_bound(const TriBox& b, bool upper) {
  double bound = 0.0;
  bool first = true;
  for (float D : {b[kQD].lo, b[kQD].hi})
    for (float E : {b[kQE].lo, b[kQE].hi})
      for (float F : {b[kQF].lo, b[kQF].hi}) {
        const double p = static_cast<double>(D) * E * F;
        bound = first ? p : (upper ? std::max(bound, p) : std::min(bound, p));
        first = false;
      }
  return bound;
}

double signed_dmax(const TriBox& b) {
  const double Alo = b[kQA].lo, Ahi = b[kQA].hi, Blo = b[kQB].lo, Bhi = b[kQB].hi;
  const double Clo = b[kQC].lo, Chi = b[kQC].hi;
  const double Dm = smallest_magnitude(b[kQD]), Em = smallest_magnitude(b[kQE]),
               Fm = smallest_magnitude(b[kQF]);
  const double pmax = triple_product_bound(b, true);
  return (4.0 * Ahi * Bhi * Chi - Alo * Dm * Dm - Blo * Em * Em - Clo * Fm * Fm + pmax) / 4.0;
}

double signed_dmin(const TriBox& b) {
  const double Alo = b[kQA].lo, Ahi = b[kQA].hi, Blo = b[kQB].lo, Bhi = b[kQB].hi;
  const double Clo = b[kQC].lo, Chi = b[kQC].hi;
  const double DM = largest_magnitude(b[kQD]), EM = largest_magnitude(b[kQE]),
               FM = largest_magnitude(b[kQF]);
  const double pmin = triple_product_bound(b, false);
  return (4.0 * Alo * Blo * Clo - Ahi * DM * DM - Bhi * EM * EM - Chi * FM * FM + pmin) / 4.0;
}

}  // namespace

bool TRILEVB(const TriState& t, const TriBox& b) {
  const bool corners = rule_corners(b);
  // The test's own rules hold for cross terms of positive sign, or when the squares dominate
  // the cross terms in magnitude.  Otherwise (a negative Q(D), or a derived Q(F) below 0)
  // their smallest determinant can exceed the true one and a box holding a cell of the
  // window would fail: the range is widened to the signed bounds.
  const double DM = largest_magnitude(b[kQD]), EM = largest_magnitude(b[kQE]),
               FM = largest_magnitude(b[kQF]);
  const bool squares_dominate = 4.0 * b[kQA].lo * b[kQC].lo > EM * EM &&
                                4.0 * b[kQA].lo * b[kQB].lo > FM * FM &&
                                4.0 * b[kQB].lo * b[kQC].lo > DM * DM;
  const bool positive_cross = b[kQD].lo >= 0.0f && b[kQE].lo >= 0.0f && b[kQF].lo >= 0.0f;
  const bool widen = !squares_dominate && !positive_cross;
  if (corners && !widen) {
    // One corner of each search bounds it: the largest determinant is at least the value at
    // the corner of the smallest cross terms, the smallest at most the value at the corner
    // of the largest.  Both are the very values the search takes, so a box they keep is a
    // box the whole search keeps.
    auto small_end = [](const Interval& x) { return std::fabs(x.lo) <= std::fabs(x.hi) ? x.lo : x.hi; };
    auto large_end = [](const Interval& x) { return std::fabs(x.lo) <= std::fabs(x.hi) ? x.hi : x.lo; };
    const double up = det(b[kQA].hi, b[kQB].hi, b[kQC].hi, small_end(b[kQD]), small_end(b[kQE]),
                          small_end(b[kQF]));
    const double down = det(b[kQA].lo, b[kQB].lo, b[kQC].lo, large_end(b[kQD]), large_end(b[kQE]),
                            large_end(b[kQF]));
    if (up > 0.0 && !(t.VH2 < 1.0 / up) &&
        !(1.02 * std::sqrt(static_cast<double>(t.VCAP2)) < 1.0 / std::sqrt(up)) &&
        !(t.VL2 > 1.0 / std::max(down, kDetFloor)))
      return true;
  }
  double dmax = rule_dmax(b, corners);
  if (widen) dmax = std::max(dmax, signed_dmax(b));
  if (!(dmax > 0.0)) return false;
  if (t.VH2 < 1.0 / dmax) return false;
  const double vmin = 1.0 / std::sqrt(dmax);
  if (1.02 * std::sqrt(static_cast<double>(t.VCAP2)) < vmin) return false;
  double dmin = rule_dmin(b, corners);
  if (widen) dmin = std::min(dmin, signed_dmin(b));
  dmin = std::max(dmin, kDetFloor);
  if (t.VL2 > 1.0 / dmin) return false;
  return true;
}

void TRIGENA(MerdanState& s, TriState& t, const TriBox& box) {
  const LineTab& lt = s.lt;
  t.saved_status = 0;
  t.saved.resize(static_cast<size_t>(lt.NLIN));
  for (int32_t i = 0; i < lt.NLIN; ++i) {
    s.cand.at(1, i).clear();
    t.saved[static_cast<size_t>(i)].clear();
  }
  const auto coef = tri_coefficients(s, box);
  first_phase(s, t, coef, 0, 0, 4, 4, 0, true);
  for (int32_t i = 0; i < 5; ++i) {
    if (s.cand.at(1, i).empty()) {
      t.saved_status = -1;
      return;
    }
  }
  first_phase(s, t, coef, 1, 5, lt.NLIN - 1, lt.NLIN - 1, 5, true);
}

void TRIGENB(MerdanState& s, TriState& t, const TriBox& box) {
  const LineTab& lt = s.lt;
  s.cand.BOXFAIL = 0;
  for (int32_t i = 0; i < lt.NLIN; ++i) s.cand.at(1, i).clear();
  const auto coef = tri_coefficients(s, box);
  first_phase(s, t, coef, 0, 0, 4, 4, 0, false);
  for (int32_t i = 0; i < 5; ++i) {
    if (s.cand.at(1, i).empty() && t.saved[static_cast<size_t>(i)].empty()) {
      s.cand.BOXFAIL = -1;
      return;
    }
  }
  first_phase(s, t, coef, 1, 5, lt.NLIN - 1, lt.NLIN - 1, 5, false);
}

void TRILEVA(MerdanState& s, const TriBox& box, int32_t level) {
  TRILEVA(s, tri_coefficients(s, box), level);
}

void TRILEVA(MerdanState& s, const std::array<int64_t, 12>& coef, int32_t level) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  // Lines are tried in the order of their last failures (the one that emptied the last
  // table of this level first): neighbouring boxes mostly fail on the same few lines.
  std::array<int32_t, kMaxLines>& order = ct.TRI_ORDER[static_cast<size_t>(level - 1)];
  if (ct.TRI_ORDER_LINES[static_cast<size_t>(level - 1)] != lt.NLIN) {
    for (int32_t i = 0; i < kMaxLines; ++i) order[static_cast<size_t>(i)] = i;
    ct.TRI_ORDER_LINES[static_cast<size_t>(level - 1)] = lt.NLIN;
  }
  ct.BOXFAIL = narrow_lists(lt, ct.list[static_cast<size_t>(level - 2)], ct.list[static_cast<size_t>(level - 1)],
                            coef, order)
                   ? 0
                   : -1;
}

void hand_over_cell(MerdanState& s, TriState& t, const TriBox& box) {
  Scan q{s, t};
  hand_over(q, box);
}


void TRIUPPER(MerdanState& s, TriState& t) {
  // A window that runs backwards by a whole first-level width or more gives a negative box
  // count and nothing to scan; one inverted by less is scanned as one box from its low end.
  for (int32_t p = 0; p < kTriParams; ++p) {
    const float n = (t.window[p].hi - t.window[p].lo) / t.width[0];
    if (!std::isfinite(n) || std::trunc(n) < 0.0f) return;
  }
  TriBox box = t.window;
  if (t.cores.workers <= 1 || t.cores.crew == nullptr || t.cores.speculative || t.cores.one_core) {
    Scan q{s, t};
    scan_param(q, 1, kQA, box, t.window);
    return;
  }
  scan_on_crew(s, t, box);
}

}  // namespace halvorin::merdan
