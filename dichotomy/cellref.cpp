#include "cellref.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace merdan {

using halvorin::Layout;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

// Cosine of an angle in degrees, exactly 0 at 90 so that orthogonal cells have no cross terms.
double cosd(double deg) { return deg == 90.0 ? 0.0 : std::cos(deg * kRad); }
double sind(double deg) { return deg == 90.0 ? 1.0 : std::sin(deg * kRad); }

// Positions of the refined parameters in the direct cell a b c alpha beta gamma.
int32_t param_slot(int32_t ISYS, int32_t j) {
  switch (ISYS) {
    case 1: return 0;
    case 2:
    case 3: return j == 0 ? 0 : 2;
    case 5: return j < 3 ? j : 4;
    default: return j;
  }
}

// The direct cell that the system's parameters describe.
std::array<double, 6> full_cell(std::array<double, 6> c, int32_t ISYS) {
  switch (ISYS) {
    case 1: c[1] = c[2] = c[0]; c[3] = c[4] = c[5] = 90.0; break;
    case 2: c[1] = c[0]; c[3] = c[4] = c[5] = 90.0; break;
    case 3: c[1] = c[0]; c[3] = c[4] = 90.0; c[5] = 120.0; break;
    case 4: c[3] = c[4] = c[5] = 90.0; break;
    case 5: c[3] = c[5] = 90.0; break;
    default: break;
  }
  return c;
}

// 1 - cos**2 alpha - cos**2 beta - cos**2 gamma + 2 cos alpha cos beta cos gamma; not positive
// for angles that span no cell.
double volume_radicand(const std::array<double, 6>& c) {
  const double ca = cosd(c[3]), cb = cosd(c[4]), cg = cosd(c[5]);
  return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
}

// Q' in A**-2 from the direct cell, in double precision for the refinement.
double q_of(const std::array<double, 6>& c, int32_t ISYS, const Triple& t) {
  const double h = t.h, k = t.k, l = t.l;
  switch (ISYS) {
    case 1: return (h * h + k * k + l * l) / (c[0] * c[0]);
    case 2: return (h * h + k * k) / (c[0] * c[0]) + l * l / (c[2] * c[2]);
    case 3: return 4.0 / 3.0 * (h * h + h * k + k * k) / (c[0] * c[0]) + l * l / (c[2] * c[2]);
    case 4: return h * h / (c[0] * c[0]) + k * k / (c[1] * c[1]) + l * l / (c[2] * c[2]);
    case 5: {
      const double sb = sind(c[4]), cb = cosd(c[4]);
      return (h * h / (c[0] * c[0]) + l * l / (c[2] * c[2]) - 2.0 * h * l * cb / (c[0] * c[2])) /
                 (sb * sb) +
             k * k / (c[1] * c[1]);
    }
    default: {
      const double ca = cosd(c[3]), cb = cosd(c[4]), cg = cosd(c[5]);
      const double sa = sind(c[3]), sb = sind(c[4]), sg = sind(c[5]);
      const double r = volume_radicand(c);
      const double v = c[0] * c[1] * c[2] * std::sqrt(std::max(r, 1.0e-30));
      const double as = c[1] * c[2] * sa / v, bs = c[0] * c[2] * sb / v, cs = c[0] * c[1] * sg / v;
      const double cas = (cb * cg - ca) / (sb * sg), cbs = (cg * ca - cb) / (sg * sa),
                   cgs = (ca * cb - cg) / (sa * sb);
      return h * h * as * as + k * k * bs * bs + l * l * cs * cs + 2.0 * k * l * bs * cs * cas +
             2.0 * h * l * as * cs * cbs + 2.0 * h * k * as * bs * cgs;
    }
  }
}

bool physical(const std::array<double, 6>& c) {
  for (int32_t i = 0; i < 3; ++i)
    if (!(c[i] > 0.0 && c[i] < 1.0e4)) return false;
  for (int32_t i = 3; i < 6; ++i)
    if (!(c[i] > 0.0 && c[i] < 180.0)) return false;
  return volume_radicand(c) > 0.0;
}

float two_theta_of(const MerdanState& s, float q) {
  // A reflection beyond the wavelength's reach has no angle: taken as 180 degrees.
  const float x = s.lt.HALFLAM * std::sqrt(std::max(q, 0.0f));
  if (!(x < 1.0f)) return 180.0f;
  return 2.0f * std::asin(x) * s.lt.DEG;
}

// Solves the symmetric system n x = b by elimination with partial pivoting; false when
// the matrix is singular.
bool solve(std::array<std::array<double, 6>, 6> n, std::array<double, 6> b, int32_t np,
           std::array<double, 6>& x) {
  for (int32_t c = 0; c < np; ++c) {
    int32_t piv = c;
    for (int32_t r = c + 1; r < np; ++r)
      if (std::fabs(n[r][c]) > std::fabs(n[piv][c])) piv = r;
    if (!(std::fabs(n[piv][c]) > 1.0e-300)) return false;
    std::swap(n[piv], n[c]);
    std::swap(b[piv], b[c]);
    for (int32_t r = c + 1; r < np; ++r) {
      const double f = n[r][c] / n[c][c];
      for (int32_t k = c; k < np; ++k) n[r][k] -= f * n[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int32_t c = np - 1; c >= 0; --c) {
    double sum = b[c];
    for (int32_t k = c + 1; k < np; ++k) sum -= n[c][k] * x[k];
    x[c] = sum / n[c][c];
    if (!std::isfinite(x[c])) return false;
  }
  return true;
}

// Relative steps of the numerical derivatives.
constexpr double kUp = 1.001, kDown = 0.999001;

}  // namespace

void CELLREC(WorkCell& cell, int32_t ISYS) {
  const std::array<float, 6>& d = cell.direct;
  std::array<float, 6>& r = cell.recip;
  const float pi = 4.0f * std::atan(1.0f);
  const float rad = pi / 180.0f, deg = 180.0f / pi;
  r = {0, 0, 0, 90, 90, 90};
  switch (ISYS) {
    case 1: r[0] = r[1] = r[2] = 1.0f / d[0]; break;
    case 2: r[0] = r[1] = 1.0f / d[0]; r[2] = 1.0f / d[2]; break;
    case 3:
      r[0] = r[1] = 2.0f / (d[0] * std::sqrt(3.0f));
      r[2] = 1.0f / d[2];
      r[5] = 60.0f;
      break;
    case 4: r[0] = 1.0f / d[0]; r[1] = 1.0f / d[1]; r[2] = 1.0f / d[2]; break;
    case 5: {
      const float sb = std::sin(d[4] * rad);
      r[0] = 1.0f / (d[0] * sb);
      r[1] = 1.0f / d[1];
      r[2] = 1.0f / (d[2] * sb);
      r[4] = 180.0f - d[4];
      break;
    }
    default: {
      std::array<double, 6> c{d[0], d[1], d[2], d[3], d[4], d[5]};
      const double ca = cosd(c[3]), cb = cosd(c[4]), cg = cosd(c[5]);
      const double sa = sind(c[3]), sb = sind(c[4]), sg = sind(c[5]);
      const double v = c[0] * c[1] * c[2] * std::sqrt(std::max(volume_radicand(c), 1.0e-30));
      r[0] = static_cast<float>(c[1] * c[2] * sa / v);
      r[1] = static_cast<float>(c[0] * c[2] * sb / v);
      r[2] = static_cast<float>(c[0] * c[1] * sg / v);
      const double cas = std::clamp((cb * cg - ca) / (sb * sg), -1.0, 1.0);
      const double cbs = std::clamp((cg * ca - cb) / (sg * sa), -1.0, 1.0);
      const double cgs = std::clamp((ca * cb - cg) / (sa * sb), -1.0, 1.0);
      r[3] = static_cast<float>(std::acos(cas)) * deg;
      r[4] = static_cast<float>(std::acos(cbs)) * deg;
      r[5] = static_cast<float>(std::acos(cgs)) * deg;
      break;
    }
  }
}

float cell_q(const WorkCell& cell, int32_t ISYS, const Triple& t) {
  const std::array<float, 6>& r = cell.recip;
  const float h = static_cast<float>(t.h), k = static_cast<float>(t.k), l = static_cast<float>(t.l);
  if (ISYS == 3) return (h * h + h * k + k * k) * r[0] * r[0] + l * l * r[2] * r[2];
  auto cosf_deg = [](float deg) {
    return deg == 90.0f ? 0.0f : std::cos(deg * 3.14159265f / 180.0f);
  };
  return h * h * r[0] * r[0] + k * k * r[1] * r[1] + l * l * r[2] * r[2] +
         2.0f * k * l * r[1] * r[2] * cosf_deg(r[3]) + 2.0f * h * l * r[0] * r[2] * cosf_deg(r[4]) +
         2.0f * h * k * r[0] * r[1] * cosf_deg(r[5]);
}

double cell_volume(const std::array<double, 6>& p, int32_t ISYS) {
  const std::array<double, 6> c = full_cell(p, ISYS);
  switch (ISYS) {
    case 1: return c[0] * c[0] * c[0];
    case 2: return c[0] * c[0] * c[2];
    case 3: return c[0] * c[0] * c[2] * std::sqrt(3.0) / 2.0;
    case 4: return c[0] * c[1] * c[2];
    case 5: return c[0] * c[1] * c[2] * sind(c[4]);
    default: return c[0] * c[1] * c[2] * std::sqrt(std::max(volume_radicand(c), 0.0));
  }
}

bool index_lines(const MerdanState& s, const WorkCell& cell, int32_t ISYS, IndexLists& lists,
                 int32_t& ncalc) {
  const LineTab& lt = s.lt;
  const int32_t nlin = lt.NLIN;
  const int32_t nref = s.run.NREF;
  const float qlim = lt.QLIN[nlin - 1] + lt.QERR[nlin - 1];
  for (int32_t i = nlin; i < nref; ++i) lists[i].clear();
  bool changed = false;
  ncalc = 0;
  auto offer = [&](const Triple& t) {
    const float q = cell_q(cell, ISYS, t);
    if (!(q <= qlim)) return;
    ncalc += 1;
    const float tt = two_theta_of(s, q);
    for (int32_t i = 0; i < nref; ++i) {
      if (!(std::fabs(lt.TTLIN[i] - tt) <= s.run.ERRMAX)) continue;
      std::vector<Triple>& list = lists[i];
      if (std::find(list.begin(), list.end(), t) != list.end()) continue;
      if (i < nlin) {
        // Only a triple at least as close as one already held joins the list.
        const float dq = std::fabs(q - lt.QLIN[i]);
        bool close = false;
        for (const Triple& u : list) close = close || dq <= std::fabs(cell_q(cell, ISYS, u) - lt.QLIN[i]);
        if (!close) continue;
        changed = true;
      }
      list.push_back(t);
    }
  };
  const int32_t hmax = lt.HMAXN, kmax = lt.KMAXN, lmax = lt.LMAXN;
  for (int32_t h = (ISYS == 1 ? 1 : 0); h <= hmax; ++h) {
    int32_t k0 = 0, k1 = kmax;
    if (ISYS <= 3) k1 = h;
    if (ISYS == 6 && h > 0) k0 = -kmax;
    for (int32_t k = k0; k <= k1; ++k) {
      int32_t l0 = 0, l1 = lmax;
      if (ISYS == 1) l1 = k;
      if (ISYS == 5 && h > 0) l0 = -lmax;
      if (ISYS == 6 && (h != 0 || k != 0)) l0 = -lmax;
      for (int32_t l = l0; l <= l1; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        offer({h, k, l});
      }
    }
  }
  return changed;
}

Evaluation evaluate(const MerdanState& s, const WorkCell& cell, int32_t ISYS,
                    const IndexLists& lists, int32_t ncalc) {
  const LineTab& lt = s.lt;
  const int32_t nref = s.run.NREF;
  Evaluation e;
  e.NCALC = ncalc;
  double sum_q = 0.0, sum_t = 0.0;
  for (int32_t i = 0; i < nref; ++i) {
    if (lists[i].empty()) {
      if (i < lt.NLIN) e.every_line_indexed = false;
      continue;
    }
    float best_q = 0.0f, best_t = 0.0f;
    bool first = true;
    for (const Triple& t : lists[i]) {
      const float q = cell_q(cell, ISYS, t);
      const float dq = std::fabs(lt.QLIN[i] - q);
      if (first || dq < best_q) {
        best_q = dq;
        best_t = std::fabs(lt.TTLIN[i] - two_theta_of(s, q));
        first = false;
      }
    }
    sum_q += best_q;
    sum_t += best_t;
  }
  e.mean_q = static_cast<float>(sum_q / nref);
  e.mean_2theta = static_cast<float>(sum_t / nref);
  // Zero mean discrepancies (exact data) or no calculated line give no finite merit:
  // they are held to the largest value the listing can show.
  constexpr float kTop = 99999.9f;
  if (ncalc > 0 && e.mean_q > 0.0f)
    e.M = std::min(lt.QLIN[lt.NLIN - 1] / (2.0f * static_cast<float>(ncalc) * e.mean_q), kTop);
  else
    e.M = ncalc > 0 ? kTop : 0.0f;
  if (ncalc > 0 && e.mean_2theta > 0.0f)
    e.F = std::min(static_cast<float>(nref) / (static_cast<float>(ncalc) * e.mean_2theta), kTop);
  else
    e.F = ncalc > 0 ? kTop : 0.0f;
  return e;
}

Refinement refine_cell(const MerdanState& s, WorkCell& cell, int32_t ISYS, int32_t NPAR,
                       const IndexLists& lists) {
  const LineTab& lt = s.lt;
  Refinement result;
  // The refinement set: lines with exactly one triple and a usable weight.
  std::vector<int32_t> set;
  bool all_h0 = true, all_k0 = true, all_l0 = true;
  for (int32_t i = 0; i < lt.NLIN; ++i) {
    if (lists[i].size() != 1 || !(lt.QERR[i] > 0.0f)) continue;
    set.push_back(i);
    all_h0 = all_h0 && lists[i][0].h == 0;
    all_k0 = all_k0 && lists[i][0].k == 0;
    all_l0 = all_l0 && lists[i][0].l == 0;
  }
  const int32_t nset = static_cast<int32_t>(set.size());
  if (nset <= NPAR || all_h0 || all_k0 || all_l0) return result;

  std::array<double, 6> c{};
  for (int32_t i = 0; i < 6; ++i) c[i] = cell.direct[i];
  c = full_cell(c, ISYS);

  std::array<std::array<double, 6>, 6> nmat{};
  std::array<double, 6> rhs{};
  double ssq = 0.0;
  // Normal equations of the weighted residuals (Qobs - Qcalc) / QERR at the cell c.
  auto build = [&](const std::array<double, 6>& cc) {
    nmat = {};
    rhs = {};
    ssq = 0.0;
    for (int32_t i : set) {
      const Triple& t = lists[i][0];
      const double w = 1.0 / lt.QERR[i];
      const double r = (lt.QLIN[i] - q_of(cc, ISYS, t)) * w;
      std::array<double, 6> g{};
      for (int32_t j = 0; j < NPAR; ++j) {
        const int32_t slot = param_slot(ISYS, j);
        std::array<double, 6> up = cc, down = cc;
        up[slot] = cc[slot] * kUp;
        down[slot] = cc[slot] * kDown;
        up = full_cell(up, ISYS);
        down = full_cell(down, ISYS);
        g[j] = (q_of(up, ISYS, t) - q_of(down, ISYS, t)) / (cc[slot] * (kUp - kDown)) * w;
      }
      for (int32_t j = 0; j < NPAR; ++j) {
        rhs[j] += g[j] * r;
        for (int32_t k = 0; k < NPAR; ++k) nmat[j][k] += g[j] * g[k];
      }
      ssq += r * r;
    }
  };

  bool converged = false;
  for (int32_t step = 1; step <= kMaxRefineSteps && !converged; ++step) {
    result.steps = step;
    build(c);
    std::array<double, 6> shift{};
    if (!solve(nmat, rhs, NPAR, shift)) return result;
    converged = true;
    for (int32_t j = 0; j < NPAR; ++j) {
      const int32_t slot = param_slot(ISYS, j);
      c[slot] += shift[j];
      if (std::fabs(shift[j]) > (j < 3 ? 1.0e-4 : 1.0e-3)) converged = false;
    }
    c = full_cell(c, ISYS);
    if (!physical(c)) return result;
  }
  // The cap reached without convergence: the cell stays unrefined.
  if (!converged) return result;

  // Standard deviations from the inverse normal matrix scaled by the residual variance.
  build(c);
  const double var = ssq / static_cast<double>(nset - NPAR);
  std::array<std::array<double, 6>, 6> cov{};
  for (int32_t j = 0; j < NPAR; ++j) {
    std::array<double, 6> unit{};
    unit[j] = 1.0;
    std::array<double, 6> col{};
    if (!solve(nmat, unit, NPAR, col)) return result;
    for (int32_t k = 0; k < NPAR; ++k) cov[k][j] = col[k] * var;
  }
  std::array<double, 6> gv{};
  for (int32_t j = 0; j < NPAR; ++j) {
    const int32_t slot = param_slot(ISYS, j);
    std::array<double, 6> up = c, down = c;
    up[slot] = c[slot] * kUp;
    down[slot] = c[slot] * kDown;
    gv[j] = (cell_volume(up, ISYS) - cell_volume(down, ISYS)) / (c[slot] * (kUp - kDown));
    result.sd[j] = std::sqrt(std::max(cov[j][j], 0.0));
  }
  double vv = 0.0;
  for (int32_t j = 0; j < NPAR; ++j)
    for (int32_t k = 0; k < NPAR; ++k) vv += gv[j] * gv[k] * cov[j][k];
  result.sd_volume = std::sqrt(std::max(vv, 0.0));

  for (int32_t i = 0; i < 6; ++i) cell.direct[i] = static_cast<float>(c[i]);
  CELLREC(cell, ISYS);
  result.refined = true;
  return result;
}

namespace {

void list_cell(MerdanState& s, const WorkCell& cell, int32_t ISYS, float volume) {
  Printer& out = *s.out;
  const std::array<float, 6>& d = cell.direct;
  switch (ISYS) {
    case 1:
      out.list(Layout("(/,/,20X,' C U B I C    S Y S T E M ',/,/,6X,'DIRECT PARAMETERS :',4X,"
                      "'A=',F9.5,4X,'VOLUME=',F9.2)"),
               {d[0], volume});
      break;
    case 2:
      out.list(Layout("(/,/,20X,'T E T R A G O N A L   S Y S T E M  ',/,/,6X,"
                      "'DIRECT PARAMETERS :',4X,'A=',F9.5,2X,'C=',F9.5,4X,'VOLUME=',F9.2)"),
               {d[0], d[2], volume});
      break;
    case 3:
      out.list(Layout("(/,/,20X,'H E X A G O N A L    S Y S T E M ',/,/,6X,"
                      "'DIRECT PARAMETERS :',4X,'A=',F9.5,2X,'C=',F9.5,4X,'VOLUME=',F9.2)"),
               {d[0], d[2], volume});
      break;
    case 4:
      out.list(Layout("(/,/,20X,'O R T H O R H O M B I C    S Y S T E M ',/,/,2X,"
                      "'DIRECT PARAMETERS :',4X,'A=',F9.5,2X,'B=',F9.5,2X,'C=',F9.5,3X,"
                      "'VOLUME=',F8.2)"),
               {d[0], d[1], d[2], volume});
      break;
    case 5:
      out.list(Layout("(/,/,20X,'M O N O C L I N I C    S Y S T E M ',/,/,1X,"
                      "'DIRECT PARAMETERS :',1X,'A=',F7.4,' B=',F7.4,' C=',F7.4,1X,'BETA=',F7.3,"
                      "1X,'VOLUME=',F7.2)"),
               {d[0], d[1], d[2], d[4], volume});
      break;
    default:
      out.list(Layout("(/,/,20X,'T R I C L I N I C    S Y S T E M ',/,/,1X,"
                      "'DIRECT PARAMETERS AND THEIR STANDARD DEVIATIONS :',/,1X,'A=',F7.4,"
                      "' B=',F7.4,' C=',F7.4,2X,'ALP=',F7.3,1X,'BET=',F7.3,' GAM=',F7.3,1X,"
                      "'VOL=',F7.2)"),
               {d[0], d[1], d[2], d[3], d[4], d[5], volume});
      break;
  }
}

void list_deviations(MerdanState& s, int32_t ISYS, const Refinement& r) {
  Printer& out = *s.out;
  const auto f = [&](int32_t j) { return static_cast<float>(r.sd[j]); };
  const float sv = static_cast<float>(r.sd_volume);
  switch (ISYS) {
    case 1:
      out.list(Layout("(6X,'STANDARD DEVIATIONS :',4X,F9.5,11X,F9.2)"), {f(0), sv});
      break;
    case 2:
    case 3:
      out.list(Layout("(6X,'STANDARD DEVIATIONS :',4X,F9.5,4X,F9.5,11X,F9.2)"), {f(0), f(1), sv});
      break;
    case 4:
      out.list(Layout("(2X,'STANDARD DEVIATIONS :',4X,3(F9.5,4X),6X,F8.2)"), {f(0), f(1), f(2), sv});
      break;
    case 5:
      out.list(Layout("(1X,'STANDARD DEVIATIONS :',1X,F7.4,3X,F7.4,3X,F7.4,6X,F7.3,/)"),
               {f(0), f(1), f(2), f(3)});
      break;
    default:
      out.list(Layout("(3X,F7.4,3X,F7.4,3X,F7.4,6X,F7.3,5X,F7.3,5X,F7.3,6X,F5.2,/)"),
               {f(0), f(1), f(2), f(3), f(4), f(5), sv});
      break;
  }
}

void list_index_table(MerdanState& s, const WorkCell& cell, int32_t ISYS, const IndexLists& lists,
                      const Evaluation& e) {
  const LineTab& lt = s.lt;
  Printer& out = *s.out;
  static const Layout kHead(
      "(/,3X,'H',3X,'K',3X,'L',4X,'DOBS',5X,'DCAL',3X,'DOBS-DCAL',2X,'QOBS',2X,'QCAL',2X,"
      "'2TH.OBS',2X,'2TH.CAL',1X,'DIF.2TH.',/)");
  static const Layout kFull("(1X,I3,2I4,2(F9.5),F9.5,F8.5,F7.5,F8.3,F8.3,F7.3)");
  static const Layout kShort("(1X,I3,2I4,10X,F8.5,F9.5,5X,F10.5,8X,F8.3,F7.3)");
  static const Layout kAlone("(1X,11X,F9.5,18X,F8.5,7X,F8.3)");
  out.list(kHead);
  for (int32_t i = 0; i < s.run.NREF; ++i) {
    if (lists[i].empty()) {
      // A dropped harmonic line that the cell does not index: its observed values only.
      out.list(kAlone, {lt.DLIN[i], lt.QLIN[i], lt.TTLIN[i]});
      continue;
    }
    bool first = true;
    for (const Triple& t : lists[i]) {
      const float q = cell_q(cell, ISYS, t);
      const float dcal = q > 0.0f ? 1.0f / std::sqrt(q) : 0.0f;
      const float tt = two_theta_of(s, q);
      if (first)
        out.list(kFull, {t.h, t.k, t.l, lt.DLIN[i], dcal, lt.DLIN[i] - dcal, lt.QLIN[i], q,
                         lt.TTLIN[i], tt, lt.TTLIN[i] - tt});
      else
        out.list(kShort, {t.h, t.k, t.l, dcal, lt.DLIN[i] - dcal, q, tt, lt.TTLIN[i] - tt});
      first = false;
    }
  }
  out.list(Layout("(/,/,10X,'* NUMBER OF LINES',/,15X,'.- INPUT DATA =',I4,/,15X,"
                  "'.- CALCULATED =',I4)"),
           {s.run.NREF, e.NCALC});
  out.list(Layout("(/,/,10X,'* MEAN ABSOLUTE DISCREPANCIES',/,46X,'<Q> =',G10.4,/,33X,"
                  "'<DELTA(2-THETA)> =',G10.4,/,15X,'MAX. ERROR ACCEPTED (DEG. 2-THETA) =',G10.4)"),
           {e.mean_q, e.mean_2theta, s.run.ERRMAX});
  out.list(Layout("(/,/,10X,'* FIGURES OF MERIT',/,17X,'1.- M(',I3,') =',F7.1,25X,'(REF. 4)',/,"
                  "17X,'2.- F(',I3,') =',F7.1,'(',F6.4,',',I4,')',12X,'(REF. 5)',/)"),
           {s.run.NREF, e.M, s.run.NREF, e.F, e.mean_2theta, e.NCALC});
}

// Steps 7 and 8: the listing of one cell with its lists and merits.
void list_solution(MerdanState& s, const WorkCell& cell, int32_t ISYS, int32_t NPAR,
                   const IndexLists& lists, const Evaluation& e, const Refinement* r) {
  std::array<double, 6> c{};
  for (int32_t i = 0; i < 6; ++i) c[i] = cell.direct[i];
  (void)NPAR;
  const float volume = static_cast<float>(cell_volume(c, ISYS));
  list_cell(s, cell, ISYS, volume);
  if (r != nullptr) list_deviations(s, ISYS, *r);
  if (s.lt.MODE == 2)
    s.out->list(Layout("(/,6X,'NUMBER OF MOLECULES IN THE UNIT CELL :  ',7X,'Z=',I3,/)"),
                {s.lt.ZCUR});
  list_index_table(s, cell, ISYS, lists, e);
}

}  // namespace

void CELLREF(MerdanState& s, int32_t ISYS, int32_t NPAR, float V) {
  (void)V;
  LineTab& lt = s.lt;
  RunBlk& run = s.run;
  run.NSOLUT += 1;
  if (run.NSOLUT > kMaxSolutions) {
    s.out->both(Layout("(10X,'W A R N I N G   :',/,6X,'THE NUMBER OF SOLUTIONS FOUND, WITH M(',I2,"
                       "') .GT.',F5.2,', IS GREATER THAN 30.',/,29X,'THE CALCULATION HAS BEEN "
                       "STOPPED.',/,29X,'PLEASE, CHECK YOUR INPUT DATA !')"),
                {lt.NLIN, run.MERIT_MIN});
    halvorin::stop_run();
  }

  // Trial cell.
  WorkCell trial;
  switch (ISYS) {
    case 1: trial.direct = {lt.SOLA, lt.SOLA, lt.SOLA, 90, 90, 90}; break;
    case 2: trial.direct = {lt.SOLA, lt.SOLA, lt.SOLC, 90, 90, 90}; break;
    case 3: trial.direct = {lt.SOLA, lt.SOLA, lt.SOLC, 90, 90, 120}; break;
    case 4: trial.direct = {lt.SOLA, lt.SOLB, lt.SOLC, 90, 90, 90}; break;
    case 5: {
      // The monoclinic search hands over a sin(beta) and c sin(beta).
      const float sb = std::sin(lt.SOLBET * lt.RAD);
      const float f = sb > 0.0f ? sb : 1.0f;
      trial.direct = {lt.SOLA / f, lt.SOLB, lt.SOLC / f, 90, lt.SOLBET, 90};
      break;
    }
    default: trial.direct = lt.SOLCELL; break;
  }
  CELLREC(trial, ISYS);
  const int32_t last_level = ISYS == 6 ? 8 : 7;
  IndexLists start(static_cast<size_t>(std::max(run.NREF, lt.NLIN)));
  for (int32_t i = 0; i < lt.NLIN; ++i) start[i] = s.cand.at(last_level, i);

  // Refinement, indexing with the refined cell, and again while the lists grow (three
  // refinements at most).
  WorkCell cell = trial;
  IndexLists lists = start;
  Refinement ref = refine_cell(s, cell, ISYS, NPAR, lists);
  int32_t ncalc = 0;
  if (ref.refined) {
    bool changed = index_lines(s, cell, ISYS, lists, ncalc);
    for (int32_t pass = 2; pass <= 3 && changed; ++pass) {
      WorkCell again = cell;
      const Refinement r2 = refine_cell(s, again, ISYS, NPAR, lists);
      if (!r2.refined) break;  // keep the last refinement and its indexing
      cell = again;
      ref = r2;
      changed = index_lines(s, cell, ISYS, lists, ncalc);
    }
  }

  Evaluation unrefined_eval;
  IndexLists unrefined_lists;
  auto evaluate_trial = [&]() {
    unrefined_lists = start;
    int32_t nc = 0;
    index_lines(s, trial, ISYS, unrefined_lists, nc);
    unrefined_eval = evaluate(s, trial, ISYS, unrefined_lists, nc);
  };

  Evaluation eval;
  float volume = 0.0f;
  if (ref.refined) {
    eval = evaluate(s, cell, ISYS, lists, ncalc);
    // A line left unindexed or a merit not above the limit drops the cell silently.
    if (!eval.every_line_indexed || !(eval.M > run.MERIT_MIN)) {
      s.sol.MERITN = -1000.0f;
      run.NSOLUT -= 1;
      return;
    }
    list_solution(s, cell, ISYS, NPAR, lists, eval, &ref);
    std::array<double, 6> c{};
    for (int32_t i = 0; i < 6; ++i) c[i] = cell.direct[i];
    volume = static_cast<float>(cell_volume(c, ISYS));
    // Second look: a refined cell whose merits fall below those that its line errors
    // lead one to expect is shown again as the search found it.
    const float eps = lt.EPSMEAN;
    float mexp = 0.0f, fexp = 0.0f;
    if (eval.NCALC > 0 && eps > 0.0f) {
      const float theta_n = lt.TTLIN[lt.NLIN - 1] / 2.0f * lt.RAD;
      mexp = std::tan(theta_n) / (2.0f * static_cast<float>(eval.NCALC) * eps * lt.RAD);
      fexp = static_cast<float>(run.NREF) / (static_cast<float>(eval.NCALC) * eps);
    }
    if (eval.M < mexp || eval.F < fexp) {
      s.out->list(Layout("(/,10X,'WARNING !',/,14X,'THE NEXT SOLUTION IS SAME THAN THE LATER "
                         "SOLUTION BUT IT IS NOT REFINED.',/,/,/)"));
      evaluate_trial();
      list_solution(s, trial, ISYS, NPAR, unrefined_lists, unrefined_eval, nullptr);
    }
  } else {
    s.out->list(Layout("(/,10X,'WARNING ! THE FOLLOWING SOLUTION IS NOT REFINED !',/,/,/)"));
    evaluate_trial();
    eval = unrefined_eval;
    list_solution(s, trial, ISYS, NPAR, unrefined_lists, eval, nullptr);
    std::array<double, 6> c{};
    for (int32_t i = 0; i < 6; ++i) c[i] = trial.direct[i];
    volume = static_cast<float>(cell_volume(c, ISYS));
  }
  s.sol.MERITN = eval.M;
  s.sol.NCALC = eval.NCALC;
  lt.VOLCAP = volume;
  s.out->con(Layout("(2X,'=====>  CELL VOLUME = ',F7.1,' A**3     M(',I2,')=',F6.1,'  F(',I2,"
                    "')=',F6.1,'(',F6.4,',',I3,')')"),
             {lt.VOLCAP, run.NREF, eval.M, run.NREF, eval.F, eval.mean_2theta, eval.NCALC});
}

}  // namespace merdan
