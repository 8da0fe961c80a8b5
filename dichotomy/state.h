// Run-wide state of MERDAN91: the blocks every routine of the program shares.
// One MerdanState is made per run (or per test) and handed to the routines by reference.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/runtime/unit_table.h"

namespace halvorin::merdan {

inline constexpr int32_t kMaxLines = 50;   // size of the line table
inline constexpr int32_t kLevels = 8;      // dichotomy levels (the eighth: triclinic only)
inline constexpr int32_t kMaxSolutions = 30;

// The run's output units by number: the listing is OUTUNIT (8), the console the operator's
// unit.  Records carry their carriage-control character in column 1, as the layouts give them.
enum class Unit : int32_t { CONSOLE = 6, LISTING = 8 };

struct Triple {
  int32_t h = 0, k = 0, l = 0;
  bool operator==(const Triple&) const = default;
};

// The five input cards and the lines as read.
struct InputCards {
  std::string title;  // 64 characters, blank padded
  int32_t N_LINES = 0, DATA_KIND = 0;
  int32_t DO_CUB = 0, DO_TET = 0, DO_HEX = 0, DO_ORT = 0, DO_MON = 0, DO_TRI = 0;
  float A_MAX = 0, B_MAX = 0, C_MAX = 0, VOL_MIN = 0, VOL_MAX = 0, BETA_MIN = 0, BETA_MAX = 0;
  float WAVE_LEN = 0, MOL_WT = 0, DENS_MEAS = 0, DENS_ERR = 0;
  float TOL_2TH = 0, MERIT_MIN = 0;
  std::array<float, kMaxLines> pos{};  // positions in the unit of DATA_KIND
  std::array<float, kMaxLines> err{};  // errors in the same unit
};

// Line table and search constants. Arrays are indexed from 0 (line 1 at index 0).
struct LineTab {
  std::array<float, kMaxLines> DLIN{}, QLIN{}, TTLIN{}, DERR{}, QERR{};
  std::array<int32_t, kMaxLines> IQLIN{}, IQERR{};
  float EPSMEAN = 0;
  float VOLCAP = 0, VOLLOW = 0, VOLHIGH = 0;
  std::array<float, 7> STEP{};
  float QSCALE = 1.0E8f;
  float MPERZ = 0, HALFLAM = 0, DEG = 0, RAD = 0;
  int32_t NLIN = 0, MODE = 1, ZCUR = 0;
  int32_t INUNIT = 7, OUTUNIT = 8;
  // Index limits left by the searches for the solution handler.
  int32_t HMAX5 = 0, HMAXN = 0, KMAX5 = 0, KMAXN = 0, LMAX5 = 0, LMAXN = 0;
  // Trial cell of the last hand-over.
  float SOLA = 1000.0f, SOLB = 1000.0f, SOLC = 1000.0f, SOLBET = 90.0f;
  std::array<float, 6> SOLCELL{};
};

struct RunBlk {
  int32_t NSOLUT = 0;
  float ERRMAX = 0;
  int32_t NREF = 0;
  float MERIT_MIN = 5.0f;
};

// Candidate index triples of every line at every dichotomy level. The lists grow as
// needed, so a line that collects many triples never writes past a table.
struct CandTab {
  std::array<std::array<std::vector<Triple>, kMaxLines>, kLevels> list;
  int32_t BOXFAIL = 0;
  std::array<int32_t, kLevels> ITER{};
  // Order in which the triclinic levels try the lines, last failure first, and the line
  // count it was made for.
  std::array<std::array<int32_t, kMaxLines>, kLevels> TRI_ORDER{};
  std::array<int32_t, kLevels> TRI_ORDER_LINES{};

  std::vector<Triple>& at(int32_t level, int32_t line) { return list[level - 1][line]; }
  const std::vector<Triple>& at(int32_t level, int32_t line) const {
    return list[level - 1][line];
  }
};

// Results of the solution handler shared with the searches.
struct SolutionBlk {
  float MERITN = 0;
  int32_t NCALC = 0;
};

struct EdgeBlk {
  float A_MAX = 0, D1MIN = 0, D2MIN = 0;
};

// Limits of the monoclinic passes: the limits of the pass before (AMONSV, BMONSV, CMONSV),
// the pass flag (1 first pass, 0 extension) and the a limit the search stops at.
struct MonLim {
  float AMONSV = 0, BMONSV = 0, CMONSV = 0;
  int32_t MONPASS = 1;
  float AMAXPR = 0, CMAXPR = 0;
};

// Values of the main program that the search control uses.
struct MainVals {
  double TSTART = 0;
  float VOLEST = 0;
  float A_LOW = 0, B_LOW = 0, C_LOW = 2.5f;
  int32_t N_A = 0, N_B = 0, N_C = 0;
  float VMAXS = 0, VREF = 0;
  int32_t NSHELL = 0;
  float VZMIN = 0, VZMAX = 0;
};

struct MerdanState {
  InputCards in;
  LineTab lt;
  RunBlk run;
  CandTab cand;
  SolutionBlk sol;
  EdgeBlk edge;
  MonLim mon;
  MainVals main;
  halvorin::UnitTable units;  // listing and console of this run
  // Hypotheses of one triclinic volume window tried at once: 0 as many as the machine has
  // cores, 1 one after the other.  The listing is the same either way.
  int32_t TRI_WORKERS = 0;
};

}  // namespace halvorin::merdan
