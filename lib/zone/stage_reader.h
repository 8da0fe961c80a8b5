// The deck reader of the refinement and evaluation stage that a search program runs on a
// deck it has written itself: the zone-family reader's steps (title and its END test, the
// parameter card, the lines and their conversion to Q, the windows and the equality limit,
// the trial lattices) over a program's texts, routing and the few pieces in which the
// programs differ (their title page, the report of a skipped problem, the tolerance lines).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "lib/runtime/format.h"
#include "lib/zone/deck.h"
#include "lib/zone/state.h"

namespace halvorin::zone {

// The parameter card of the stage's deck, (3A1,1X,3I2,2F5.2,F10.5,4I2,2I1,I4,3I2,3F10.5).
struct StageCard {
  char MAN = ' ', INSTR = ' ', INTENS = ' ';
  std::array<int32_t, 4> NSYST{};  // system selection, 1..3
  float TOL2 = 3.0f, TOL3 = 4.5f, WAVEL = 1.5405f;
  int32_t LINCO = 0, K = 0, NQ1 = 3, NQ2 = 6, NZ1 = 6, NZ2 = 6, NR = 0, INP = 0, LST = 0, J = 0;
  float WMOL = 0.0f, DOBS = 0.0f, TOLG = 6.0f;
};

// A routine of the program's that the stage calls. It has no empty state: a set-up that
// leaves one out does not compile, where an empty routine would stop the run only when the
// stage first called it.
template <class Signature>
class StagePiece;

template <class R, class... Args>
class StagePiece<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, StagePiece> && std::is_invocable_r_v<R, F&, Args...>)
  StagePiece(F routine) : routine_(std::move(routine)) {}  // implicit: a set-up names a lambda
  R operator()(Args... args) const { return routine_(std::forward<Args>(args)...); }

 private:
  std::function<R(Args...)> routine_;
};

// A record that a program may not write: its layout, or nullptr when the program writes no
// such record. There is no default, so a set-up says which.
class OptionalRecord {
 public:
  constexpr OptionalRecord(const Layout* layout) : layout_(layout) {}  // implicit: &kLayout or nullptr
  constexpr explicit operator bool() const { return layout_ != nullptr; }
  constexpr const Layout& operator*() const { return *layout_; }

 private:
  const Layout* layout_;
};

// Where a program says how many lines are used: beside the conversion of its kind of input
// (before the drop of unusable lines), or before the Q list (after it).
enum class LinesUsedAt { conversion, q_list };

// The reader's records in a program's wording, each named where a program fills it in.
struct StageReaderTexts {
  const Layout& end;           // the end of the stage (listing)
  const Layout& no_solutions;  // a parameter card without lattices, before `end` (listing)
  const Layout& line_card;     // line values without intensity codes
  const Layout& line_card_intens;
  const Layout& lattice_card;
  const Layout& input_count;   // NINPUT
  const Layout& input_values;  // value and code of every line read
  OptionalRecord too_many;     // more line values than are kept
  const Layout& duplicate;     // a value that appears twice
  const Layout& input_kind;    // before the kind of input
  const Layout& two_thetas;
  const Layout& q_values;
  const Layout& d_values;
  const Layout& wavelength;
  const Layout& lines_used;  // NOBS
  const Layout& leads_to;    // before the Q list
  const Layout& q_list;      // Q and code of every line used
  LinesUsedAt lines_used_at;
  OptionalRecord limits_head;  // the Q table with its windows under test output
  OptionalRecord limits;
  const Layout& close_lines;  // two Q-values closer than twice the equality limit
  const Layout& minimum_output;
  const Layout& intermediate_output;
  const Layout& test_output;
  const Layout& lower_limit;      // ABCMIN
  const Layout& lattices_follow;  // before the lattice cards (own listing)
  const Layout& to_be_refined;    // heading of the lattice echo (listing)
  const Layout& exceeds;          // more lattice cards than table rows (listing)
  const Layout& echo;             // a lattice card (listing)
  int32_t echo_values;            // values of the card that the echo shows
  const Layout& finished;         // the number of lattices processed (listing)
  const Layout& extra_chance;     // a system selected for an extra chance
  const Layout& weight;
  const Layout& density;
};

// One program's stage reader: its state, deck and card, texts, units, constants and pieces.
struct StageReader {
  EngineState& st;
  Deck& deck;
  StageCard& card;
  const StageReaderTexts& texts;
  int32_t listing;     // the listing's unit
  int32_t own;         // the unit of the reader's own listing
  int32_t min_lines;   // useful lines a problem needs
  float tolg_blank;    // TOLG of a blank field
  bool tolg_tenth_blank;  // a TOLG of exactly 0.1 counts as blank too
  float e0_override;   // replaces the equality limit's E0 when above 0
  StagePiece<void()> title_page;              // the title page and warning box (own listing)
  StagePiece<void(int32_t nobs)> skipped;     // a problem with too few useful lines (the stage adds the console line)
  StagePiece<void()> tolerances;              // the lines after the lower limit
};

// Reads the next problem of the deck: the number of lattices stored, or -1 when the stage
// is to end (the END title or the end of the deck, or a parameter card without lattices).
// A problem with too few useful lines is passed over, its lattice cards with it.
int32_t read_stage_problem(const StageReader& r);

}  // namespace halvorin::zone
