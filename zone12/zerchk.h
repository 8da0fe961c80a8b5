// The zero-error check and the two instruction texts of ZEL12.
#pragma once

#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

void ZERCHK(Zel12State& st);
void PRMANUAL(Zel12State& st);
void INSTSPEC(Zel12State& st);

}  // namespace halvorin::zel12
