// ZLLOG: the "most probable solutions" tables of a ZEL12 listing as run-log and summary lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "postproc/frame.h"

namespace halvorin::zllog {

// One table of most probable solutions.
struct Table {
  static constexpr int32_t kCapacity = 10;
  int32_t NMOST = 0;  // solutions in the table (at most kCapacity)
  std::array<std::array<float, 6>, kCapacity> QCELL{};
  std::array<int32_t, kCapacity> I20{};
  std::array<float, kCapacity> MERIT{};
  std::array<int32_t, kCapacity> IPED{};
  std::array<char, kCapacity> BL{};
  std::array<std::array<float, 6>, kCapacity> DCELL{};
  std::array<float, kCapacity> V{};
};

// A problem of the listing that ZEL12 wrote no table for: its title, for the log.
struct Untabled {
  std::string DESCR;
  int32_t NDESC = 0;
};

struct ZllogState {
  std::string DSET;
  // The problem in hand: each problem of the listing begins with its own title block and has
  // its own tables, the second one a rerun with the zones resorted.
  std::string DESCR = std::string(80, ' ');
  int32_t NDESC = 0;
  int32_t tables = 0;  // tables of the problem in hand read so far
  int32_t ISCAN = 1;
  float V1 = 0;
  postproc::Listing listing, short_listing;
  bool short_open = false;
  Table table;
  std::vector<Untabled> untabled;  // problems without a table, not yet written
};

// The whole run: `ZLLOG <dataset>`.
void ZLLMAIN(const Arguments& args, Console& console);

int run_zllog(const Arguments& args, std::istream& in, std::ostream& out);

}  // namespace halvorin::zllog
