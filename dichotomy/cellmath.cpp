#include "dichotomy/cellmath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/cell/kernel.h"

namespace halvorin::merdan {

namespace {

constexpr double kDeg = halvorin::cell::kDegreesPerRadian<double>;

// Sines and cosines of the cell angles, exact at 90 degrees.
halvorin::cell::AngleTrig<double> trig_of(const std::array<double, 6>& c) {
  halvorin::cell::AngleTrig<double> t;
  for (size_t i = 0; i < 3; ++i) {
    t.cos[i] = cosd(c[3 + i]);
    t.sin[i] = sind(c[3 + i]);
  }
  return t;
}

// Reciprocal edges and angle cosines of a general cell; a volume that rounding takes to zero
// or below is held to a tiny positive value, so the division stays finite.
void general_reciprocal(const std::array<double, 6>& c, std::array<double, 3>& edges,
                        halvorin::cell::AngleTrig<double>& rt) {
  const halvorin::cell::AngleTrig<double> t = trig_of(c);
  const double v = c[0] * c[1] * c[2] * std::sqrt(std::max(halvorin::cell::volume_radicand(t.cos), 1.0e-30));
  halvorin::cell::reciprocal_of(c, t, 1.0 / v, edges, rt);
}

}  // namespace

// Cosine of an angle in degrees, exactly 0 at 90 so that orthogonal cells have no cross terms.
double cosd(double deg) { return halvorin::cell::cos_degrees(deg, kDeg); }
double sind(double deg) { return deg == 90.0 ? 1.0 : halvorin::cell::sin_degrees(deg, kDeg); }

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
  return halvorin::cell::volume_radicand<double>({cosd(c[3]), cosd(c[4]), cosd(c[5])});
}

// Q' in A**-2 from the direct cell, in double precision for the refinement.
double q_hkl(const std::array<double, 6>& c, int32_t ISYS, const Triple& t) {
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
      std::array<double, 3> r{};
      halvorin::cell::AngleTrig<double> rt;
      general_reciprocal(c, r, rt);
      return h * h * r[0] * r[0] + k * k * r[1] * r[1] + l * l * r[2] * r[2] + 2.0 * k * l * r[1] * r[2] * rt.cos[0] +
             2.0 * h * l * r[0] * r[2] * rt.cos[1] + 2.0 * h * k * r[0] * r[1] * rt.cos[2];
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

// 2 asin(HALFLAM sqrt(Q')) DEG in single precision with the program's own half wavelength
// and degrees per radian: the figures of merit and the 2-theta window of the indexing are
// taken on exactly these values, so this stays the program's own form.
float two_theta_from_q(const MerdanState& s, float q) {
  // A reflection beyond the wavelength's reach has no angle: taken as 180 degrees.
  const float x = s.lt.HALFLAM * std::sqrt(std::max(q, 0.0f));
  if (!(x < 1.0f)) return 180.0f;
  return 2.0f * std::asin(x) * s.lt.DEG;
}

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
      const std::array<double, 6> c{d[0], d[1], d[2], d[3], d[4], d[5]};
      std::array<double, 3> edges{};
      halvorin::cell::AngleTrig<double> rt;
      general_reciprocal(c, edges, rt);
      for (size_t i = 0; i < 3; ++i) {
        r[i] = static_cast<float>(edges[i]);
        // the angle from its cosine, which rounding may take a hair past 1
        r[3 + i] = static_cast<float>(cell::acos_clamped(rt.cos[i])) * deg;
      }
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
    // the hexagonal and monoclinic volumes keep their closed forms, sqrt(3)/2 and sin(beta)
    case 3: return c[0] * c[0] * c[2] * std::sqrt(3.0) / 2.0;
    case 5: return c[0] * c[1] * c[2] * sind(c[4]);
    default: return halvorin::cell::cell_volume(c, trig_of(c));
  }
}

}  // namespace halvorin::merdan
