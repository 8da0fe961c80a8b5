// Indexing of the observed lines by a cell under refinement: the reflections of the
// cell in the order the refinement visits them, their match with the observed lines, and
// the equation list with its single-indexed entries.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"
#include "trialerror/refine_internal.h"

namespace halvorin::druso {

namespace {

// Next value of the sequence 0, 1, -1, 2, -2, ...
int32_t next_signed(int32_t v) { return v > 0 ? -v : -v + 1; }

// h has run past its limit: it restarts at 0 and k moves on, then l; false when l passes
// its limit.
bool next_kl(int32_t& h, int32_t& k, int32_t& l, int32_t kmax, int32_t lmax) {
  h = 0;
  k += 1;
  if (k <= kmax) return true;
  k = 0;
  l += 1;
  return l <= lmax;
}

}  // namespace

// sin^2 theta of hkl in each system's own terms and order of products; the kernel's q_hkl
// multiplies in another order and would move the last bit of the calculated lines.
float sst_of(const std::array<float, 6>& q, int32_t isys, int32_t h, int32_t k, int32_t l) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  switch (isys) {
    case CUBIC: return q[0] * (fh * fh + fk * fk + fl * fl);
    case TETRAGONAL: return q[0] * (fh * fh + fk * fk) + q[1] * fl * fl;
    case HEXAGONAL: return q[0] * (fh * fh + fh * fk + fk * fk) + q[1] * fl * fl;
    case ORTHORHOMBIC: return q[0] * fh * fh + q[1] * fk * fk + q[2] * fl * fl;
    case MONOCLINIC: return q[0] * fh * fh + q[1] * fk * fk + q[2] * fl * fl + q[3] * fh * fl;
    default:
      return q[0] * fh * fh + q[1] * fk * fk + q[2] * fl * fl + q[3] * fh * fl + q[4] * fh * fk +
             q[5] * fk * fl;
  }
}

// Largest m with m^2 * p <= qmax, or the least with m^2 * p > qmax when `beyond`;
// -1 when p gives no bound the tables can take.
int32_t index_limit(float p, float qmax, bool beyond) {
  if (!(p > 0.0f)) return -1;
  const double r = static_cast<double>(qmax) / static_cast<double>(p);
  if (!(r >= 0.0) || r > static_cast<double>(kMaxRefineIndex) * kMaxRefineIndex) return -1;
  int32_t m = static_cast<int32_t>(std::sqrt(r));
  while (m > 0 && static_cast<double>(m) * m * p > qmax) --m;
  while (static_cast<double>(m + 1) * (m + 1) * p <= qmax) ++m;
  return beyond ? m + 1 : m;
}

// One indexing pass over the reflections of the current cell.  False when the
// parameters give no usable index limits.
bool indexing_pass(Druso& st, int32_t isys, bool final_pass) {
  RefineBlock& rb = st.ref;
  const LineBlock& ln = st.ln;
  const auto& q = rb.QPAR;
  const float sstn = ln.SSTOBS[static_cast<size_t>(ln.NOBS - 1)];
  const float qmaxr = sstn + 2.0f * st.kw.D2;
  // the limits follow the refined parameters on every pass: fixed at the start, a true cubic
  // cell whose trial parameter lies a hair off never generates its last reflection
  int32_t hmax = index_limit(q[0], qmaxr, false), kmax = 0, lmax = 0;
  switch (isys) {
    case CUBIC: kmax = lmax = hmax; break;
    case TETRAGONAL:
    case HEXAGONAL:
      kmax = hmax;
      lmax = index_limit(q[1], qmaxr, true);
      break;
    default:
      kmax = index_limit(q[1], qmaxr, false);
      lmax = index_limit(q[2], qmaxr, true);
      break;
  }
  if (hmax < 0 || kmax < 0 || lmax < 0) return false;
  rb.SST20 = ln.NOBS >= 20 ? ln.SSTOBS[19] : 0.0f;
  rb.SST30 = ln.NOBS >= 30 ? ln.SSTOBS[29] : 0.0f;
  rb.NEQ = 0;
  rb.NC20 = rb.NC30 = rb.NCALL = 0;
  int32_t h = 0, k = 0, l = 0;
  float sstc = 0;
  while (CALCLINE(q, isys, hmax, kmax, lmax, h, k, l, sstc)) {
    if (sstc > qmaxr) continue;
    float sstm = 0;
    const bool matched = MATCHOBS(st, sstc, sstm);
    if (sstc <= sstn && !EQUIVCHK(rb, sstc, h, k, l, isys)) {
      rb.NCALL += 1;
      if (sstc <= rb.SST30) rb.NC30 += 1;
      if (sstc <= rb.SST20) rb.NC20 += 1;
    }
    if (matched) {
      STOREQ(rb, final_pass ? sstc : sstm, h, k, l, isys);
      if (rb.NEQ >= kMaxEq) break;  // the equation list is full: the pass ends here
    }
  }
  return true;
}

int32_t nparams(int32_t isys) {
  switch (isys) {
    case CUBIC: return 1;
    case TETRAGONAL: return 2;
    case ORTHORHOMBIC: return 3;
    case HEXAGONAL: return 2;
    case MONOCLINIC: return 4;
    default: return 6;
  }
}

bool CALCLINE(const std::array<float, 6>& q, int32_t isys, int32_t hmax, int32_t kmax,
              int32_t lmax, int32_t& h, int32_t& k, int32_t& l, float& sstc) {
  for (;;) {
    switch (isys) {
      case CUBIC:
        h += 1;
        if (h > hmax) {
          k += 1;
          h = k;
          if (k > kmax || h > hmax) {
            l += 1;
            h = k = l;
            if (l > lmax || h > hmax) return false;
          }
        }
        break;
      case TETRAGONAL:
      case HEXAGONAL:
        h += 1;
        if (h > hmax) {
          k += 1;
          h = k;
          if (k > kmax || h > hmax) {
            l += 1;
            h = k = 0;
            if (l > lmax) return false;
          }
        }
        break;
      case ORTHORHOMBIC:
        h += 1;
        if (h > hmax && !next_kl(h, k, l, kmax, lmax)) return false;
        break;
      case MONOCLINIC:
        h = l > 0 ? next_signed(h) : h + 1;
        if (std::abs(h) > hmax && !next_kl(h, k, l, kmax, lmax)) return false;
        break;
      default:
        h = (k != 0 || l != 0) ? next_signed(h) : h + 1;
        if (std::abs(h) > hmax) {
          h = 0;
          k = l > 0 ? next_signed(k) : k + 1;
          if (std::abs(k) > kmax) {
            k = 0;
            l += 1;
            if (l > lmax) return false;
          }
        }
        break;
    }
    if (h == 0 && k == 0 && l == 0) continue;
    sstc = sst_of(q, isys, h, k, l);
    return true;
  }
}

bool MATCHOBS(const Druso& st, float sstc, float& sstm) {
  const float tol = sstc < st.kw.SSQTL ? st.kw.D1 : st.kw.D2;
  for (int32_t i = 0; i < st.ln.NOBS; ++i) {
    const float s = st.ln.SSTOBS[static_cast<size_t>(i)];
    if (std::fabs(sstc - s) <= tol) {
      sstm = s;
      return true;
    }
  }
  return false;
}

bool equivalent(int32_t isys, int32_t h1, int32_t k1, int32_t l1, int32_t h2, int32_t k2,
                int32_t l2) {
  switch (isys) {
    case CUBIC: return h1 * h1 + k1 * k1 + l1 * l1 == h2 * h2 + k2 * k2 + l2 * l2;
    case TETRAGONAL: return h1 * h1 + k1 * k1 == h2 * h2 + k2 * k2 && l1 * l1 == l2 * l2;
    case HEXAGONAL:
      return h1 * h1 + h1 * k1 + k1 * k1 == h2 * h2 + h2 * k2 + k2 * k2 && l1 * l1 == l2 * l2;
    case ORTHORHOMBIC: return h1 * h1 == h2 * h2 && k1 * k1 == k2 * k2 && l1 * l1 == l2 * l2;
    case MONOCLINIC:
      return h1 * h1 == h2 * h2 && k1 * k1 == k2 * k2 && l1 * l1 == l2 * l2 && h1 * l1 == h2 * l2;
    default:
      return h1 * h1 == h2 * h2 && k1 * k1 == k2 * k2 && l1 * l1 == l2 * l2 &&
             h1 * k1 == h2 * k2 && h1 * l1 == h2 * l2 && k1 * l1 == k2 * l2;
  }
}

bool EQUIVCHK(const RefineBlock& rb, float value, int32_t h, int32_t k, int32_t l, int32_t isys) {
  for (int32_t e = 0; e < rb.NEQ; ++e) {
    if (rb.EQV[static_cast<size_t>(e)] != value) continue;
    if (equivalent(isys, rb.EQH[static_cast<size_t>(e)], rb.EQK[static_cast<size_t>(e)],
                   rb.EQL[static_cast<size_t>(e)], h, k, l))
      return true;
  }
  return false;
}

void STOREQ(RefineBlock& rb, float value, int32_t h, int32_t k, int32_t l, int32_t isys) {
  for (int32_t e = 0; e < rb.NEQ; ++e) {
    const size_t i = static_cast<size_t>(e);
    if (rb.EQV[i] != value) continue;
    if (!equivalent(isys, rb.EQH[i], rb.EQK[i], rb.EQL[i], h, k, l)) rb.EQSGL[i] = 0;
    return;
  }
  if (rb.NEQ >= kMaxEq) return;
  const size_t i = static_cast<size_t>(rb.NEQ);
  rb.EQV[i] = value;
  rb.EQH[i] = h;
  rb.EQK[i] = k;
  rb.EQL[i] = l;
  rb.EQSGL[i] = 1;
  rb.NEQ += 1;
}

}  // namespace halvorin::druso
