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
#include "lib/runtime/one_based.h"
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
inline constexpr int32_t kMaxTable = 2500;    // MXB: entries of an internal index table
inline constexpr int32_t kMaxPairs = 1000;    // MXA: slots of the pair table (999 pairs and an end marker)
inline constexpr int32_t kMaxLevels = 20;     // levels of the index-assignment manager
inline constexpr int32_t kStatCodes = 7;      // rejection codes of the trial statistics
inline constexpr int32_t kStatRows = 21;      // rows of the trial statistics
inline constexpr int32_t kMaxWindows = 128;   // volume windows of the density constraint
inline constexpr int32_t kQtabSize = 100;     // Q limits per number of unindexed lines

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
  halvorin::OneBased<bool, kFlagCount> FLAG{};  // [1..20]
  int32_t NDEG = 0;
  int32_t TLIM = 0;
  float FMMIN = 0.0f;
  float VMAX = 0.0f;  // largest given cell volume
  int32_t NPAIR = 0;  // pairs of the solution output
  // Set per crystal system by its search.
  int32_t NPAR = 0;                   // free powder constants
  int32_t ISYSR = 0;                  // system number of the cell conversions
  halvorin::OneBased<float, 3> ANG{};         // [1..3] fixed angles
  std::string SYSNAM = std::string(15, ' ');
  // The direct cell of the trial being written, from RECDIR.
  halvorin::OneBased<float, 6> CELL{};        // [1..6] a b c alpha beta gamma
  float VOL = 0.0f;
  int32_t NINDEX = 0;                 // lines indexed
};

// ---------------------------------------------------------------- LINES
struct Lines {
  // [0..151]: QOBS[NLINE+1] is the guard above the last line.
  halvorin::OneBased<float, kMaxLine + 1> TTH{};
  halvorin::OneBased<float, kMaxLine + 1> DTTH{};
  halvorin::OneBased<float, kMaxLine + 1> WL{};
  halvorin::OneBased<float, kMaxLine + 1> QOBS{};
  halvorin::OneBased<float, kMaxLine + 1> DOBS{};
  halvorin::OneBased<float, kMaxLine + 1> ER{};
  halvorin::OneBased<bool, kMaxLine + 1> SURE{};
  halvorin::OneBased<int32_t, kMaxLine + 1> IORIG{};
  halvorin::OneBased<int32_t, kMaxLine + 1> IGIV{};
  float QLIM = 0.0f;
  float QEND = 0.0f;
  halvorin::OneBased<float, kQtabSize> QTAB{};  // [0..100]
  halvorin::OneBased<int32_t, kMaxBas> JSTART{}; // [1..20]
  // The observed line each level of a resumed search takes for its starting entry; 0 for
  // the level's first line (a fresh run, or a level the suspension had not yet entered).
  halvorin::OneBased<int32_t, kMaxBas> LPSTART{}; // [1..20]
  // The arrangement of the given indices a resumed system starts at (1 the first; 0 none).
  int32_t PASSSTART = 0;
  // The ten largest 1/V**2 per number of unindexed lines [1..100][0..9], largest first,
  // and the counters that go with them.
  halvorin::OneBased<std::array<float, 10>, kQtabSize> QLIST{};
  halvorin::OneBased<int32_t, kQtabSize> NLIST{};
};

// ---------------------------------------------------------------- GIVEN
struct Given {
  int32_t NGIV = 0;
  halvorin::OneBased<float, kMaxBas> GQ{};        // [1..20] Q of the line
  halvorin::OneBased<int32_t, kMaxBas> GH{};
  halvorin::OneBased<int32_t, kMaxBas> GK{};
  halvorin::OneBased<int32_t, kMaxBas> GL{};
  halvorin::OneBased<int32_t, kMaxBas> GORIG{};   // deck position of the line
  halvorin::OneBased<int32_t, kMaxBas> IGPOS{};   // position in the sorted table, 0 when dropped
};

// The work of a run, counted for its benchmarks.
struct WorkCounts {
  int64_t trials = 0;         // trial cells tested
  int64_t refinements = 0;    // least-squares steps of the trial test
  int64_t window_values = 0;  // table entries looked at in the lines' windows
  WorkCounts& operator+=(const WorkCounts& o) {
    trials += o.trials;
    refinements += o.refinements;
    window_values += o.window_values;
    return *this;
  }
};

// ---------------------------------------------------------------- SEARCH
struct Search {
  halvorin::OneBased<int32_t, kMaxBas> LIMH{};  // [1..20]
  int32_t NBAS = 0;
  int32_t NL20 = 0;
  float FSYM = 0.0f;
  // The internal index table of the system: terms ITAB(1..6, m), duplicate / used mark,
  // centring mask; m = 1..NTAB.
  int32_t NTAB = 0;
  uint32_t TABLE_BUILD = 0;  // counts the builds of the table; the trial's float rows follow it
  halvorin::OneBased<halvorin::OneBased<int32_t, 6>, kMaxTable + 1> ITAB{};
  halvorin::OneBased<int32_t, kMaxTable + 1> IDUP{};
  halvorin::OneBased<int32_t, kMaxTable + 1> ICEN{};
  halvorin::OneBased<int32_t, kMaxIndexSum> IFIRST{};  // [1..1000]
  halvorin::OneBased<int32_t, kMaxBas> JT{};            // [1..20]
  bool NFOUND = false;
  int32_t NBEST = 0;                                // best indexed-line count of the system
  // Given-index lines: the table entry fixed for level g.
  halvorin::OneBased<int32_t, kMaxBas> GENT{};
  // The levels of the manager [0..20].
  int32_t N = 0;
  int32_t NMAX = 0;
  halvorin::OneBased<int32_t, kMaxLevels> JN{};
  halvorin::OneBased<int32_t, kMaxLevels> JNMAX{};
  halvorin::OneBased<int32_t, kMaxLevels> LP{};
  halvorin::OneBased<halvorin::OneBased<float, 6>, kMaxLevels> AROW{};
  halvorin::OneBased<int32_t, kMaxLevels> IPIV{};
  halvorin::OneBased<int32_t, kMaxLevels> NRANK{};
  halvorin::OneBased<float, kMaxLevels> RES{};
  halvorin::OneBased<float, kMaxLevels> ERES{};
  halvorin::OneBased<halvorin::OneBased<float, 6>, kMaxLevels> QLOW{};
  halvorin::OneBased<halvorin::OneBased<float, 6>, kMaxLevels> QUPP{};
  // A complete trial.
  halvorin::OneBased<float, 6> QCON{};
  halvorin::OneBased<float, 6> DQCON{};
  float V0SQ = 0.0f;
  int32_t NOTIDX = 0;
  int32_t N20L = 0;
  // Processor ticks spent in the manager and the trial test, and at the last timing line.
  int32_t TICKS_CONTRL = 0;
  int32_t TICKS_LAST = 0;
  WorkCounts counts;  // work done in the run
};

// ---------------------------------------------------------------- TSTAT
struct TStat {
  halvorin::OneBased<halvorin::OneBased<int32_t, kStatRows>, kStatCodes> STAT{};  // STAT(code 1..7, row 1..21)
};

// ---------------------------------------------------------------- VOLWIN
struct VolWin {
  int32_t NZ = 0;
  halvorin::OneBased<float, kMaxWindows> QV1{};
  halvorin::OneBased<float, kMaxWindows> QV2{};
};

// ---------------------------------------------------------------- PAIRS
struct Pairs {
  halvorin::OneBased<int32_t, kMaxPairs + 1> PLINE{};
  halvorin::OneBased<int32_t, kMaxPairs + 1> PENT{};
  halvorin::OneBased<int32_t, kMaxPairs + 1> PH{};
  halvorin::OneBased<int32_t, kMaxPairs + 1> PK{};
  halvorin::OneBased<int32_t, kMaxPairs + 1> PL{};
  halvorin::OneBased<float, kMaxPairs + 1> PQC{};
  halvorin::OneBased<float, kMaxPairs + 1> PDQ{};
  bool FULL = false;
};

// ---------------------------------------------------------------- trial work area
// An entry is used in the current lattice type while its stamp equals `ustamp` (the used
// mark of the table, cleared by a new stamp).
struct TrialWork {
  // The table's terms as floats and their magnitudes, term by term, and the lattice-type
  // bits an entry can take part in (none for a duplicate), made once per build of the table.
  std::array<halvorin::OneBased<float, kMaxTable + 1>, 6> TS{};
  std::array<halvorin::OneBased<float, kMaxTable + 1>, 6> ATS{};
  halvorin::OneBased<int32_t, kMaxTable + 1> ELIG{};
  uint32_t rows_build = 0;
  // Scratch of one trial, kept here so that a trial allocates and clears nothing.
  std::array<halvorin::OneBased<float, 7>, kMaxLine + 2> ROWS{};
  std::array<int32_t, kMaxTable + 2> CANDIDATES{};
  halvorin::OneBased<bool, kMaxPairs + 1> PRESENT{};
  halvorin::OneBased<uint32_t, kMaxTable + 1> ustamp_of{};
  uint32_t ustamp = 0;
  float FM = 0.0f;
  float SUMSQ = 0.0f;
};

// ---------------------------------------------------------------- PASSES
struct Passes {
  int32_t NPASS = 0;
  int32_t CURRENT = 1;  // the arrangement of the given indices being searched (1 the first)
  std::vector<halvorin::OneBased<int32_t, kMaxBas>> entries;  // per pass, the given levels' entries
};

// What a resumed run carries over from the suspended part: the solutions' decks, logs and
// summary lines as the suspended run wrote them.
struct CarryOver {
  std::vector<std::string> cel, apl, body, sum;
  std::vector<std::string> restart;  // the restart file as read at the start
  bool restart_read = false;
};

// ---------------------------------------------------------------- SYSNO
struct SysNo {
  int32_t ISYS = 0;
  halvorin::OneBased<int32_t, 6> NSOLSYS{};  // [1..6]
};

// ---------------------------------------------------------------- I/O
// Where the records of each unit go: the run frame binds the files of the run to their unit
// numbers (the console to kConsole); tests bind memory units.  A number with nothing bound
// drops its records.
struct Io {
  halvorin::UnitTable units;
  halvorin::RecordSource* deck = nullptr;  // PEMB.DAT
  // Starts the deck again from its first record; when set, the dataset is read from the
  // deck a second time instead of from a copy held in memory.
  std::function<void()> rewind_deck;
  // Replaces the restart file by the records given (the run frame writes PEMB.RST; tests
  // keep the records).  Nothing is written while it is empty.
  std::function<void(const std::vector<std::string>&)> write_restart;
};

// The processor-time clock in ticks.  This platform has none that the program trusts, so
// the reading is 0; tests install their own reading.
using ProcessorClock = std::function<int32_t()>;
int32_t zero_clock();

// The cores the manager's subtrees run on (1: the serial search alone).  With `rerun_all`
// every subtree a core has searched is searched again on the state itself, as when its
// shared tests come out otherwise; the outputs must not change.
struct Workers {
  int32_t count = default_workers();
  bool rerun_all = false;
  // A system's search runs on the state itself at least this long (seconds), and goes on
  // there while the rest of it would take less than five times as long: a small search is
  // over before the cores would have started and caught up.
  double serial_seconds = 0.01;
  // Counted over the run: subtrees searched on copies, and those searched again.
  int64_t subtrees = 0;
  int64_t reruns = 0;
  static int32_t default_workers();
};

struct SubtreeLog;

// The restart file and what the run does with it.
struct Restart {
  bool resumed = false;   // this run resumed a suspended search
  bool writable = false;  // the restart file is written at the end (and on suspension)
};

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
  TStat tstat;
  VolWin volwin;
  Pairs pairs;
  TrialWork work;
  Passes passes;
  CarryOver carry;
  Restart restart;
  Io io;
  ProcessorClock processor_clock = zero_clock;
  Workers workers;
  // Set in a copy of the state that searches a subtree: what it shares with the other
  // subtrees is logged here.
  SubtreeLog* log = nullptr;
};

}  // namespace halvorin::pemb
