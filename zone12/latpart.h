// The lattice part of ZEL12.
#pragma once

#include <cstdint>

#include "zone12/reader.h"
#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

void LATPART(Zel12State& st, bool& FLAG, int32_t& NR, ProblemArgs& pa, int32_t& NRUN);

}  // namespace halvorin::zel12
