// Random lattices of the 14 Bravais types, the settings a program may be handed (conventional,
// primitive, a skewed primitive basis), and spglib's verdict on them as the independent
// reference for lattice-classification tests.
//
//   std::mt19937_64 rng(11);
//   const ts::BravaisSample s = ts::random_lattice(ts::Bravais::oF, rng);
//   const ts::Cell skew = ts::transform_cell(ts::primitive_cell(s.cell, s.centring),
//                                            ts::random_unimodular(rng));
//   const auto ref = ts::spglib_lattice_types({{s.cell, s.centring}});   // one python run
#pragma once

#include <array>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/testsupport.h"

namespace halvorin::testsupport {

enum class Bravais { aP, mP, mC, oP, oC, oI, oF, tP, tI, hP, hR, cP, cI, cF };
inline constexpr Bravais kAllBravais[14] = {Bravais::aP, Bravais::mP, Bravais::mC, Bravais::oP, Bravais::oC,
                                            Bravais::oI, Bravais::oF, Bravais::tP, Bravais::tI, Bravais::hP,
                                            Bravais::hR, Bravais::cP, Bravais::cI, Bravais::cF};
// "aP", "mC", ... (Pearson symbol without the count).
const char* bravais_symbol(Bravais type);

// The lattice as a crystallographer names it: the crystal system ("Triclinic", "Monoclinic",
// "Orthorhombic", "Tetragonal", "Hexagonal", "Rhombohedral", "Cubic") and the centring letter
// of its conventional cell (P, C, I, F, R; a monoclinic I cell is the C lattice in another setting).
struct LatticeName {
  std::string system;
  char centring = 'P';
  bool operator==(const LatticeName&) const = default;
};
LatticeName lattice_name(Bravais type);
std::string describe(const LatticeName& name);
std::ostream& operator<<(std::ostream& os, const LatticeName& name);

// A conventional cell of the type with its centring, edges 3.5 to 11 A.  Distinct edges differ
// by at least 8 %, free angles keep at least 5 degrees from 90 (and from 60 and 120 where they
// would give a higher lattice), so the lattice has no higher symmetry than its type within
// the tolerances programs use; `spglib_lattice_types` lets a test prove it.
struct BravaisSample {
  Bravais type = Bravais::aP;
  Cell cell;
  Centring centring = Centring::P;
};
BravaisSample random_lattice(Bravais type, std::mt19937_64& rng);

using IntMatrix3 = std::array<std::array<int, 3>, 3>;
// The cell of the basis whose rows are the new axes in terms of the old (metric M G M^T).
Cell transform_cell(const Cell& cell, const IntMatrix3& m);
// A unimodular matrix of a few shears (a new axis plus or minus another), an axis permutation
// and signs: a skewed basis of the same lattice whose edges grow at most a few times.
IntMatrix3 random_unimodular(std::mt19937_64& rng, int shears = 3);

// spglib's lattice of each cell (with one point per lattice point), judged at a tight distance
// tolerance and at a loose one (0.02 A).  `ambiguous` when the two differ: the lattice lies
// within the loose tolerance of a higher one, and no program can be held to either answer.
struct SpglibLattice {
  LatticeName tight;
  LatticeName loose;
  bool ambiguous() const { return !(tight == loose); }
};
// One python run for all cells.  Empty, with the reason in `error`, when python3 with spglib
// is not available or the run fails.
std::vector<SpglibLattice> spglib_lattice_types(const std::vector<std::pair<Cell, Centring>>& cells,
                                                std::string* error = nullptr);
bool spglib_available();

// `per_type` random lattices of every type, type after type in kAllBravais order, drawn from
// `rng`, with spglib's lattice of each from one python run; `reference` is empty, with the
// reason in `error`, when spglib cannot be run.
// `unambiguous()` pairs each sample that both tolerances name alike with that name, in order.
struct JudgedLattices {
  std::vector<BravaisSample> samples;
  std::vector<SpglibLattice> reference;
  std::string error;
  struct Judged {
    const BravaisSample* sample;
    LatticeName expected;
  };
  std::vector<Judged> unambiguous() const;
};
JudgedLattices random_lattices_judged(int per_type, std::mt19937_64& rng);

}  // namespace halvorin::testsupport
