// The instruction texts printed into the listing with the first problem.
#pragma once

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// The instruction manual.
void PRMANUAL(Hurp6State& st);

// The instructions for special features.
void INSTSPEC(Hurp6State& st);

}  // namespace halvorin::hurp6
