// ZEL12 program state: every global block of the version-12 zone-indexing program, one
// struct per block, gathered in Zel12State.  Routines take the state by reference, so a
// test can run any routine on a fresh state.
//
// Tables keep the 1-based numbering of the listings: element 0 of a 1-based array is
// unused, so QOBS[l] is line l and TRIAL[row][col] is row 1..150, column 1..12.  The line
// tables (OneBased) hold lines 1..40 and a guard at 41.
// REAL fields are float, INTEGER fields int32_t.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lib/runtime/one_based.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::zel12 {

// ---------------------------------------------------------------- sizes
inline constexpr int32_t kMaxLines = 40;     // lines kept per problem
inline constexpr int32_t kInputSlots = 200;  // slots of the input list
inline constexpr int32_t kInputKept = 190;   // values kept from the line cards
inline constexpr int32_t kTrialRows = 150;   // TRIAL
inline constexpr int32_t kTrialCols = 12;
inline constexpr int32_t kMaxZones = 200;    // MAXZON, the zone table ZTAB
inline constexpr int32_t kZoneCols = 9;
inline constexpr int32_t kZoneCards = 40;    // zone cards read with LINCO
inline constexpr int32_t kHistMax = 5000;    // FINZON histogram ITL(0..5000)
inline constexpr int32_t kGridMax = 8;       // PGRID(-8..8, 0..8)
inline constexpr int32_t kPictureWidth = 133;
inline constexpr int32_t kRosterMax = 36;    // zone combinations
inline constexpr int32_t kCalcMax = 200;     // calculated-line list
inline constexpr int32_t kIndexings = 5;     // indexings stored per line
inline constexpr int32_t kHsRows = 12;       // HSTAB
inline constexpr int32_t kThreedHalf = 2500; // THREED histogram -2500..2500

// Columns of a zone-table row.
inline constexpr int32_t kZA = 1, kZB = 2, kZF = 3, kZQuality = 4, kZOldNr = 5, kZCenter = 6,
                         kZNobs = 7, kZNcalc = 8, kZShift = 9;

// Unit numbers of the run: the units a parameter card can name.
inline constexpr int32_t kKeyboard = 5, kConsole = 6, kShortUnit = 13, kVerifUnit = 14,
                         kDeckUnit = 15, kOutUnit = 16;

enum class Out : int32_t { CONSOLE = kConsole, SHORT = kShortUnit, VERIF = kVerifUnit, LISTING = kOutUnit };

// ---------------------------------------------------------------- cards
struct CardBlock {
  std::string CARD = std::string(80, ' ');   // the card buffer
  std::string TITLE = std::string(80, ' ');  // the problem title
  int32_t NCARD = 0;                         // run-wide card counter
  int32_t INUNIT = kDeckUnit;                // unit the next card comes from
  std::string CARD_FILE;                     // where the card buffer came from
  int32_t CARD_RECORD = 0;
  bool FIRST_PROBLEM = true;                 // manual and instructions not yet printed
};

// ---------------------------------------------------------------- switches
struct Switches {
  bool MOREOUT = false;       // intermediate output
  bool TESTOUT = false;       // test output
  bool MOREOUT_KEPT = false;  // MOREOUT as the reader left it (TESTON position 1)
};

// ---------------------------------------------------------------- problem parameters
struct Parameters {
  char MAN = ' ';
  char INSTR = ' ';
  char INTENS = ' ';
  OneBased<int32_t, 3> NSYST{};  // orthorhombic, monoclinic, triclinic
  float TOL2 = 3.0f;
  float TOL3 = 4.5f;
  float WAVEL = 1.5406f;
  int32_t LINCO = 0;
  int32_t LZERCK = 0;
  int32_t K = 0;
  int32_t NQ1 = 3;
  int32_t NQ2 = 6;
  int32_t INDAT = kDeckUnit;
  int32_t LIST = 1;
  int32_t J = 0;
  float TOLG = 0.06f;  // degrees 2-theta once the reader has scaled it
  // Constants set per problem.
  float ZSFAC = 0.0f;  // 360/pi: radians of theta to degrees 2-theta
  float RAD = 0.0f;    // pi/180
  float DEG = 0.0f;    // 180/pi
  float WL200 = 0.0f;  // WAVEL/200
  float WL2SQ = 0.0f;  // (WAVEL/2)^2
  int32_t ZMULT = 4;
  int32_t MAXZON = kMaxZones;
};

// ---------------------------------------------------------------- line data
struct LineData {
  int32_t NLINE = 0;
  OneBased<float, kMaxLines + 1> QOBS{};
  OneBased<std::string, kMaxLines + 1> INTCODE{};  // 2 characters each
  OneBased<float, kMaxLines + 1> TWOTH{};          // degrees, after the zero correction
  OneBased<float, kMaxLines + 1> QLOW{};
  OneBased<float, kMaxLines + 1> QHIGH{};
  OneBased<float, kMaxLines + 1> TOBS{};  // theta, radians
  OneBased<float, kMaxLines + 1> TCOR{};  // theta corrected for ZSHIFT
  OneBased<float, kMaxLines + 1> TLOW{};
  OneBased<float, kMaxLines + 1> THIGH{};
  float ZSHIFT = 0.0f;  // zero shift, radians of theta
  float QEQUAL = 0.5f;
  float ABCMIN = 0.0f;
  // Probability regions of the zone evaluation.
  OneBased<float, kMaxLines + 1> QREG{};
  OneBased<float, kMaxLines + 1> PROB{};
};

// ---------------------------------------------------------------- trial table
struct TrialTable {
  int32_t NCOMB = 0;
  int32_t NQ2 = 6;  // lines used in zone finding
  OneBased<OneBased<float, kTrialCols>, kTrialRows> TRIAL{};
};

// ---------------------------------------------------------------- zones
struct ZoneTable {
  OneBased<OneBased<float, kZoneCols>, kMaxZones> ZTAB{};
  int32_t NSEARCH = 0;  // zone searches in this problem (restart test)
};

// FINZON's histogram and ranked list; the shared work cell.
struct HitSearch {
  std::array<int32_t, kHistMax + 1> ITL{};
  OneBased<int32_t, 10> NHIT{};
  OneBased<float, 10> FVAL{};
  OneBased<float, 12> CEL{};  // CEL(1..12); FINZON: FCAND in 1..5, HCAND in 6..10
};

// The zone refined last.
struct ZoneGrid {
  // PGRID[h + 8][k], h = -8..8, k = 0..8.
  std::array<std::array<float, kGridMax + 1>, 2 * kGridMax + 1> PGRID{};
  bool ZRECT = false;
  OneBased<int32_t, kMaxLines> LINDX{};
  int32_t NINDX = 0;
  std::string PICTURE = std::string(kPictureWidth, ' ');
  bool PICTURE_INIT = false;
};

// ---------------------------------------------------------------- refinement
struct Indexing {
  int32_t h = 0, k = 0, l = 0;
  float Q = 0.0f;
  bool used = false;  // the point indexed another line before
};

struct RefineBlock {
  int32_t NLIM = 20;
  int32_t NCALC = 0;
  int32_t N20 = 0;
  int32_t X20 = 0;
  OneBased<int32_t, kMaxLines + 1> NM{};
  OneBased<OneBased<Indexing, kIndexings>, kMaxLines> IDX{};
  // The calculated-line list of the listing pass and of REFSYM.
  OneBased<Indexing, kCalcMax> CALC{};
  int32_t NLIST = 0;
};

// ---------------------------------------------------------------- lattice part
struct LatticeBlock {
  OneBased<OneBased<float, 6>, kHsRows> HSTAB{};
  int32_t KSOL = 1;
  std::array<int32_t, 2 * kThreedHalf + 1> ITL3{};  // THREED histogram, bin b at b + 2500
  bool WINDOWS_DOUBLED = false;  // the preferred-system windows of this problem
};

struct Zel12Io;  // the open files of a run (zel12_io.h)

// ---------------------------------------------------------------- the state
// The problems of the deck: the one in hand (from 1), those searched and those skipped.
struct ProblemTally {
  int32_t number = 0;
  int32_t searched = 0;
  int32_t skipped = 0;
};

struct Zel12State {
  CardBlock card;
  ProblemTally problems;
  Switches sw;
  Parameters par;
  LineData lines;
  TrialTable trial;
  ZoneTable zones;
  HitSearch hits;
  ZoneGrid grid;
  RefineBlock ref;
  LatticeBlock lat;
  UnitTable units;  // by the numbers of Out; a number with nothing bound drops its records
  Zel12Io* io = nullptr;
};

}  // namespace halvorin::zel12
