// Reduction of an accepted monoclinic or triclinic cell: the metric arithmetic of the cell
// and the listing of one reduction.  The search for the reduced basis lives in
// redcell_search.cpp; the decision list of the 44 reduced forms and the conventional cell in
// redcell_forms.cpp.
#include "trialerror/redcell.h"

#include <cmath>
#include <string>
#include <utility>

#include "trialerror/redcell_internal.h"

namespace halvorin::druso {

namespace {

// Forms u G v^T, the dot product of two lattice vectors given by integer components. With u = v =
// (1, -1, 0) the sum is (A - F) + (B - F) = A + B - 2F, the squared length of a - b.
float product(const std::array<std::array<float, 3>, 3>& G, const std::array<int32_t, 3>& u,
              const std::array<int32_t, 3>& v) {
  float s = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (u[i] == 0) continue;
    float r = 0;
    for (size_t j = 0; j < 3; ++j) r += G[i][j] * static_cast<float>(v[j]);
    s += static_cast<float>(u[i]) * r;
  }
  return s;
}

}  // namespace

// The result is built in a separate metric, so a caller can assign it back onto the g it passed
// in.
Metric6 TRANSMET(const Metric6& g, const IntMatrix3& m) {
  const auto G = full(g);
  Metric6 r;
  r.A = product(G, m[0], m[0]);
  r.B = product(G, m[1], m[1]);
  r.C = product(G, m[2], m[2]);
  r.D = product(G, m[1], m[2]);
  r.E = product(G, m[0], m[2]);
  r.F = product(G, m[0], m[1]);
  return r;
}

std::array<float, 6> CELLPAR(const Metric6& g, int32_t latcd) {
  float a = root(g.A), b = root(g.B), c = root(g.C);
  auto angle = [](float cosine) {
    // Snaps a nearly right angle to exactly 90, which the == 90.0f tests of the axis re-setting
    // below depend on, and keeps a zero cosine out of the division.
    if (std::fabs(cosine) < 1e-4f) return 90.0f;
    const float sine = root(1.0f - cosine * cosine);
    const float q = sine / cosine;
    float deg = std::atan(q) / kRadPerDeg;
    // atan is negative for a negative cosine, so an obtuse angle needs the shift: cosine -0.5
    // gives q = -1.732, atan -60 degrees and the result 120.
    if (q < 0.0f) deg += 180.0f;
    return deg;
  };
  auto cosine = [](float x, float p, float q) { return p * q > 0.0f ? x / (p * q) : 0.0f; };
  float al = angle(cosine(g.D, b, c)), be = angle(cosine(g.E, a, c)), ga = angle(cosine(g.F, a, b));
  // The hexagonal code wants its oblique angle in gamma. Exchanging a with c also exchanges alpha
  // (between b and c) with gamma (between a and b) and leaves beta alone, so edges and angles must
  // be swapped together.
  if (latcd == 9) {
    if (al != 90.0f) {
      std::swap(al, ga);
      std::swap(a, c);
    } else if (be != 90.0f) {
      std::swap(be, ga);
      std::swap(b, c);
    }
  } else if (latcd == 7 || latcd == 14) {
    // The monoclinic codes want a lone oblique angle in beta. When two or three angles are oblique
    // neither branch applies and the axes stay as they are.
    if (al == 90.0f && ga != 90.0f && be == 90.0f) {
      std::swap(be, ga);
      std::swap(b, c);
    } else if (al != 90.0f && be == 90.0f && ga == 90.0f) {
      std::swap(al, be);
      std::swap(a, b);
    }
  }
  return {a, b, c, al, be, ga};
}

// Root of the determinant of the metric. For A = B = 16, C = 25, F = -8 and D = E = 0, abc is
// 6400, the bracket is 1 - 1600/6400 = 0.75 and the volume is root 4800, about 69.28. A zero edge
// gives volume 0 instead of a division by zero.
float VOLMET(const Metric6& g) {
  const float abc = g.A * g.B * g.C;
  if (!(abc > 0.0f)) return 0.0f;
  const float r = abc * (1.0f - (g.A * g.D * g.D + g.B * g.E * g.E + g.C * g.F * g.F) / abc +
                         2.0f * g.D * g.E * g.F / abc);
  return root(r);
}

// Inverse of CELLPAR without re-setting, up to rounding; angles are in degrees and each
// off-diagonal term takes the angle between its own two edges.
Metric6 metric_of_cell(const std::array<float, 6>& cell) {
  const float a = cell[0], b = cell[1], c = cell[2];
  Metric6 g;
  g.A = a * a;
  g.B = b * b;
  g.C = c * c;
  g.D = b * c * std::cos(cell[3] * kRadPerDeg);
  g.E = a * c * std::cos(cell[4] * kRadPerDeg);
  g.F = a * b * std::cos(cell[5] * kRadPerDeg);
  return g;
}

Reduction reduce_cell(Druso& st, const std::array<float, 6>& cell) {
  static const Layout R1(
      "(' The following unit cell reduction is ONLY valid if,',/,' and ONLY IF the unit cell "
      "found is PRIMITIVE.',/,' If the unit cell found is not primitive, you have to',/,' "
      "convert the cell to a primitive one and run a cell ',/,' reduction program separately. ')");
  static const Layout R2("(/,6X,' *** INPUT CELL *** ')");
  static const Layout R3(
      "(5X,' A=',F9.5,' B=',F9.5,' C=',F9.5,/,5X,' ALFA=',F7.3,' BETA=',F7.3,' GAMMA=',F7.3,/,"
      "5X,' TOLERANCE=',F6.4,/)");
  static const Layout R4("(5X,' VOLUME OF INPUT CELL=',F10.2,' A3',/)");
  static const Layout R5("(6X,' *** REDUCED-CELL *** ')");
  static const Layout R6(
      "(5X,' A=',F9.5,' B=',F9.5,' C=',F9.5,/,5X,' ALFA=',F8.4,' BETA=',F8.4,' GAMMA=',F8.4,/)");
  static const Layout R7("(5X,' VOLUME OF THE REDUCED CELL=',F10.2,' A3',/)");
  static const Layout R8("(6X,'REDUCED FORM NUMBER =',I3,' INT.TAB.1,SECT. 5.1',/)");
  static const Layout R9("(6X,' *** CONVENTIONAL CELL  (METRIC SYMMETRY) *** ')");
  static const Layout R12("(5X,' VOLUME OF THE CONVENTIONAL CELL=',F10.2,' A3')");
  static const Layout R13("(6X,'.... WARNING IMPOSSIBLE DATA.....')");
  static const Layout kCubic("('      CUBIC ',A)");
  static const Layout kRhombo("('      RHOMBOHEDRAL ',A)");
  static const Layout kTetra("('      TETRAGONAL ',A)");
  static const Layout kOrtho("('      ORTHORHOMBIC ',A)");
  static const Layout kMono("('      MONOCLINIC ',A)");
  static const Layout kHexa("('      HEXAGONAL ',A)");
  static const Layout kTric("('      TRICLINIC ',A)");
  // system line and lattice letter of each lattice code
  static const std::pair<const Layout*, char> kSystem[14] = {
      {&kCubic, 'F'}, {&kRhombo, 'R'}, {&kCubic, 'P'}, {&kCubic, 'I'}, {&kTetra, 'I'},
      {&kOrtho, 'I'}, {&kMono, 'C'},   {&kTetra, 'P'}, {&kHexa, 'P'},  {&kOrtho, 'C'},
      {&kTric, 'P'},  {&kOrtho, 'F'},  {&kOrtho, 'P'}, {&kMono, 'P'}};

  Reduction red;
  st.units.put({CND, OUT}, R1, {});
  st.units.put({CND, OUT}, R2, {});
  st.units.put({CND, OUT}, R3, {cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], RTOL});

  Metric6 input = metric_of_cell(cell);
  int32_t itype = 0;
  SIGNTYPE(input, itype);
  st.units.put({CND, OUT}, R4, {VOLMET(input)});

  Metric6 reduced;
  // A failed search prints the warning but does not stop the listing: the steps below still run on
  // what REDLOOP left in reduced.
  red.converged = REDLOOP(st, input, reduced, RTOL, itype, red.restarts);
  if (red.converged) {
    SPECCOND(reduced, RTOL, itype);
  } else {
    st.units.put({CND, OUT}, R13, {});
  }
  SIGNTYPE(reduced, itype);
  SORTAX(reduced);
  SPECCOND(reduced, RTOL, itype);

  red.reduced = CELLPAR(reduced, 0);
  red.reduced_volume = VOLMET(reduced);
  const auto& r = red.reduced;
  st.units.put({CND, OUT}, R5, {});
  st.units.put({CND, OUT}, R6, {r[0], r[1], r[2], r[3], r[4], r[5]});
  st.units.put({CND, OUT}, R7, {red.reduced_volume});

  REDFORM(reduced, itype, red.NFORM, red.LATCD, RTOL);
  // every class ends in a form of the last class, so a form is always found
  if (red.NFORM < 1 || red.NFORM > 44) {
    // The triclinic P code and form 44's identity matrix; this also keeps the two table lookups
    // below in range.
    red.NFORM = 44;
    red.LATCD = 11;
  }
  st.units.put({CND, OUT}, R8, {red.NFORM});

  // Forms count from 1, the table from 0. FORMADJ must follow the transformation, since it works
  // on the conventional axes, and SIGNTYPE then refreshes the itype that CONVAXES reads.
  Metric6 conv = TRANSMET(reduced, TRFORM[static_cast<size_t>(red.NFORM - 1)]);
  FORMADJ(conv, red.NFORM);
  SIGNTYPE(conv, itype);
  Metric6 printed;
  const int32_t l = red.LATCD;
  if (l == 6 || l == 11 || l == 12 || l == 13 || l == 14) {
    int32_t choice = 0;
    printed = CONVAXES(conv, l, itype, choice);
  } else {
    printed = conv;
    SIGNTYPE(printed, itype);
  }
  red.conventional = CELLPAR(printed, l);
  // Taken before the axis re-ordering, which permutes axes and flips signs and so cannot change
  // the volume.
  red.conventional_volume = VOLMET(conv);
  const auto& c = red.conventional;
  const auto& sys = kSystem[l - 1];
  st.units.put({CND, OUT}, R9, {});
  st.units.put({CND, OUT}, *sys.first, {std::string(1, sys.second)});
  st.units.put({CND, OUT}, R6, {c[0], c[1], c[2], c[3], c[4], c[5]});
  st.units.put({CND, OUT}, R12, {red.conventional_volume});
  return red;
}

// Replaces the caller's cell with the conventional one, whose axes may be ordered differently and
// whose volume may be a multiple of the input's.
void REDCELL(Druso& st, std::array<float, 6>& cell) {
  const Reduction red = reduce_cell(st, cell);
  cell = red.conventional;
}

}  // namespace halvorin::druso
