// What the trial phases share inside the trial driver.  Not for use outside the trials.
#pragma once

#include <array>
#include <cstdint>

#include "trialerror/druso.h"

namespace halvorin::druso {

inline const Layout kBaseOne("(' BASE LINE ONE.(HKL)-MAX=',3I5,' MAX H+K+L=',I5)");
inline const Layout kBaseTwo("(' BASE LINE TWO.(HKL)-MAX=',3I5,' MAX H+K+L=',I5)");
inline const Layout kBaseThree("(' BASE LINE THREE.(HKL)-MAX=',3I5,' MAX H+K+L=',I5)");

// The phase header to the output, condensed output and console.
void write_header(Druso& st, int32_t phase);
// Line i (1-based) of the observed list, or false when the block has no such line.
bool line_value(const Druso& st, int32_t i, float& s);
// Marks the test lines that a calculated value (integer units) indexes.
void mark_lines(const Druso& st, int32_t q, std::array<bool, kMaxTest>& marked);
int32_t count_marked(const std::array<bool, kMaxTest>& marked);
// Largest index m with coef * m^2 <= ceiling; coef > 0.
int32_t index_bound(int32_t coef, int32_t ceiling);
// Fast test, listing and candidate table of an orthogonal trial cell.
void common_tail(Druso& st, int32_t phase, float X, float Y, float Z);
void empty_candidates(Druso& st);

// The phases of the orthogonal systems.
void cubic_phase(Druso& st);
void tetra_hexa_phase(Druso& st, int32_t phase);
void ortho_phase(Druso& st);

}  // namespace halvorin::druso
