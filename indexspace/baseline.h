// Base lines of the triclinic search: the two-dimensional nets among the
// first lines and the choice of three further lines off them.
#pragma once

#include <cstdint>
#include <vector>

#include "indexspace/handover.h"
#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

inline constexpr int32_t kMaxBaseLines = 12;  // lines searched for nets
inline constexpr int32_t kMaxNets = 100;      // nets the net search keeps

// A net of two rows: its line numbers (ascending), the index entry of each
// line (100 * line + 10 * M + N) and its weight DX (more lines and a closer
// common cross term weigh more).
struct Net {
  std::vector<int32_t> lines;
  std::vector<int32_t> IQ;
  float DX = 0.0f;
};

// The nets of lines 1..NL on the rows of lines 1 and 2 (then 1 and 3, 2 and 3
// when fewer than two are found), at most `capacity` of them: a full table is
// said in the listing and the search goes on with the nets it holds. No net
// at all writes the no-solution record. Returns the number of nets.
int32_t NETSRCH(JarvState& st, const float* Q, int32_t NL, float FEHL, int32_t IZE, float DMIN, int32_t ITA,
                std::vector<Net>& nets, int32_t capacity = kMaxNets);

// Chooses lines 4, 5 and 6 of Q (1-based) so that no net holds two of
// lines 3 to 6, or the weakest such conflict; prints the six base lines.
// Without any net the run is finished: no base lines are chosen.
SearchEnd BASELINE(JarvState& st, float* Q, float FEHL, int32_t IZE, float DMIN, int32_t ITA);

}  // namespace halvorin::jarv
