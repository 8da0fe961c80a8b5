// The main program of ZEL12 and the routines every phase uses: the card reader, the
// test-output switch, the phase hook and the bibliography note.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "lib/runtime/format.h"
#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

// The problem loop: reads, solves and reruns problems until CARDIN ends the run.
[[noreturn]] void ZONEMAIN(Zel12State& st);

// Reads the next card of the current input unit into the card buffer.  At the END card,
// the end of the file or an unreadable record the run stops here.
void CARDIN(Zel12State& st);

// Reads the fields of the card buffer; a field that is not a number stops the run with
// the input-error message.
void read_card(Zel12State& st, const Layout& layout, std::initializer_list<InItem> items);

// Sets TESTOUT and MOREOUT for the phase at test position IPOS (1..9).
void TESTON(Zel12State& st, int32_t NTST, int32_t IPOS);

// Phase boundaries 0..9; no effect.
void TIMHOOK(int32_t IPHASE);

void BIBLIO(Zel12State& st);

// True when the card starts with the word END in column 1 or 2.
bool is_end_card(const std::string& card);

}  // namespace halvorin::zel12
