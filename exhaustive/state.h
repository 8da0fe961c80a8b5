// PEMB program state: every global block of the exhaustive index search, one struct per
// block, gathered in PembState.  Routines take the state by reference, so a test can run
// any routine on a fresh state.
//
// Conventions:
// - Tables keep the 1-based numbering of the listings: element 0 of a 1-based array is
//   either unused or the guard value the block names (WL[0] is the wavelength of the
//   parameter card, QOBS[0] the zero below the first line).
// - REAL fields are float, integers int32_t, the time of day double.
// - Sizes are fixed; a routine that fills a table stops at its size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::pemb {

// ---------------------------------------------------------------- sizes
inline constexpr int32_t kMaxLine = 150;      // MXLINE: observed lines
inline constexpr int32_t kMaxBas = 20;        // MXBAS: basic lines, given lines, degeneracy
inline constexpr int32_t kMaxIndexSum = 1000; // largest h**2+k**2+l**2 of the index tables
inline constexpr int32_t kFlagCount = 20;
inline constexpr int32_t kParamValues = 11;   // values of the parameter card
inline constexpr int32_t kCardWidth = 88;     // 80 read, 8 spare for the rotated prefix

// FLAG numbers of the code letters.
enum Flag : int32_t {
  kCubic = 1,
  kTetragonal = 2,
  kHexagonal = 3,
  kOrthorhombic = 4,
  kMonoclinic = 5,
  kTriclinic = 6,
  kFlagQ = 7,      // line values are Q = 1/d**2
  kFlagP = 8,      // cell file PEMB.CEL
  kFlagV = 9,      // molecular volume from mass and density
  kFlagX = 10,     // keep only the ten smallest cells (inverted after reading)
  kFlagL = 11,     // card deck PEMB.APL
  kFlagZ = 12,     // trace output
  kFlagA = 13,     // line values are angles
  kFlagTheta = 14, // angles are theta ("1")
  kFlag4Theta = 15,// angles are 4 theta ("4")
  kFlagS = 16,     // keep trials with an indexable non-basic early line
  kFlagF = 17,     // console ticks only
  kFlagG = 18,     // silent figure-of-merit traps
};

// Unit numbers as the blocks give them; the console has none.
inline constexpr int32_t kConsole = 0;

// ---------------------------------------------------------------- RUNID
struct RunId {
  std::string PNAME = "PEMB";
  std::string PVERS = "v3.3a ";
  std::string PDATE = "11Jun02";
  std::string PCODE = "PB";  // names the flag file only
};

// ---------------------------------------------------------------- RUNLOG
struct RunLog {
  int32_t LUHEAD = 1;
  int32_t LUBODY = 2;
  int32_t LUTAIL = 3;
  int32_t LUSUM = 4;
  double TSTART = 0.0;
  std::string INDXPROG = "PEMBv3.3a   ";
  int32_t NSOL = 0;
};

// ---------------------------------------------------------------- LISTU
struct ListU {
  int32_t LUOUT = 6;
};

// ---------------------------------------------------------------- UNITS
struct Units {
  float TICK = 0.001f;
  int32_t TICKPR = 3999;
  int32_t LUIN = 5;
  int32_t LUSCR = 15;
  int32_t LURSTW = 9;
  int32_t LURSTR = 9;
  int32_t LUCEL = 7;
  int32_t LUAPL = 8;
};

// ---------------------------------------------------------------- LIMITS
struct Limits {
  int32_t MXLINE = kMaxLine;
  int32_t MXA = 1000;
  int32_t MXB = 2500;
  int32_t NUNK = 6;
  int32_t MXBAS = kMaxBas;
  int32_t MXCODE = 20;
};

// ---------------------------------------------------------------- deck and card buffers
struct Deck {
  std::array<char, kCardWidth + 1> CARD{};  // [1..88]; 81..88 keep the last rotated prefix
  std::string STEER = std::string(8, ' ');
  std::array<char, 13> CODES{};             // [1..12]
  std::string TITLE = std::string(60, ' '); // 20 groups of 3
  std::array<char, 73> PCARD{};             // [1..72]
  std::array<float, kParamValues + 1> PVAL{};  // [1..11]
  int32_t NERR = 0;                         // data errors counted so far
  bool EMPTY = false;                       // the deck held no dataset
  // The cleaned cards as written to PEMB.$$$; the dataset is read back from them.
  std::vector<std::string> scratch;
  Deck() {
    CARD.fill(' ');
    CODES.fill(' ');
    PCARD.fill(' ');
  }
};

// ---------------------------------------------------------------- PARAMS
struct Params {
  int32_t NLINE = 0;
  int32_t NEXTR = 0;
  float MOLVOL = 0.0f;
  int32_t MAXH1 = 0;
  std::array<bool, kFlagCount + 1> FLAG{};  // [1..20]
  int32_t NDEG = 0;
  int32_t TLIM = 0;
  float FMMIN = 0.0f;
  float VMAX = 0.0f;  // largest given cell volume
  int32_t NPAIR = 0;  // pairs of the solution output
};

// ---------------------------------------------------------------- LINES
struct Lines {
  // [0..151]: QOBS[NLINE+1] is the guard above the last line.
  std::array<float, kMaxLine + 2> TTH{};
  std::array<float, kMaxLine + 2> DTTH{};
  std::array<float, kMaxLine + 2> WL{};
  std::array<float, kMaxLine + 2> QOBS{};
  std::array<float, kMaxLine + 2> DOBS{};
  std::array<float, kMaxLine + 2> ER{};
  std::array<bool, kMaxLine + 2> SURE{};
  std::array<int32_t, kMaxLine + 2> IORIG{};
  std::array<int32_t, kMaxLine + 2> IGIV{};
  float QLIM = 0.0f;
  float QEND = 0.0f;
  std::array<float, 101> QTAB{};             // [0..100]
  std::array<int32_t, kMaxBas + 1> JSTART{}; // [1..20]
};

// ---------------------------------------------------------------- GIVEN
struct Given {
  int32_t NGIV = 0;
  std::array<float, kMaxBas + 1> GQ{};        // [1..20] Q of the line
  std::array<int32_t, kMaxBas + 1> GH{};
  std::array<int32_t, kMaxBas + 1> GK{};
  std::array<int32_t, kMaxBas + 1> GL{};
  std::array<int32_t, kMaxBas + 1> GORIG{};   // deck position of the line
  std::array<int32_t, kMaxBas + 1> IGPOS{};   // position in the sorted table, 0 when dropped
};

// ---------------------------------------------------------------- SEARCH
struct Search {
  std::array<int32_t, kMaxBas + 1> LIMH{};  // [1..20]
  int32_t NBAS = 0;
  int32_t NL20 = 0;
};

// ---------------------------------------------------------------- SYSNO
struct SysNo {
  int32_t ISYS = 0;
  std::array<int32_t, 7> NSOLSYS{};  // [1..6]
};

// ---------------------------------------------------------------- I/O
// Where the records of each unit go: the run frame binds the files of the run to their unit
// numbers (the console to kConsole); tests bind memory units.  A number with nothing bound
// drops its records.
struct Io {
  halvorin::UnitTable units;
  halvorin::RecordSource* deck = nullptr;  // PEMB.DAT
};

// The processor-time clock in ticks.  This platform has none that the program trusts, so
// the reading is 0; tests install their own reading.
using ProcessorClock = std::function<int32_t()>;

struct PembState {
  RunId runid;
  RunLog runlog;
  ListU listu;
  Units units;
  Limits limits;
  Deck deck;
  Params params;
  Lines lines;
  Given given;
  Search search;
  SysNo sysno;
  Io io;
  ProcessorClock processor_clock = [] { return 0; };
};

}  // namespace halvorin::pemb
