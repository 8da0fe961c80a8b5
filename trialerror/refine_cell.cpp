// Direct cell of the quadratic-form parameters of each crystal system.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"
#include "trialerror/refine_internal.h"

namespace halvorin::druso {

namespace {

// The reciprocal metric (sin^2 theta units) of the parameters of a system:
// g11 g22 g33 g23 g13 g12, so that sin^2 theta = h.G.h.
std::array<double, 6> metric_of(int32_t isys, const std::array<double, 6>& p) {
  switch (isys) {
    case CUBIC: return {p[0], p[0], p[0], 0, 0, 0};
    case TETRAGONAL: return {p[0], p[0], p[1], 0, 0, 0};
    case HEXAGONAL: return {p[0], p[0], p[1], 0, 0, p[0] / 2};
    case ORTHORHOMBIC: return {p[0], p[1], p[2], 0, 0, 0};
    case MONOCLINIC: return {p[0], p[1], p[2], 0, p[3] / 2, 0};
    default: return {p[0], p[1], p[2], p[5] / 2, p[3] / 2, p[4] / 2};
  }
}

}  // namespace

// Direct cell (a b c in A, angles in degrees) of the parameters in double precision, for
// the propagation of errors; false for parameters that span no cell.
// The reciprocal metric is inverted as a matrix in double precision: the numerical derivatives
// of the standard deviations are taken on it, and the kernel's float-or-double formulas give
// other last figures.
bool cell_of(int32_t isys, const std::array<double, 6>& p, double wave, std::array<double, 6>& cell) {
  const std::array<double, 6> g = metric_of(isys, p);
  const double s = 4.0 / (wave * wave);  // sin^2 theta units to 1/d^2
  const double g11 = g[0] * s, g22 = g[1] * s, g33 = g[2] * s, g23 = g[3] * s, g13 = g[4] * s,
               g12 = g[5] * s;
  const double det = g11 * (g22 * g33 - g23 * g23) - g12 * (g12 * g33 - g23 * g13) +
                     g13 * (g12 * g23 - g22 * g13);
  if (!(det > 0.0)) return false;
  const double G11 = (g22 * g33 - g23 * g23) / det, G22 = (g11 * g33 - g13 * g13) / det,
               G33 = (g11 * g22 - g12 * g12) / det, G23 = (g12 * g13 - g11 * g23) / det,
               G13 = (g12 * g23 - g13 * g22) / det, G12 = (g13 * g23 - g12 * g33) / det;
  if (!(G11 > 0 && G22 > 0 && G33 > 0)) return false;
  const double a = std::sqrt(G11), b = std::sqrt(G22), c = std::sqrt(G33);
  cell = {a, b, c, cell::acos_clamped(G23 / (b * c)) * kDeg,
          cell::acos_clamped(G13 / (a * c)) * kDeg,
          cell::acos_clamped(G12 / (a * b)) * kDeg};
  return true;
}

bool DIRCELL(const std::array<float, 6>& q, float wave, int32_t isys, std::array<float, 6>& cell,
             float cem, float vlim, float& v) {
  const int32_t np = nparams(isys);
  // a diagonal parameter of zero or less spans no cell in any system
  const int32_t ndiag = isys == CUBIC ? 1 : (isys == TETRAGONAL || isys == HEXAGONAL) ? 2 : 3;
  for (int32_t i = 0; i < ndiag; ++i)
    if (!(q[static_cast<size_t>(i)] > 0.0f)) return false;
  (void)np;
  const float w = wave;
  auto edge = [w](float p) { return w / (2.0f * std::sqrt(p)); };
  switch (isys) {
    case CUBIC:
      cell = {edge(q[0]), edge(q[0]), edge(q[0]), 90, 90, 90};
      v = cell[0] * cell[1] * cell[2];
      return true;
    case TETRAGONAL:
      cell = {edge(q[0]), edge(q[0]), edge(q[1]), 90, 90, 90};
      v = cell[0] * cell[1] * cell[2];
      return true;
    case ORTHORHOMBIC:
      cell = {edge(q[0]), edge(q[1]), edge(q[2]), 90, 90, 90};
      v = cell[0] * cell[1] * cell[2];
      return true;
    case HEXAGONAL: {
      const float a = w / std::sqrt(3.0f * q[0]);
      cell = {a, a, edge(q[1]), 90, 90, 120};
      v = a * a * cell[2] * std::sqrt(3.0f) / 2.0f;
      return true;
    }
    case MONOCLINIC: {
      const float cosb = q[3] / (2.0f * std::sqrt(q[0] * q[2]));
      // |cos beta*| of 1 or more is no monoclinic cell
      if (!(std::fabs(cosb) < 1.0f)) return false;
      const float sinb = std::sqrt(1.0f - cosb * cosb);
      float beta = 90.0f;
      if (std::fabs(cosb) >= 0.0005f) beta = 180.0f - static_cast<float>(std::atan2(sinb, cosb) * kDeg);
      cell = {w / (2.0f * std::sqrt(q[0]) * sinb), edge(q[1]), w / (2.0f * std::sqrt(q[2]) * sinb), 90,
              beta, 90};
      v = cell[0] * cell[1] * cell[2] * sinb;
      return true;
    }
    default: {
      const float s = 4.0f / (w * w);
      const float as = std::sqrt(s * q[0]), bs = std::sqrt(s * q[1]), cs = std::sqrt(s * q[2]);
      const float ca = q[5] / (2.0f * std::sqrt(q[1] * q[2]));
      const float cb = q[3] / (2.0f * std::sqrt(q[0] * q[2]));
      const float cg = q[4] / (2.0f * std::sqrt(q[0] * q[1]));
      if (std::fabs(ca) > 1.0f || std::fabs(cb) > 1.0f || std::fabs(cg) > 1.0f) return false;
      const float d = 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
      if (!(d > 0.0f)) return false;
      const float vol = 1.0f / (as * bs * cs * std::sqrt(d));
      if (vol > vlim) return false;
      cell::AngleTrig<float> rt;
      rt.cos = {ca, cb, cg};
      for (size_t i = 0; i < 3; ++i) rt.sin[i] = cell::sine_from_cosine(rt.cos[i]);
      if (!(rt.sin[0] > 0.0f && rt.sin[1] > 0.0f && rt.sin[2] > 0.0f)) return false;
      std::array<float, 3> edges{};
      cell::AngleTrig<float> t;
      cell::reciprocal_of<float>({as, bs, cs, 0, 0, 0}, rt, vol, edges, t);
      // the program's own angle: exactly 90 within 0.0005 of a zero cosine, else atan2 in
      // double precision (the kernel's angle_from_sine_cosine would round differently)
      auto angle = [](float c) {
        if (std::fabs(c) < 0.0005f) return 90.0f;
        const float cc = std::clamp(c, -1.0f, 1.0f);
        return static_cast<float>(std::atan2(std::sqrt(1.0f - cc * cc), cc) * kDeg);
      };
      const float a = edges[0], b = edges[1], c = edges[2];
      if (a > cem || b > cem || c > cem) return false;
      cell = {a, b, c, angle(t.cos[0]), angle(t.cos[1]), angle(t.cos[2])};
      v = vol;
      return true;
    }
  }
}

}  // namespace halvorin::druso
