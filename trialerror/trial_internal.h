// What the trial phases share inside the trial driver.  Not for use outside the trials.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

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
// Puts an entry into the orthogonal-size candidate table ranked by K, then by entry[key] (the
// larger first; an equal entry goes after those already there); the last falls out when full.
void insert_ranked(CandBlock& c, int32_t K, size_t key, const std::array<float, 7>& entry);

// ---- shared by the monoclinic and triclinic trials ----
int32_t IDET3(int32_t a11, int32_t a12, int32_t a13, int32_t a21, int32_t a22, int32_t a23,
              int32_t a31, int32_t a32, int32_t a33);
// Expansion along the first column.
float RDET3(const std::array<std::array<float, 3>, 3>& a);
// First line from `first` to `last` that the zone X h^2 + Y k^2 + U h k does not index, or 0.
int32_t ZONELINES(const Druso& st, float X, float Y, float U, int32_t first, int32_t last);
// (h,k,l) with 0 <= l <= lmax, |k| <= kmax, |h| <= hmax and h^2+k^2+l^2 <= bound; h fastest
// as 0, 1, -1, ...; mode 0 starts at (0,0,1), otherwise at (1,0,0).
int32_t NEXTSGN(int32_t hmax, int32_t kmax, int32_t lmax, int32_t bound, int32_t mode, int32_t& h,
                int32_t& k, int32_t& l);

// ---- monoclinic ----
// Widest index that the form a m^2 + b m n + c n^2 (b >= 0) allows for m over every n with
// the form at most the ceiling: m^2 (4ac - b^2) <= 4c ceiling, in exact integers; for b = 0
// the bound of a m^2 <= ceiling.  At most kMaxFormIndex; -1 when the form is not positive
// definite (or a coefficient or the ceiling is not positive).
// A cell that passes the edge limit keeps its indices far below this cap; it only bounds the
// work for a nearly flat form.
inline constexpr int32_t kMaxFormIndex = 200;
int32_t form_index_bound(int32_t a, int32_t b, int32_t c, int32_t ceiling);
// The test lines that the monoclinic cell indexes; FASTIDX4 counts them.
std::array<bool, kMaxTest> fast_marks4(const Druso& st, float X, float Y, float Z, float U);
int32_t FASTIDX4(const Druso& st, float X, float Y, float Z, float U);
void KEEPMONO(Druso& st, int32_t K, float X, float Y, float Z, float U);
bool MONOCHK(const Druso& st, float X, float Y, float Z, float U);
bool HKLOK(int32_t h1, int32_t k1, int32_t l1, int32_t h2, int32_t k2, int32_t l2);
bool ZONELIST(MonoBlock& mb, float& X, float& Z, float U);
// The line pairs (j1, j2) that the (020) search tries for the zone (X, Y) with line k taken
// as (m30): j1 the first line the zone does not index, j2 up to three times the next one.
std::vector<std::pair<int32_t, int32_t>> line_pairs_020(const Druso& st, float X, float Y, int32_t k, int32_t use);
// The dominant-zone test.
void MONZONE(Druso& st);

// ---- triclinic ----
// Number of indexed test lines of the parameters in the order Phh Pkk Pll Phk Phl Pkl.
int32_t FASTIDX6(const Druso& st, const std::array<float, 6>& p);
void KEEPTRIC(Druso& st, float V, const std::array<float, 6>& p, int32_t nind);
bool KEEPZONE(TricBlock& tb, float Za, float Zb, float Zf);

// The phases of the orthogonal systems.
void cubic_phase(Druso& st);
void tetra_hexa_phase(Druso& st, int32_t phase);
void ortho_phase(Druso& st);

}  // namespace halvorin::druso
