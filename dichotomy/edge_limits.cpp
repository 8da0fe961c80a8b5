#include "dichotomy/edge_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dichotomy/control.h"

namespace halvorin::merdan {

namespace {

// Shortest c' of a monoclinic box that reaches the line test: a shorter one gives a Q
// coefficient too large for 32 bits (S / c'**2 with S = 1.0E8), and the box is passed over.
constexpr double kShortestMonoclinicEdge = 0.22360681;

// A bound rounded up to the next 0.01 A and one more, so that it stays above the edge it
// bounds through the rounding of the scans and the F8.2 of the limits box shows it whole.
float rounded_up(double edge) { return static_cast<float>((std::ceil(edge * 100.0) + 1.0) / 100.0); }

// Every box of the monoclinic scan that reaches the line test has, with a' = a sin(beta)
// and c' = c sin(beta): a' b c' <= VOL_MAX sin(beta) <= VOL_MAX; b at least 2.5 A; c' at
// least its lowest value; a' at least its lowest value and at least c' (c' stays below a'
// on the same 0.4 A grid).  Its a' count runs to sin(beta-min) times the a limit, its c'
// count to sin(beta-min) times the c limit.
EdgeCeilings monoclinic_ceilings(const MerdanState& s) {
  const InputCards& in = s.in;
  const float sin_min = std::sin(in.BETA_MIN * s.lt.RAD);
  const float sin_max = std::sin(in.BETA_MAX * s.lt.RAD);
  const MonoclinicLows lows = monoclinic_lows(second_edge_low(s.lt), kLowestEdge, sin_max);
  const double v = in.VOL_MAX;
  const double c_least = std::max(static_cast<double>(lows.c), kShortestMonoclinicEdge);
  const double a_least = std::max(static_cast<double>(lows.a), c_least);
  const double b_least = kLowestEdge;
  // The beta limits lie inside 0 to 180 degrees (checked with the cards): the sine is positive.
  const double s_min = static_cast<double>(sin_min);
  EdgeCeilings e;
  e.a = rounded_up(v / (b_least * c_least * s_min));
  e.b = rounded_up(v / (a_least * c_least));
  e.c = rounded_up(std::sqrt(v / b_least) / s_min);
  return e;
}

std::string edge_text(float edge) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(edge));
  return text;
}

}  // namespace

float longest_usable_edge(float vol_max) {
  return std::max(kDefaultEdgeLimit, vol_max / kShortEdgeProduct);
}

EdgeCeilings edge_ceilings(const MerdanState& s) {
  const float general = longest_usable_edge(s.in.VOL_MAX);
  EdgeCeilings e{general, general, general};
  if (s.in.DO_MON != 0) {
    const EdgeCeilings mono = monoclinic_ceilings(s);
    e.a = std::max(e.a, mono.a);
    e.b = std::max(e.b, mono.b);
    e.c = std::max(e.c, mono.c);
  }
  return e;
}

std::vector<std::string> lower_edge_limits(MerdanState& s) {
  InputCards& in = s.in;
  const EdgeCeilings ceiling = edge_ceilings(s);
  std::vector<std::string> notes;
  auto lower = [&](float& limit, float longest, char edge) {
    if (!(limit > longest)) return;
    notes.push_back(" " + std::string(1, edge) + " MAXIMUM OF " + edge_text(limit) + " A LOWERED TO " +
                    edge_text(longest) + " A : NO CELL OF AT MOST " + edge_text(in.VOL_MAX) +
                    " A**3 HAS A LONGER EDGE IN THE SEARCH");
    limit = longest;
  };
  lower(in.A_MAX, ceiling.a, 'A');
  lower(in.B_MAX, ceiling.b, 'B');
  lower(in.C_MAX, ceiling.c, 'C');
  return notes;
}

}  // namespace halvorin::merdan
