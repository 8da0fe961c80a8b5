// DRLOG: the solutions of a DRUSO90 (or N-DRUSO) output file as run-log and summary lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "postproc/frame.h"

namespace halvorin::drlog {

inline constexpr int32_t NSOLMX = 500;

// What the mode argument selects.
struct Mode {
  std::string_view INDX2;     // "DR" or "ND"
  std::string_view program;   // 7 characters, named in the log
  std::string_view INDXPROG;  // the IndexProg column
  std::string_view note;      // banner note
};

struct Solutions {
  std::vector<std::array<float, 6>> DCELL;
  std::vector<std::array<float, 6>> QCELL;
  std::vector<float> V;
  std::vector<int32_t> I20, M20;
  std::vector<std::string> APEDIG;
  std::vector<int64_t> KEY;
  std::vector<int32_t> IMSORT;
  int32_t NSOLS = 0;
  std::array<int32_t, 6> counter{};  // per crystal system, cubic to triclinic
  bool NSOLOVR = false;
};

// One dataset block of the output: each begins with the version line and its own title,
// and has its own observed lines, search limits, solutions and ranking.
struct Block {
  std::string DESCR = std::string(80, ' ');
  int32_t NDESC = 0;
  int32_t IOBS = 0, I20MAX = 0;
  float CEM = 0, VOL = 0;
  Solutions sol;
};

struct DrlogState {
  const Mode* mode = nullptr;
  std::string DSET;
  postproc::Listing input;
  std::vector<Block> blocks;
};

// The mode of argument 2 (its first two characters), or nullptr when it is not "DR" or "ND".
const Mode* mode_of(std::string_view argument);

// The whole run: `DRLOG <dataset> [DR|ND]`.
void LOGMAIN(const Arguments& args, Console& console);

int run_drlog(const Arguments& args, std::istream& in, std::ostream& out);

}  // namespace halvorin::drlog
