/*
 * Makes random cells whose lattice type is known beforehand and asks spglib to name the same
 * cells, so that a test has two answers to compare. random_lattice draws a cell type by type,
 * spglib_lattice_types sends all cells as text lines through one Python run, and
 * random_lattices_judged joins the two. Samples and answers are matched by position alone, so
 * their order and count must agree. The caller's generator is the shared state: one draw added,
 * dropped or moved changes the samples after it for a given seed.
 */
#include "testsupport/bravais.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "testsupport/harness.h"

namespace halvorin::testsupport {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// spglib on a cell with one point per lattice point finds the holohedry of the lattice; its
// space-group number gives the crystal system and the first letter of its symbol the centring.
constexpr const char* kScript = R"PY(
import sys
import numpy as np
import spglib

CENTRING = {
    "P": [], "A": [(0, 0.5, 0.5)], "B": [(0.5, 0, 0.5)], "C": [(0.5, 0.5, 0)],
    "I": [(0.5, 0.5, 0.5)], "F": [(0, 0.5, 0.5), (0.5, 0, 0.5), (0.5, 0.5, 0)],
    "R": [(2 / 3, 1 / 3, 1 / 3), (1 / 3, 2 / 3, 2 / 3)],
}

def lattice(a, b, c, al, be, ga):
    al, be, ga = np.radians([al, be, ga])
    cx = c * np.cos(be)
    cy = c * (np.cos(al) - np.cos(be) * np.cos(ga)) / np.sin(ga)
    return np.array([[a, 0, 0], [b * np.cos(ga), b * np.sin(ga), 0], [cx, cy, np.sqrt(c * c - cx * cx - cy * cy)]])

def name(structure, symprec):
    data = spglib.get_symmetry_dataset(structure, symprec=symprec)
    if data is None:
        return "None ?"
    symbol = data["international"] if isinstance(data, dict) else data.international
    number = data["number"] if isinstance(data, dict) else data.number
    if number <= 2: system = "Triclinic"
    elif number <= 15: system = "Monoclinic"
    elif number <= 74: system = "Orthorhombic"
    elif number <= 142: system = "Tetragonal"
    elif number <= 167: system = "Rhombohedral" if symbol.startswith("R") else "Hexagonal"
    elif number <= 194: system = "Hexagonal"
    else: system = "Cubic"
    letter = symbol[0]
    if letter in "AB" or (system == "Monoclinic" and letter == "I"):
        letter = "C"
    return system + " " + letter

for line in sys.stdin:
    words = line.split()
    if len(words) < 7:
        continue
    points = [(0, 0, 0)] + CENTRING[words[6]]
    structure = (lattice(*[float(x) for x in words[:6]]), points, [1] * len(points))
    print(name(structure, 1e-4), name(structure, 0.02))
)PY";

// Uniform in [lo, hi) from the top 53 bits: the same numbers on every machine.
double uniform(std::mt19937_64& rng, double lo, double hi) {
  // The standard fixes the output of mt19937_64 but not that of uniform_real_distribution, which
  // would break this repeatability between libraries.
  return lo + (hi - lo) * static_cast<double>(rng() >> 11) * 0x1.0p-53;
}
// Gives 0 to n - 1; n must be positive, since zero would divide by zero.
int pick(std::mt19937_64& rng, int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

// Three edges, each pair differing by at least 8 %.
std::array<double, 3> distinct_edges(std::mt19937_64& rng) {
  // Sorting a copy lets neighbours stand for all pairs, while the returned edges keep their random
  // order. Edges 9, 5 and 5.3 are redrawn because 5.3 is below 1.08 * 5 = 5.4.
  for (;;) {
    std::array<double, 3> e = {uniform(rng, 3.5, 11), uniform(rng, 3.5, 11), uniform(rng, 3.5, 11)};
    std::array<double, 3> s = e;
    std::sort(s.begin(), s.end());
    if (s[1] > 1.08 * s[0] && s[2] > 1.08 * s[1]) return e;
  }
}

// An angle in [lo, hi) at least 5 degrees away from each of the special values.
double free_angle(std::mt19937_64& rng, double lo, double hi, std::initializer_list<double> special) {
  // Redraws until an angle fits, so the special values must leave part of the range open or the
  // loop never ends. The range 65 to 115 with 90 excluded leaves 65 to 85 and 95 to 115.
  for (;;) {
    const double x = uniform(rng, lo, hi);
    if (std::all_of(special.begin(), special.end(), [x](double s) { return std::fabs(x - s) >= 5.0; })) return x;
  }
}

// c/a of a uniaxial cell, away from the ratios that give a cubic lattice.
double axial_ratio(std::mt19937_64& rng) {
  // A ratio of 1 makes a primitive tetragonal cell cubic, and sqrt(2) makes a body-centred one
  // face-centred cubic. What passes is about 0.55 to 0.637, 0.777 to 0.9, 1.1 to 1.314 and 1.514
  // to 2.4.
  for (;;) {
    const double r = uniform(rng, 0.55, 2.4);
    if (std::fabs(r - 1.0) > 0.1 && std::fabs(r - std::sqrt(2.0)) > 0.1 && std::fabs(r - std::sqrt(0.5)) > 0.07)
      return r;
  }
}

// Computes M G M^T with the new axes as rows of m. A first row of (1, 1, 0) gives h[0][0] = g00 +
// 2 g01 + g11, the squared length of a + b. The sums accumulate in h, so it must start at zero.
Metric times(const IntMatrix3& m, const Metric& g) {
  Metric h{};
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q)
      for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s) h[p][q] += m[p][r] * g[r][s] * m[q][s];
  return h;
}

}  // namespace

const char* bravais_symbol(Bravais type) {
  // Indexed by the enumerator's value, so the order must follow the declaration of Bravais: oF is
  // 6 and finds "oF".
  static constexpr const char* kSymbols[14] = {"aP", "mP", "mC", "oP", "oC", "oI", "oF",
                                               "tP", "tI", "hP", "hR", "cP", "cI", "cF"};
  return kSymbols[static_cast<int>(type)];
}

LatticeName lattice_name(Bravais type) {
  switch (type) {
    case Bravais::aP: return {"Triclinic", 'P'};
    case Bravais::mP: return {"Monoclinic", 'P'};
    case Bravais::mC: return {"Monoclinic", 'C'};
    case Bravais::oP: return {"Orthorhombic", 'P'};
    case Bravais::oC: return {"Orthorhombic", 'C'};
    case Bravais::oI: return {"Orthorhombic", 'I'};
    case Bravais::oF: return {"Orthorhombic", 'F'};
    case Bravais::tP: return {"Tetragonal", 'P'};
    case Bravais::tI: return {"Tetragonal", 'I'};
    case Bravais::hP: return {"Hexagonal", 'P'};
    case Bravais::hR: return {"Rhombohedral", 'R'};
    case Bravais::cP: return {"Cubic", 'P'};
    case Bravais::cI: return {"Cubic", 'I'};
    case Bravais::cF: return {"Cubic", 'F'};
  }
  // Reached only by a value outside the enumeration; the system name is then empty.
  return {};
}

std::string describe(const LatticeName& name) { return name.system + " " + std::string(1, name.centring); }
std::ostream& operator<<(std::ostream& os, const LatticeName& name) { return os << describe(name); }

BravaisSample random_lattice(Bravais type, std::mt19937_64& rng) {
  BravaisSample s;
  s.type = type;
  // Drawn for every type, even where only the first edge is used.
  const auto e = distinct_edges(rng);
  const double a = e[0];
  switch (type) {
    case Bravais::aP: {
      // A triclinic cell that spans volume and keeps its angles off 90 and 60 and 120.
      for (;;) {
        // The edges stay fixed while the three angles are redrawn; the braces evaluate left to
        // right, which fixes the order of the draws.
        s.cell = {e[0], e[1], e[2], free_angle(rng, 65, 115, {90}), free_angle(rng, 65, 115, {90}),
                  free_angle(rng, 65, 115, {90})};
        // volume throws for angles that close no cell, and the empty catch turns that into another
        // draw.
        try {
          if (volume(s.cell) > 0.5 * e[0] * e[1] * e[2]) break;
        } catch (const std::invalid_argument&) {
        }
      }
      break;
    }
    case Bravais::mP:
    case Bravais::mC:
      // With 120 excluded by 5 degrees, the range 95 to 125 really yields beta from 95 to 115.
      s.cell = {e[0], e[1], e[2], 90, free_angle(rng, 95, 125, {120}), 90};
      // a third of the centred ones in the body-centred setting of the same lattice type
      s.centring = type == Bravais::mP ? Centring::P : pick(rng, 3) == 0 ? Centring::I : Centring::C;
      break;
    case Bravais::oP:
    case Bravais::oC:
    case Bravais::oI:
    case Bravais::oF:
      s.cell = {e[0], e[1], e[2], 90, 90, 90};
      s.centring = type == Bravais::oP   ? Centring::P
                   : type == Bravais::oC ? (pick(rng, 3) == 0 ? Centring::A : Centring::C)
                   : type == Bravais::oI ? Centring::I
                                         : Centring::F;
      if (type == Bravais::oC) {
        // b/a of sqrt(3) in the centred face would make the lattice hexagonal
        const double r = s.centring == Centring::C ? e[1] / e[0] : e[2] / e[1];
        if (std::fabs(r - std::sqrt(3.0)) < 0.1 || std::fabs(r - 1 / std::sqrt(3.0)) < 0.04) return random_lattice(type, rng);
      }
      break;
    case Bravais::tP:
    case Bravais::tI:
      // a is used twice so that the two edges are exactly equal, not merely close.
      s.cell = {a, a, a * axial_ratio(rng), 90, 90, 90};
      s.centring = type == Bravais::tI ? Centring::I : Centring::P;
      break;
    case Bravais::hP:
      s.cell = {a, a, a * axial_ratio(rng), 90, 90, 120};
      break;
    case Bravais::hR: {
      // the primitive rhombohedron a_R, alpha_R in its hexagonal setting; alpha_R keeps away
      // from 60 (cubic F), 90 (cubic P) and 109.47 (cubic I)
      const double alpha = free_angle(rng, 66, 106, {60, 90});
      const double ca = std::cos(alpha * M_PI / 180);
      // The hexagonal edges are 2 a sin(alpha/2) and a sqrt(3 (1 + 2 cos alpha)); dividing by 360
      // halves the angle and converts it to radians. With a = 5 and alpha = 70 they are about
      // 5.736 and 11.238. The root needs alpha below 120, which the range guarantees.
      s.cell = {2 * a * std::sin(alpha * M_PI / 360), 0, a * std::sqrt(3 * (1 + 2 * ca)), 90, 90, 120};
      // Replaces the 0 given for b above, as hexagonal axes need a = b.
      s.cell.b = s.cell.a;
      s.centring = Centring::R;
      break;
    }
    case Bravais::cP:
    case Bravais::cI:
    case Bravais::cF:
      s.cell = {a, a, a, 90, 90, 90};
      s.centring = type == Bravais::cP ? Centring::P : type == Bravais::cI ? Centring::I : Centring::F;
      break;
  }
  return s;
}

// The volume grows by |det m|, so only a determinant of 1 or -1 keeps the same lattice; a singular
// matrix makes cell_from_metric throw.
Cell transform_cell(const Cell& cell, const IntMatrix3& m) { return cell_from_metric(times(m, metric_tensor(cell))); }

IntMatrix3 random_unimodular(std::mt19937_64& rng, int shears) {
  IntMatrix3 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int n = 0; n < shears; ++n) {
    // j is i plus 1 or 2 modulo 3, so it never equals i. Adding a row to itself would double it or
    // wipe it out, and the determinant would no longer be 1.
    const int i = pick(rng, 3), j = (i + 1 + pick(rng, 2)) % 3;
    const int s = pick(rng, 2) == 0 ? 1 : -1;
    for (int k = 0; k < 3; ++k) m[i][k] += s * m[j][k];  // new axis i = axis i + s axis j
  }
  // an axis permutation and signs
  std::array<int, 3> order = {0, 1, 2};
  // A Fisher-Yates shuffle: k = 2 swaps with one of three places, k = 1 with one of two, which
  // reaches all six orders.
  for (int k = 2; k > 0; --k) std::swap(order[k], order[pick(rng, k + 1)]);
  IntMatrix3 r{};
  for (int k = 0; k < 3; ++k) {
    // An odd permutation or sign count makes the determinant -1, a change of hand that leaves
    // edges, angles and lattice as they are.
    const int sign = pick(rng, 2) == 0 ? 1 : -1;
    for (int q = 0; q < 3; ++q) r[k][q] = sign * m[order[k]][q];
  }
  return r;
}

// Starts an interpreter on each call, so a test should ask once and keep the answer.
bool spglib_available() { return run_executable(kPython, {"-c", "import spglib, numpy"}).status == 0; }

std::vector<SpglibLattice> spglib_lattice_types(const std::vector<std::pair<Cell, Centring>>& cells,
                                                std::string* error) {
  std::ostringstream in;
  in.precision(12);
  // Seven words a line, the number the script requires before it answers. The centring letter adds
  // the extra lattice points, so a cell already reduced to primitive must come with P.
  for (const auto& [c, centring] : cells)
    in << c.a << ' ' << c.b << ' ' << c.c << ' ' << c.alpha << ' ' << c.beta << ' ' << c.gamma << ' '
       << centring_letter(centring) << '\n';
  const ProcessResult r = run_executable(kPython, {"-c", kScript}, {in.str(), {}, 120.0, 0});
  std::vector<SpglibLattice> out;
  if (r.status != 0) {
    if (error) *error = "python3 with spglib failed: " + r.errors;
    return out;
  }
  for (const std::string& line : split_records(r.output)) {
    std::istringstream words(line);
    SpglibLattice l;
    // Each name is two words, even the "None ?" of a lattice spglib cannot settle, so the four
    // reads stay aligned.
    words >> l.tight.system >> l.tight.centring >> l.loose.system >> l.loose.centring;
    out.push_back(l);
  }
  // One missing line would shift every later answer to the wrong cell, so a partial list is
  // dropped whole.
  if (out.size() != cells.size()) {
    if (error) *error = "spglib gave " + std::to_string(out.size()) + " answers for " + std::to_string(cells.size()) + " cells";
    out.clear();
  }
  return out;
}

std::vector<JudgedLattices::Judged> JudgedLattices::unambiguous() const {
  std::vector<Judged> out;
  // The pointers lead into samples, so the result is valid only while this object lives and
  // samples is unchanged. With an empty reference nothing is returned, and a test that only loops
  // over the result would check nothing; look at error first.
  for (size_t i = 0; i < samples.size() && i < reference.size(); ++i)
    if (!reference[i].ambiguous()) out.push_back({&samples[i], reference[i].tight});
  return out;
}

JudgedLattices random_lattices_judged(int per_type, std::mt19937_64& rng) {
  JudgedLattices j;
  std::vector<std::pair<Cell, Centring>> cells;
  for (Bravais type : kAllBravais)
    for (int n = 0; n < per_type; ++n) {
      // With per_type = 10, samples 30 to 39 are the oP ones. All draws come before the Python
      // run, so the generator ends in the same state whether or not spglib works.
      j.samples.push_back(random_lattice(type, rng));
      cells.emplace_back(j.samples.back().cell, j.samples.back().centring);
    }
  j.reference = spglib_lattice_types(cells, &j.error);
  return j;
}

}  // namespace halvorin::testsupport
