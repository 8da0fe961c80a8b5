// HURP6 program state: every global block of the zone-indexing program, one
// struct per block, gathered in Hurp6State. Routines take the state by
// reference, so a test can run any routine on a fresh state.
//
// Conventions used throughout:
// - Tables keep the 1-based numbering of the listings: element 0 of a
//   1-based array is unused (or a guard where the block says so), so
//   QOBS[i] is line i and LATT[row][col] is row 1..100, column 1..10.
// - REAL fields are float, integers int32_t, the time of day double.
// - Sizes are fixed; a routine that fills a table stops at its size.
//
// Ownership: hurpa writes the reader, reduction, refinement, symmetry and
// report stages; hurpb the zone finding, evaluation and combination. Both may
// append fields to a block; keep edits small and re-read before editing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace hurp6 {

// ---------------------------------------------------------------- sizes
inline constexpr int32_t kMaxLines = 40;        // lines kept per problem
inline constexpr int32_t kMaxInput = 200;       // values read from the line cards
inline constexpr int32_t kFitLines = 20;        // lines that decide indexing and merit
inline constexpr int32_t kCombRows = 100;       // line-combination table
inline constexpr int32_t kZoneRows = 200;       // zone table
inline constexpr int32_t kZoneCols = 6;
inline constexpr int32_t kLattRows = 100;       // lattice table
inline constexpr int32_t kLattCols = 10;
inline constexpr int32_t kHistMax = 5000;       // hit histogram ITL(0..5000)
inline constexpr int32_t kGridH = 8;            // zone grid rows -8..8
inline constexpr int32_t kGridK = 8;            // zone grid columns 0..8
inline constexpr int32_t kPictureWidth = 133;   // GRIDROW picture line
inline constexpr int32_t kBest = 10;            // NBEST: solutions printed in detail
inline constexpr int32_t kConsoleBest = 5;      // solutions echoed to the console

// Column numbers of a lattice-table row and of the lattice buffer.
inline constexpr int32_t kColQA = 1;       // Q(A)..Q(F) in columns 1..6
inline constexpr int32_t kColI20 = 7;      // lines indexed; below 1 marks a discarded row
inline constexpr int32_t kColMerit = 8;    // merit (before refinement: the pedigree)
inline constexpr int32_t kColType = 9;     // Bravais type 1..6 = "ABCIFP"
inline constexpr int32_t kColPedigree = 10;

// Columns of a zone-table row.
inline constexpr int32_t kZoneA = 1, kZoneB = 2, kZoneF = 3, kZoneQuality = 4,
                         kZoneSerial = 5, kZoneCenter = 6;

// ---------------------------------------------------------------- run constants
struct RunConstants {
  std::string PROGNAME = "HURP";      // 4 characters
  std::string VERSION = "v6.22a";     // 6 characters
  std::string BUILDDATE = "12Jun02";  // 7 characters
  std::string INDXPROG = "HURPv6.22a  ";  // name, version, two blanks (12)
  float MERLIM = 7.0f;                // merit limit of the summary lines
  int32_t NOBSMIN = 10;               // fewest useful lines of a problem
  int32_t NBEST = kBest;
  int32_t NBESTLIST = 4;              // best lattices given the line list
  double START = 0.0;                 // time of day in seconds at the run start
};

// ---------------------------------------------------------------- parameter card
// Raw card fields after the defaults have been applied.
struct ParameterCard {
  char MAN = ' ';
  char INSTR = ' ';
  char INTENS = ' ';
  std::array<int32_t, 4> NSYST{};  // [1..3]: orthorhombic, monoclinic, triclinic
  float TOL2 = 3.0f;
  float TOL3 = 4.5f;
  float WAVEL = 1.5405f;
  int32_t LINCO = 0;
  int32_t K = 0;
  int32_t NQ1 = 3;
  int32_t NQ2 = 6;
  int32_t NZ1 = 6;
  int32_t NZ2 = 6;
  int32_t NR = 0;
  int32_t INP = 5;
  int32_t LST = 0;
  int32_t J = 0;
  float WMOL = 0.0f;
  float DOBS = 0.0f;
  float TOLG = 3.0f;
  float XCORR = 0.0f;
};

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
  int32_t NPROB = 0;   // problem counter, 1 for the first problem
  int32_t NCARD = 0;   // ECHO's card counter within the problem
  int32_t NOBS = 0;    // lines kept (at most 40)
  int32_t N20 = 0;     // min(20, NOBS): the lines that decide indexing
  // QOBS[1..NOBS] ascending; QOBS[0] and QOBS[NOBS+1] are guards written by
  // the zone score. Slots beyond NOBS+1 are 0 (cleared per problem).
  std::array<float, kMaxLines + 2> QOBS{};
  std::array<float, kMaxLines + 2> QLOW{};
  std::array<float, kMaxLines + 2> QHIGH{};
  std::array<std::string, kMaxLines + 2> INTCODE{};  // 3 characters each
  float QEQUAL = 0.0f;  // equality limit
  float ABCMIN = 0.0f;  // lowest acceptable axial constant, 0.1*QOBS(1)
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

// Line coverage read by zone refinement: bin width and ten values.
struct LineCoverage {
  float W = 0.0f;
  std::array<float, 11> COVER{};  // [1..10]
};

// FINZON / THREED hit counting (histogram shared by both) and candidates.
struct HitSearch {
  std::array<int32_t, kHistMax + 1> ITL{};    // ITL(0..5000)
  std::array<int32_t, 11> NHIT{};             // ranked list [1..10]
  std::array<float, 11> FVAL{};
  std::array<float, 6> FCAND{};               // FINZON results [1..5]
  std::array<float, 6> HCAND{};
};

// Zone grid and line marks left by ZONREF.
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
  // LATT[row][1..10]: Q(A)..Q(F), lines indexed, merit, type, pedigree.
  std::array<std::array<float, kLattCols + 1>, kLattRows + 1> LATT{};
  int32_t NLATT = 0;  // rows in use after building / reading trial lattices
  int32_t NSOL = 0;   // solutions after the refinement stage
  // The lattice buffer (work area) through which the driver hands one row to
  // ZONCOMB, NORM3, REFPAR, UNTCEL and SYMCHK: WORK[1..10].
  std::array<float, kLattCols + 1> WORK{};
  // Per ranked solution: volume and volume over that of solution 1.
  std::array<float, kLattRows + 1> VOL{};
  std::array<float, kLattRows + 1> VRATIO{};
  float V1 = 0.0f;  // volume of solution 1 (kept by UNTCEL between calls)
};

// ---------------------------------------------------------------- output units
// Unit numbers of the fixed files; the console is unit 0 here.
enum class Unit : int32_t { CONSOLE = 0, VER = 4, DAT = 5, OUT = 6, SHT = 7, LOG = 8, SUM = 9 };

struct Hurp6Io;  // open files of a run (hurp6_io.h); null: output is captured

// ---------------------------------------------------------------- the state
struct Hurp6State {
  RunConstants run;
  ParameterCard par;
  Switches sw;
  TitleBlock title;
  LineData lines;
  CombinationTable comb;
  ZoneTable zones;
  LineCoverage cover;
  HitSearch hits;
  ZoneGrid grid;
  LatticeTable latt;
  Hurp6Io* io = nullptr;
};

}  // namespace hurp6
