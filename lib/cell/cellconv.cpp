/*
 * Converts a unit cell between direct edges and angles and the six coefficients of Q(hkl), in
 * either direction. DQCALC sets the scale factors in CELCLC and picks the direction; later steps
 * pass sines, cosines, the reciprocal cell and the inverse volume through that struct. From a
 * direct cell the order is trigonometry, volume, reciprocal cell, Q, since each step reads what
 * earlier ones stored. Input that gives no positive volume returns false with zeroed results.
 */
#include "lib/cell/cellconv.h"

#include <cmath>

#include "lib/cell/kernel.h"

namespace halvorin {

namespace {

float angle_from_sine_cosine(float s, float cs, float DEG) { return cell::angle_from_sine_cosine(s, cs, DEG); }
float sine_from(float cs) { return cell::sine_from_cosine(cs); }

// Expects sines in entries 0..2 and the matching cosines in 3..5, the layout of both DSC and RSC.
cell::AngleTrig<float> trig_of(const Six& sc) {
  cell::AngleTrig<float> t;
  for (size_t i = 0; i < 3; ++i) {
    t.sin[i] = sc[i];
    t.cos[i] = sc[3 + i];
  }
  return t;
}

}  // namespace

// An ICTYPE other than 1 or 2 converts nothing yet returns true, leaving DD, QQ and V unchanged.
bool DQCALC(CELCLC& c, int32_t ICTYPE, Six& DD, Six& QQ, float& V) {
  c.DEG = cell::kDegreesPerRadian7;
  c.R0 = 2.0f * c.DEG;
  c.QK = 10000.0f;
  if (ICTYPE == 1) return DCELIN(c, DD, QQ, V);
  if (ICTYPE == 2) return QCELIN(c, DD, QQ, V);
  return true;
}

bool DCELIN(CELCLC& c, const Six& DD, Six& QQ, float& V) {
  for (int i = 0; i < 3; ++i) {
    float x = DD[static_cast<size_t>(3 + i)];
    // A right angle gives an exact zero cosine, so orthogonal cells get exact zero cross terms.
    c.DSC[static_cast<size_t>(3 + i)] = cell::cos_degrees(x, c.DEG);
    c.DSC[static_cast<size_t>(i)] = cell::sin_degrees(x, c.DEG);
  }
  // CALCV comes first because CALCR needs its V0; on failure RR and RSC keep their earlier values.
  if (!CALCV(c, DD, V)) {
    QQ.fill(0.0f);
    return false;
  }
  CALCR(c, DD);
  CALCQ(c, QQ);
  return true;
}

bool CALCV(CELCLC& c, const Six& DD, float& V) {
  const float v = cell::cell_volume(DD, trig_of(c.DSC));
  if (!(v > 0.0f)) {  // no cell: the angles close no volume, or an edge is not positive
    V = 0.0f;
    c.V0 = 0.0f;
    return false;
  }
  V = v;
  c.V0 = 1.0f / v;
  return true;
}

void CALCR(CELCLC& c, const Six& DD) {
  std::array<float, 3> edges{};
  cell::AngleTrig<float> rt;
  cell::reciprocal_of(DD, trig_of(c.DSC), c.V0, edges, rt);
  for (size_t i = 0; i < 3; ++i) {
    c.RR[i] = edges[i];
    c.RSC[i] = rt.sin[i];
    c.RSC[3 + i] = rt.cos[i];
    c.RR[3 + i] = angle_from_sine_cosine(c.RSC[i], c.RSC[3 + i], c.DEG);
  }
}

// Cross terms follow the order kl, hl, hk. With right angles, an edge of 10 has RR = 0.1 and gives
// 10000 * 0.01 = 100.
void CALCQ(const CELCLC& c, Six& QQ) {
  QQ[0] = c.QK * c.RR[0] * c.RR[0];
  QQ[1] = c.QK * c.RR[1] * c.RR[1];
  QQ[2] = c.QK * c.RR[2] * c.RR[2];
  QQ[3] = 2.0f * c.QK * c.RR[1] * c.RR[2] * c.RSC[3];
  QQ[4] = 2.0f * c.QK * c.RR[2] * c.RR[0] * c.RSC[4];
  QQ[5] = 2.0f * c.QK * c.RR[0] * c.RR[1] * c.RSC[5];
}

bool QCELIN(CELCLC& c, Six& DD, const Six& QQ, float& V) {
  auto fail = [&] {
    DD.fill(0.0f);
    V = 0.0f;
    c.V0 = 0.0f;
    return false;
  };
  // The negated comparison also rejects NaN.
  for (size_t i = 0; i < 3; ++i)
    if (!(QQ[i] > 0.0f) || !std::isfinite(QQ[i])) return fail();
  c.RR[0] = std::sqrt(QQ[0] / c.QK);
  c.RR[1] = std::sqrt(QQ[1] / c.QK);
  c.RR[2] = std::sqrt(QQ[2] / c.QK);
  c.RSC[3] = QQ[3] / (2.0f * c.QK * c.RR[1] * c.RR[2]);
  c.RSC[4] = QQ[4] / (2.0f * c.QK * c.RR[2] * c.RR[0]);
  c.RSC[5] = QQ[5] / (2.0f * c.QK * c.RR[0] * c.RR[1]);
  // Strictly below 1, because the sines become divisors further down.
  for (size_t i = 3; i < 6; ++i)
    if (!(std::fabs(c.RSC[i]) < 1.0f)) return fail();
  for (size_t i = 0; i < 3; ++i) {
    c.RSC[i] = sine_from(c.RSC[3 + i]);
    c.RR[3 + i] = angle_from_sine_cosine(c.RSC[i], c.RSC[3 + i], c.DEG);
  }
  const float ca = c.RSC[3], cb = c.RSC[4], cg = c.RSC[5];
  // Three valid angles can still close no volume: cosines of -0.6 each give 1 - 1.08 - 0.432 =
  // -0.512.
  float rad = 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
  if (!(rad > 0.0f)) return fail();
  // The factor 1.0e-6 cancels sqrt(QK^3): three Q of 100 at right angles give 1000 * 1.0e-6, so V
  // = 1000.
  c.V0 = std::sqrt(rad * QQ[0] * QQ[1] * QQ[2]) * 1.0e-6f;
  if (!(c.V0 > 0.0f) || !std::isfinite(c.V0)) return fail();
  V = 1.0f / c.V0;
  const float sa = c.RSC[0], sb = c.RSC[1], sg = c.RSC[2];
  DD[0] = V * c.RR[1] * c.RR[2] * sa;
  DD[1] = V * c.RR[2] * c.RR[0] * sb;
  DD[2] = V * c.RR[0] * c.RR[1] * sg;
  c.DSC[3] = (cb * cg - ca) / (sb * sg);
  c.DSC[4] = (cg * ca - cb) / (sg * sa);
  c.DSC[5] = (ca * cb - cg) / (sa * sb);
  for (size_t i = 0; i < 3; ++i) {
    c.DSC[i] = sine_from(c.DSC[3 + i]);
    DD[3 + i] = angle_from_sine_cosine(c.DSC[i], c.DSC[3 + i], c.DEG);
  }
  return true;
}


}  // namespace halvorin
