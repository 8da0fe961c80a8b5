// ZLLOG: the "most probable solutions" tables of a ZEL12 listing as run-log and summary lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

struct ZllogState {
  std::string DSET;
  std::string DESCR = std::string(80, ' ');
  int32_t NDESC = 0;
  int32_t ISCAN = 1;
  float V1 = 0;
  postproc::Listing listing, short_listing;
  bool short_open = false;
  Table table;
};

// The whole run: `ZLLOG <dataset>`.
void ZLLMAIN(const Arguments& args, Console& console);

int run_zllog(const Arguments& args, std::istream& in, std::ostream& out);

}  // namespace halvorin::zllog
