// SOVA program state: the zone-family engine's blocks (lib/zone/state.h) with a solution
// table of 5000 rows, extended by SOVA's parameter line, its dichotomy line, the coincidence
// table of the zone criterion, the basis-set record table and the run constants. Routines
// take the state by reference, so a test can run any routine on a fresh state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gridsearch/grid_dictest.h"
#include "lib/runtime/files.h"
#include "lib/zone/deck.h"
#include "lib/zone/state.h"
#include "lib/zone/zone_eval.h"

namespace halvorin {
class Console;
}

namespace halvorin::sova {

using namespace halvorin::zone;  // the shared blocks, sizes and column numbers

// ---------------------------------------------------------------- sizes
inline constexpr int32_t kSolutionRows = 5000;  // NSOLMX: rows of the solution table
inline constexpr int32_t kBest = 10;            // NBEST: solutions shown in detail
inline constexpr int32_t kShortBest = 5;        // most probable solutions on the short listing
inline constexpr int32_t kGridMultiplier = 4;   // ZMULT of the index-grid zone criterion
inline constexpr int32_t kMaxBasisSets = 20;    // MAXBS: rows of the basis-set record table
inline constexpr int32_t kMinLines = 20;        // fewest useful lines of a problem
inline constexpr int32_t kMaxTirnLines = 40;    // NRTIRN at most

// Unit numbers of the run's files; the console is unit 0.
inline constexpr int32_t kVerUnit = 4, kDatUnit = 5, kOutUnit = 6, kShtUnit = 7, kLogUnit = 8, kSumUnit = 9,
                         kBslUnit = 10;
// The lattice picture goes through this unit, which writes each row only up to its last
// non-blank character.
inline constexpr int32_t kPictureUnit = 16;

// ---------------------------------------------------------------- run constants
struct RunConstants {
  std::string PROGNAME = "SOVA";          // 4 characters
  std::string VERSION = "v6.23b";         // 6 characters
  std::string VERDATE = "31Jul02";        // 7 characters
  std::string CODE = "SV";                // names the flag file
  std::string INDXPROG = "SOVAv6.23b  ";  // name, version, two blanks (12)
  double START = 0.0;                     // time of day in seconds at the run start
  double ELAPSED = 0.0;                   // the problem's elapsed time, 0 until its end
};

// ---------------------------------------------------------------- parameter line
struct ParameterLine {
  char MAN = ' ', INSTR = ' ', INTENS = ' ';
  std::array<int32_t, 4> NSYST{};  // [1..3]: orthorhombic, monoclinic, triclinic
  float TOL2 = 3.0f;
  float TOL3 = 4.5f;
  float WAVEL = 1.5406f;
  int32_t LINCO = 0, K = 0, NQ1 = 3, NQ2 = 6, NZ1 = 8, NZ2 = 0, NR = 0, INP = 5;
  int32_t ICRIT = 0, LST = 0, J = 0;
  float WMOL = 0.0f, DOBS = 0.0f;
  float TOLG = 6.0f;
  float TOLZ = 3.0f;
  float TOLCUR = 0.0f;  // the tolerance OBSTOL set last
};

// ---------------------------------------------------------------- dichotomy line
struct DichotomyLine {
  float D2THDF = 0.06f;
  float ALPMIN = 30.0f, BETMIN = 30.0f;
  int32_t LMIN = 0, NSPURI = 0;
  float DABMAX = 0.0f;
  float VOLMAX = 0.0f;
  float FOMMIN = 9.0f;
  int32_t NQCORD = 2;
  int32_t NRTIRN = 20;
};

// ---------------------------------------------------------------- coincidence table
struct Coincidence {
  float CBIN = 0.0f;
  std::array<float, 11> CDENS{};  // [1..10]
};

// ---------------------------------------------------------------- basis sets
struct BasisSets {
  int32_t NBS = 0;    // basis sets recorded
  int32_t NUSED = 0;  // basis sets that produced a summary line
  int32_t MAXBS = kMaxBasisSets;
  std::array<float, kMaxBasisSets + 1> QA{}, QB{}, QC{}, QF{};
  std::array<int32_t, kMaxBasisSets + 1> NSAVED{};
  std::array<int32_t, kMaxBasisSets + 1> BI20{};
  std::array<float, kMaxBasisSets + 1> BMERIT{};
  std::array<int32_t, kMaxBasisSets + 1> ORDER{};
};

// ---------------------------------------------------------------- files
// The input deck and the line file of a run (INP other than 5).
struct SovaIo {
  zone::Deck deck;
  std::unique_ptr<halvorin::InputFile> line_file;
  std::string line_file_name;
  // For the file-name rule of a line file; null in tests (no such file).
  halvorin::Console* console = nullptr;
  halvorin::Arguments* args = nullptr;
  // Names of the run's own files, never read as a line file.
  std::vector<std::string> own_files;
};

// ---------------------------------------------------------------- the state
struct SovaState : zone::EngineState {
  SovaState() : EngineState(kSolutionRows) {}
  RunConstants run;
  ParameterLine par;
  DichotomyLine dich;
  Coincidence coin;
  BasisSets bsets;
  zone::ZoneHits hits;  // FINZON's histogram and candidates FCAND, HCAND
  gridsearch::BoxTest box;
  // The line-combination table: pairs (A, B, 0, 0) or given zones (A, B, F, quality). The
  // solution table's first four columns would hold it; it lives apart so that no phase
  // reads a row the other has written.
  int32_t NCOMB = 0;
  std::vector<std::array<float, 5>> COMB = std::vector<std::array<float, 5>>(kSolutionRows + 1);
  int32_t NSOL = 0;  // rows of the solution table in use
  SovaIo* io = nullptr;
};

}  // namespace halvorin::sova
