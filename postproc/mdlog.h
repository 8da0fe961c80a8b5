// MDLOG: the solutions of a MERDAN91 listing as run-log and summary lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "postproc/frame.h"

namespace halvorin::mdlog {

inline constexpr int32_t NSOLMX = 1000;

// The listing and its scan buffers.
struct LOGDAT {
  postproc::Listing INDVO;
};

struct Solutions {
  std::vector<std::array<float, 6>> DCELL;
  std::vector<std::array<float, 6>> QCELL;
  std::vector<float> V;
  std::vector<float> M20;
  std::vector<std::string> APEDIG;
  std::vector<int32_t> IMSORT;
  int32_t NSOLS = 0;
  int32_t NCUB = 0, NTET = 0, NHEX = 0, NORT = 0, NMON = 0, NTRI = 0;
  bool NSOLOVR = false;
};

struct MdlogState {
  std::string DSET;
  std::string DESCR = std::string(80, ' ');
  int32_t NDESC = 0;
  bool LTITLE = false;
  int32_t IOBS = 0;
  float TORT = 0, TMON = 0, TTOT = 0;
  // Which times the listing gave: a time it gives as 0.000 is still a time it reported.
  bool TORT_read = false, TMON_read = false, TTOT_read = false;
  LOGDAT log;
  Solutions sol;
};

// Reads on to the next " M( " record: its I20 and merit.  A merit of -1 says no record was
// found; a merit field of asterisks reads as the largest merit.  A system header met first
// ends the search (the solution in hand has no merit record): the listing is left on it.
void M20SCAN(MdlogState& st, int32_t& I20, float& AM20);

// The whole run: `MDLOG <dataset>`.
void MDLMAIN(const Arguments& args, Console& console);

int run_mdlog(const Arguments& args, std::istream& in, std::ostream& out);

}  // namespace halvorin::mdlog
