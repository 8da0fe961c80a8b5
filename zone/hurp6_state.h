// HURP6 program state: the zone-family engine's blocks (lib/zone/state.h) extended by
// HURP6's run constants, parameter card, line coverage and hit search. Routines take the
// state by reference, so a test can run any routine on a fresh state. The lattice table
// holds 100 rows; the time of day is a double.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lib/zone/state.h"
#include "lib/zone/zone_eval.h"

namespace halvorin::hurp6 {

// ---------------------------------------------------------------- sizes
using namespace halvorin::zone;  // the shared blocks, sizes and column numbers

inline constexpr int32_t kLattRows = 100;       // lattice table
inline constexpr int32_t kHistMax = 5000;       // hit histogram ITL(0..5000)
inline constexpr int32_t kBest = 10;            // NBEST: solutions printed in detail
inline constexpr int32_t kConsoleBest = 5;      // solutions echoed to the console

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

// Line coverage read by zone refinement: bin width and ten values.
struct LineCoverage {
  float W = 0.0f;
  std::array<float, 11> COVER{};  // [1..10]
};

// FINZON / THREED hit counting (histogram shared by both) and candidates.
using HitSearch = zone::ZoneHits;

// ---------------------------------------------------------------- output units
// Unit numbers of the fixed files; the console is unit 0 here.
enum class Unit : int32_t { CONSOLE = 0, VER = 4, DAT = 5, OUT = 6, SHT = 7, LOG = 8, SUM = 9 };

struct Hurp6Io;  // open files of a run (hurp6_io.h); null: output is captured

// ---------------------------------------------------------------- the state
// The engine's blocks (title, switches, lines, combinations, zones, zone grid, lattices,
// output units) and HURP6's own.
// The problems of the deck so far: searched, and skipped by the reader.
struct ProblemTally {
  int32_t searched = 0;
  int32_t skipped = 0;
};

struct Hurp6State : zone::EngineState {
  Hurp6State() : EngineState(kLattRows) {}
  RunConstants run;
  ProblemTally problems;
  ParameterCard par;
  LineCoverage cover;
  HitSearch hits;
  Hurp6Io* io = nullptr;
};

}  // namespace halvorin::hurp6
