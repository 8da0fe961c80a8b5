// TIRNGAPK program state: the zone-family engine's blocks (lib/zone/state.h) with a
// lattice table of 5000 rows for the GAPK stage, extended by the problem of the run (basis
// set, observed lines and their windows), the search's box-test data and solution store,
// the parameter card of the GAPK deck, and the run constants.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gridsearch/grid_dictest.h"
#include "lib/zone/deck.h"
#include "lib/zone/stage_reader.h"
#include "lib/zone/state.h"

namespace halvorin::tirngapk {

inline constexpr int32_t kMaxObserved = 50;     // observed lines of TIRN.DAT
inline constexpr int32_t kMaxSolutions = 5000;  // trial cells of the search, lattices of the stage
inline constexpr int32_t kBest = 10;            // lattices shown in detail
inline constexpr int32_t kConsoleBest = 5;      // rows on the console

// Unit numbers of the run's files; the console is unit 0.
inline constexpr int32_t kFlagUnit = 2, kLogUnit = 3, kSumUnit = 4, kDatUnit = 5, kOutUnit = 6, kTmpUnit = 8,
                         kRefUnit = 9;

struct RunConstants {
  std::string PROGNAME = "TIRN";
  std::string VERSION = "v6.2b ";
  std::string VERDATE = "10Jul02";
  std::string INDXPROG = "TIRNv6.2b   ";
  // Fewest useful lines the stage refines: the merit needs a 20th line.
  int32_t NOBSMIN = 20;
  int32_t I20MIN = 16;
  float FOMMIN = 7.0f;
  double START = 0.0;
};

// The problem of TIRN.DAT and the quantities derived from it.
struct Problem {
  std::string TITLE = std::string(80, ' ');
  float QA = 0.0f, QB = 0.0f, QC = 0.0f, QF = 0.0f;  // basis set, Q units
  float WAVEL = 0.0f;
  int32_t N = 0;
  int32_t LMIN = 0;
  int32_t NSPURI = 0;
  int32_t LRECTAN = 0;
  float FMINEQ0 = 0.0f;
  float ALPMIN = 0.0f, BETMIN = 0.0f;  // degrees, as read
  std::array<float, kMaxObserved + 1> D{};
  std::array<float, kMaxObserved + 1> ERR{};
  std::array<float, kMaxObserved + 1> QP{};   // Q' = 1/d^2
  std::array<float, kMaxObserved + 1> DQP{};  // 2 ERR/d^3
  int32_t NDECK = 0;                          // N as copied for the deck writer
  int32_t NSOL = 0;                           // solutions written to the scratch file
  float WMOL = 0.0f, DOBS = 0.0f;             // always 0 in this program
};

// One trial cell of the search: the midpoints of its Q'(E) and Q'(D) intervals and the
// reference angles (radians) of its final box; a cell of the second sign pass has the negative
// Q'(E) and, to match it, 180 degrees less the box's reference Beta*.
struct StoredCell {
  float qe = 0.0f, qd = 0.0f, alpha = 0.0f, beta = 0.0f;
};

struct SearchStore {
  std::array<StoredCell, kMaxSolutions + 1> cell{};  // [1..count]
  int32_t count = 0;
  float gamma = 0.0f;  // Gamma* of the basis set, radians
};

// The GAPK deck's parameter card after the defaults.
using GapkCard = zone::StageCard;

struct TirnState : zone::EngineState {
  TirnState() : EngineState(kMaxSolutions) {}
  RunConstants run;
  Problem prob;
  gridsearch::BoxTest box;
  SearchStore store;
  GapkCard card;
  int32_t NSHOWN = 0;  // lattices treated in the detail pass so far (REFPAR's solution number)
  // The solution records of the scratch file and the cards of the GAPK deck as written, so
  // that the deck writer and the stage read back exactly what the files hold.
  std::vector<std::string> scratch;
  std::vector<std::string> deck;
  zone::Deck gapk_deck;  // the deck as the stage reads it back
};

}  // namespace halvorin::tirngapk
