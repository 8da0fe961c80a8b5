// The driver of the refinement and evaluation stage that a search program runs on a deck
// it has written itself: per problem, the trial lattices to standard form, duplicates
// discarded, every lattice refined and scored, the ranked table with the run log's and the
// summary file's lines, the best lattices in detail, the most probable solutions with their
// direct constants, the symmetry hints and the closing texts. The steps live here; a program
// passes its texts, units, limits, the rules its description makes its own, and its
// routines (reader, NORM3, REFPAR, UNTCEL, SYMCHK) as pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/runtime/format.h"
#include "lib/zone/stage_reader.h"
#include "lib/zone/state.h"

namespace halvorin::zone {

// The stage's records in a program's wording, each named where a program fills it in.
struct StageRunTexts {
  const Layout& reduced_head;    // before the lattices in standard form (intermediate output)
  OptionalRecord found_console;  // the number of lattices kept, on the console
  const Layout& discard;        // a duplicate dropped: its pedigree and the one it repeats
  const Layout& discard_console;
  const Layout& refined_head;   // the table of refined lattices
  const Layout& refined_row;    // Q(A)..Q(F), I20, merit, letter, pedigree, volume
  const Layout& notes;          // below the table
  const Layout& best_shown;     // the number of lattices shown in detail
  const Layout& printed;        // a system whose lattices the selection prints
  const Layout& not_printed;
  const Layout& probable_row;   // m, Q(A)..Q(F), I20, merit, pedigree, letter
  const Layout& probable_row_console;
  const Layout& direct_head;
  const Layout& direct_head_console;
  OptionalRecord no_further;    // fewer qualifying lattices than are shown (with I20MIN, FOMMIN)
  OptionalRecord no_further_console;
};

// The units of the stage; a short listing below 0 is none.
struct StageUnits {
  int32_t listing;
  int32_t short_listing;
  int32_t log;
  int32_t sum;
};

inline constexpr int32_t kStageInDetail = 10;    // lattices refined again and printed in detail
inline constexpr int32_t kStageConsoleRows = 5;  // most probable solutions on the console

// One program's stage: state, card, texts, units, limits, rules and pieces.
struct StageRun {
  EngineState& st;
  const StageCard& card;
  const StageRunTexts& texts;
  StageUnits units;
  int32_t i20min;  // lines indexed that a qualifying lattice needs
  float fommin;    // and its merit
  std::string indxprog;
  char untyped_letter;  // the letter of a lattice without a type (a refinement that failed)
  // After the detail pass all rows are ranked again (false: only the rows shown in detail).
  bool rerank_all;
  // The most probable solutions are the qualifying rows (row 1 always), with the
  // no-further-solutions lines; false: the rows shown in detail, whatever they score.
  bool qualified_most_probable;
  // Symmetry hints for every row (false: for the most probable solutions only).
  bool hints_for_all_rows;
  StagePiece<int32_t()> read;  // the deck reader: lattices stored, or -1 at the end
  StagePiece<void()> norm3;    // NORM3 on the work lattice
  // A lattice in standard form, numbered n (intermediate output).
  StagePiece<void(int32_t n, const LatticeRow& row)> reduced_row;
  // The refinement cycles of every held row among rows 1..rows, the refined ones moved up
  // and the rest cleared; the number refined (refine_rows_in_turn does it serially).
  StagePiece<int32_t(int32_t rows)> refine;
  StagePiece<void(int32_t N)> print_pass;  // REFPAR's print pass of the work lattice as solution N
  // UNTCEL of the work lattice as row I: its volume (print-out with IPRINT 1).
  StagePiece<float(int32_t IPRINT, int32_t I)> untcel;
  StagePiece<void(float V)> symchk;           // SYMCHK of the work lattice
  StagePiece<void(int32_t ngood)> count_line;  // the run log's count of qualifying lattices
  StagePiece<void()> probable_heads;          // headings of the most probable solutions
  StagePiece<void()> closing;                 // the closing texts
};

// The stage on every problem of the deck until the reader reports its end.
void run_stage(const StageRun& r);

// The five refinement cycles (ICYCLE 1..5, `cycle` each) of the held row `from` in the
// work area of `st` (I20 cleared, the deck number as pedigree); the refined row.
LatticeRow refine_held_row(EngineState& st, const LatticeRow& from, const std::function<void()>& cycle);

// The refinement step serially: each held row among rows 1..rows (I20 column at least
// 1.0) refined in turn as lattice N = 1, 2, ... (`cycle(N)` per cycle) and moved up; the
// rest of the rows cleared. The work area keeps the last row refined. Returns the rows refined.
int32_t refine_rows_in_turn(EngineState& st, int32_t rows, const std::function<void(int32_t N)>& cycle);

}  // namespace halvorin::zone
