// The exhaustive search of PEMB: the crystal-system searches and their index tables, the
// index-assignment manager, the trial-cell test, the solution output, and the suspension of
// a run into the restart file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exhaustive/state.h"

namespace halvorin::pemb {

// ---------------------------------------------------------------- systems (pbsystems.cpp)

// The centring mask of an index triple: bit 0 A (k+l even), 1 B (h+l even), 2 C (h+k even),
// 3 I (h+k+l even), 4 F (A, B and C), 5 P (always), ANDed with MASK.
int32_t CENTEST(int32_t H, int32_t K, int32_t L, int32_t MASK);

void SRCUBIC(PembState& st);
void SRTETRA(PembState& st);
void SRHEXA(PembState& st);
void SRORTHO(PembState& st);
void SRMONO(PembState& st);
void SRTRIC(PembState& st);

// The index table of the system ISYS (1 cubic .. 6 triclinic) and the system's constants,
// without running the manager.
void prepare_system(PembState& st, int32_t isys);
// Number of terms an entry of the system's table stores.
int32_t stored_terms(int32_t isys);
// The levels of the manager in system ISYS for the dataset read (NMAX).
int32_t system_levels(const PembState& st, int32_t isys);
// The arrangements of the given indices system ISYS searches (1 without given indices).
int32_t system_passes(const PembState& st, int32_t isys);
// The terms of the table entry an index triple would have in system ISYS.
std::array<int32_t, 7> entry_terms(int32_t isys, int32_t h, int32_t k, int32_t l);

// ---------------------------------------------------------------- manager (manage.cpp)

void MANAGE(PembState& st);
// Records the arrangement of the given indices now set as searched, as MANAGE does, without
// searching it (the arrangements a resumed system had finished).
void record_pass(PembState& st);
// The line the entry of level N takes next after its trial on line LP(N): the following
// line while LP(N) may be extraneous, else 0 (the level goes on to its next entry).
int32_t next_line_of_entry(const PembState& st, int32_t N);
// Constant j of the system is a cross term (may be negative).
bool cross_term(const PembState& st, int32_t j);
// 1/V**2 of the constants c(1..NPAR) of the system.
float volume_term(const PembState& st, const halvorin::OneBased<float, 6>& c);

// ---------------------------------------------------------------- trial test (contrl.cpp)

void CONTRL(PembState& st, int32_t& IRES);
void RECDIR(PembState& st);
// The direct cell RECDIR left is one: finite, positive edges and volume and finite angles.
bool cell_sound(const Params& P);
// The indices h, k, l of table entry M into pair slot I.
void TRIALPAR(PembState& st, int32_t I, int32_t M);
// The indices of table entry M.
std::array<int32_t, 3> entry_indices(const PembState& st, int32_t M);

// ---------------------------------------------------------------- solution output (editio.cpp)

void EDITIO(PembState& st, int32_t& LT);
int32_t CALCCNT(const std::array<float, 6>& QQ, const std::array<float, 6>& DD, float QMAX, int32_t LT);
float PARITYR(int32_t N);
int32_t ISIGNF(int32_t N);

// ---------------------------------------------------------------- restart (pbsearch.cpp)

// Suspends the run into the restart file when the processor time has reached the limit;
// returns otherwise.  After a finished trial the search position that follows it is saved,
// so a resumed run neither repeats a trial whose solution it carries over nor skips one.
void SUSPND(PembState& st, bool after_trial = false);

// The restart records of the current search state (AFTER_TRIAL: the trial at the deepest
// level has been made).
std::vector<std::string> restart_records(const PembState& st, bool after_trial = false);

// Reads the restart records against a dry reading of the deck (nothing written), so that a
// damaged restart file stops the run before any output is touched; returns when the file
// is sound, does not fit, or the deck never reaches the search.
void check_restart(const std::vector<std::string>& records, halvorin::RecordSource& deck,
                   const std::function<void()>& rewind_deck);

// What reading a restart file gave.
enum class RestartOutcome { none, resumed, unfit };
RestartOutcome read_restart(PembState& st, const std::vector<std::string>& records);

}  // namespace halvorin::pemb
