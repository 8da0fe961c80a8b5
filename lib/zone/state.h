// The shared blocks of the zone-indexing family: line data with the indexing windows, line
// combinations, zones with their grid, lattices with the ten-value work area, the output
// switches, the problem title and the numbered output units.  Each program's own state
// extends EngineState with its run constants and parameter card, so that every stage of the
// engine runs on any of them and a test can run a stage on a fresh state.
//
// Conventions:
// - Tables keep the 1-based numbering of the listings: element 0 of a 1-based array is
//   unused (or a guard where the block says so), so QOBS[i] is line i and LATT[row][col] is
//   row 1..rows, column 1..10.
// - REAL fields are float, integers int32_t.
// - Sizes are fixed; the lattice table's row count is fixed when the state is made (each
//   program has its own), and a routine that fills a table stops at its size.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/zone/deck.h"
#include "lib/zone/units.h"

namespace halvorin::zone {

// ---------------------------------------------------------------- sizes
inline constexpr int32_t kMaxLines = 40;       // lines kept per problem
inline constexpr int32_t kMaxInput = 200;      // values read from the line cards
inline constexpr int32_t kFitLines = 20;       // lines that decide indexing and merit
inline constexpr int32_t kCombRows = 100;      // line-combination table
inline constexpr int32_t kZoneRows = 200;      // zone table
inline constexpr int32_t kZoneCols = 6;
inline constexpr int32_t kLattCols = 10;       // a lattice row and the work area
inline constexpr int32_t kGridH = 8;           // zone grid rows -8..8
inline constexpr int32_t kGridK = 8;           // zone grid columns 0..8
inline constexpr int32_t kPictureWidth = 133;  // GRIDROW picture line

// Column numbers of a lattice-table row and of the work area.
inline constexpr int32_t kColQA = 1;       // Q(A)..Q(F) in columns 1..6
inline constexpr int32_t kColI20 = 7;      // lines indexed; below 1 marks a discarded row
inline constexpr int32_t kColMerit = 8;    // merit (before refinement: the pedigree)
inline constexpr int32_t kColType = 9;     // Bravais type 1..6 = "ABCIFP"
inline constexpr int32_t kColPedigree = 10;

// Columns of a zone-table row.
inline constexpr int32_t kZoneA = 1, kZoneB = 2, kZoneF = 3, kZoneQuality = 4, kZoneSerial = 5,
                         kZoneCenter = 6;

using LatticeRow = std::array<float, kLattCols + 1>;  // [1..10]

// How far apart two lattices' constants Q(A)..Q(F) lie: the sum of their differences, which
// the duplicate tests hold against the equality limit.
inline float constants_apart(const LatticeRow& a, const LatticeRow& b) {
  float sum = 0.0f;
  for (size_t c = 1; c <= 6; ++c) sum += std::fabs(a[c] - b[c]);
  return sum;
}

// ---------------------------------------------------------------- switches
struct Switches {
  bool MOREOUT = false;  // intermediate output
  bool TESTOUT = false;  // test output (implies MOREOUT)
  bool LSTOUT = false;   // list of observed and calculated lines (LST = 1)
  int32_t ICYCLE = 0;    // refinement cycle 1..5, 0 in the print pass
};

// ---------------------------------------------------------------- title
struct TitleBlock {
  std::string TITLE = std::string(80, ' ');  // 20 words of 4 characters
};

// ---------------------------------------------------------------- line data
struct LineData {
  int32_t NPROB = 0;  // problem counter, 1 for the first problem
  int32_t NCARD = 0;  // ECHO's card counter within the problem
  int32_t NOBS = 0;   // lines kept (at most 40)
  int32_t N20 = 0;    // min(20, NOBS): the lines that decide indexing
  // QOBS[1..NOBS] ascending; QOBS[0] and QOBS[NOBS+1] are guards written by the zone score.
  // Slots beyond NOBS+1 are 0 (cleared per problem).
  std::array<float, kMaxLines + 2> QOBS{};
  std::array<float, kMaxLines + 2> QLOW{};
  std::array<float, kMaxLines + 2> QHIGH{};
  std::array<std::string, kMaxLines + 2> INTCODE{};  // 3 characters each
  float QEQUAL = 0.0f;  // equality limit
  float ABCMIN = 0.0f;  // lowest acceptable axial constant
  // Values as read from the line cards, in input order (input units).
  int32_t NINPUT = 0;
  std::array<float, kMaxInput + 1> VINPUT{};
  std::array<std::string, kMaxInput + 1> CINPUT{};
};

// ---------------------------------------------------------------- line combinations
struct CombinationTable {
  int32_t NCOMB = 0;
  // COMB[row][1..4]: line pair (A, B, 0, 0) or given zone (A, B, F, quality).
  std::array<std::array<float, 5>, kCombRows + 1> COMB{};
};

// ---------------------------------------------------------------- zones
struct ZoneTable {
  int32_t NZ = 0;
  // ZONE[row][1..6]: A, B, F, quality, serial number, centring value.
  std::array<std::array<float, kZoneCols + 1>, kZoneRows + 1> ZONE{};
  int32_t NRESTART = 0;  // how often zone finding has run in this problem
};

// Zone grid and line marks left by zone refinement, and the picture line of GRIDROW.
struct ZoneGrid {
  // ZGRID[H + 8][K], H = -8..8, K = 0..8.
  std::array<std::array<float, kGridK + 1>, 2 * kGridH + 1> ZGRID{};
  std::array<std::array<int32_t, kGridK + 1>, 2 * kGridH + 1> ZLINE{};
  int32_t NHT = 0;
  int32_t MKT = 0;
  bool ZRECT = false;
  std::array<int32_t, kMaxLines + 1> LINDX{};  // [1..40]
  int32_t NINDX = 0;
  // GRIDROW's picture line (character 1 is the carriage control).
  std::string PICTURE = std::string(kPictureWidth, ' ');
  bool PICTURE_INIT = false;
};

// ---------------------------------------------------------------- lattices
struct LatticeTable {
  explicit LatticeTable(int32_t rows)
      : LATT(static_cast<size_t>(rows) + 1), VOL(static_cast<size_t>(rows) + 1),
        VRATIO(static_cast<size_t>(rows) + 1) {}
  // Rows the table holds (its fixed size).
  int32_t rows() const { return static_cast<int32_t>(LATT.size()) - 1; }
  // LATT[row][1..10]: Q(A)..Q(F), lines indexed, merit, type, pedigree.
  std::vector<LatticeRow> LATT;
  int32_t NLATT = 0;  // rows in use after building / reading trial lattices
  int32_t NSOL = 0;   // solutions after the refinement stage
  // The work area through which a driver hands one row to the reduction, refinement, cell
  // and symmetry routines: WORK[1..10].
  LatticeRow WORK{};
  // Per ranked solution: volume and volume over that of solution 1.
  std::vector<float> VOL;
  std::vector<float> VRATIO;
  float V1 = 0.0f;  // volume of solution 1 (kept by UNTCEL between calls)
  // Clears every row, the work area and the volumes.
  void clear();
};

// ---------------------------------------------------------------- the state
struct EngineState {
  explicit EngineState(int32_t lattice_rows) : latt(lattice_rows) {}
  TitleBlock title;
  Switches sw;
  LineData lines;
  CombinationTable comb;
  ZoneTable zones;
  ZoneGrid grid;
  LatticeTable latt;
  OutputUnits units;
};

}  // namespace halvorin::zone
