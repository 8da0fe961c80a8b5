// The problem reader's stages, shared by the zone-family readers: each program's READER
// recombines them with its own parameter card, texts and routing. Stages in reading
// order: the title card, the line cards, the choice of the lines kept, the kind of input
// with the sort and duplicate check, the conversion to Q, the tolerance windows and the
// equality limit, and the line pairs of the zone search.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"
#include "lib/zone/deck.h"
#include "lib/zone/state.h"

namespace halvorin::zone {

// ---------------------------------------------------------------- title
// True when a title card ends the run: the word END in columns 1-3 or 2-4, standing alone.
bool is_end_title(const std::string& title);
// The title as 80 characters (cut or padded with blanks).
std::string title_of(const std::string& card);

// ---------------------------------------------------------------- line cards
// Clears the line data of a problem (the counters NPROB and NCARD stay).
void clear_lines(LineData& ln);

// Keeps one input value with its intensity code (up to 200 values; `overflow` counts the
// rest); values below 0.1 are skipped lines.
void keep_value(LineData& ln, float v, const std::string& code, int32_t& overflow);

// Reads line cards until a card whose eight values sum to less than 0.1 in magnitude:
// `next_card` gives each card (it stops the run at the end of the deck), `read` reads it
// with the layout (stopping on a bad field). With `intens` the cards hold eight pairs of
// value and 3-character code.
void read_line_cards(LineData& ln, const std::function<std::string()>& next_card,
                     const std::function<void(const halvorin::Layout&, const std::string&,
                                              std::initializer_list<halvorin::InItem>)>& read,
                     const halvorin::Layout& values, const halvorin::Layout& with_codes, bool intens,
                     int32_t& overflow);

// ---------------------------------------------------------------- line file
// The file a problem's lines come from when they are not on cards: named by the next
// argument or asked for on the console, refused ("Error while trying to open <name>") when
// it is one of the run's own files, opened read-only or the run stops.
struct LineFile {
  std::unique_ptr<halvorin::InputFile> file;
  std::string name;
};
LineFile open_line_file(halvorin::Arguments& args, halvorin::Console& console,
                        const std::vector<std::string>& own_files);

// Reads a problem's lines from a line file: a count (I10), then the values four to a
// record (4(F10.5,10X)), each kept as a line without intensity code.
void read_line_file(halvorin::InputFile& in, LineData& ln, int32_t& overflow);

// NOBS = min(NINPUT, 40): the first 40 values in input order become the lines.
void select_lines(LineData& ln);

// ---------------------------------------------------------------- kind of input
// True when the first six values do not decrease (2-theta or Q input); otherwise they are
// d values.
bool ascending_input(const LineData& ln);

// Sorts lines 1..NOBS (MODE 1 ascending, 0 descending) with their codes (insertion sort,
// equal values keep their order) and removes a value within 0.0001 of its neighbour,
// moving the last line into its place and sorting again; `duplicate` gets each value found
// twice.
void sort_and_remove_duplicates(LineData& ln, int32_t MODE, const std::function<void(float)>& duplicate);
// The same over any 1-based line table: values q[1..n] with their codes; `clear_vacated`
// zeroes the slot the last line leaves (a program whose table keeps it as it was passes
// false).
void sort_and_remove_duplicates(float* q, std::string* code, int32_t& n, int32_t MODE, bool clear_vacated,
                                const std::function<void(float)>& duplicate);

// True when the largest value is below 180 (2-theta input rather than Q values).
bool two_theta_input(const LineData& ln);

// Q = sin^2((2-theta + xcorr)/2) / (wavel/200)^2 for every line.
void set_q_from_two_theta(LineData& ln, float wavel, float xcorr);
// Q = 10000/d^2 for every line.
void set_q_from_d(LineData& ln);

// A zero correction can push a line to 2-theta 0 (Q = 0), where no tolerance or ratio is
// defined: such lines (and non-finite ones) are dropped. Sets N20 = min(20, NOBS).
void drop_unusable_lines(LineData& ln);

// ---------------------------------------------------------------- windows and equality
// QLOW, QHIGH = QOBS -/+ T with T = tolg up to Q = 1000 and 0.001*tolg*Q above.
void tolerance_windows(LineData& ln, float tolg);

// The equality limit: E0 = 0.0005*QOBS(20), at least 0.8 (`e0_override` above 0 replaces
// it); a running minimum from 4*E0 over the neighbour differences D, with close(i-1, D) for
// each new minimum below 2*E0. Returns the final minimum / 4.
float equality_limit(const LineData& ln, float e0_override, const std::function<void(int32_t, float)>& close);
// Its core over any 1-based table q[1..n]: the running minimum from `start` over the
// neighbour differences D, with close(i-1, D) for each new minimum below `close_below`.
float closest_spacing(const float* q, int32_t n, float start, float close_below,
                      const std::function<void(int32_t, float)>& close);

// ---------------------------------------------------------------- line pairs
// Pairs line i = 1..nq1 with j = i..nq2 unless line j is the second order of line i
// (|4*QOBS(i) - QOBS(j)| < 6): rows (QOBS(i), QOBS(j), 0, 0) of the combination table.
// Returns true when the table filled before every pair was stored.
bool build_line_pairs(const LineData& ln, CombinationTable& cb, int32_t nq1, int32_t nq2);
// The same pairs in the same order, handed to `store` (a program whose combination table has
// another size); the walk ends when `store` returns false. Returns false in that case.
bool for_each_line_pair(const LineData& ln, int32_t nq1, int32_t nq2,
                        const std::function<bool(float, float)>& store);

// The windows of the print pass: each line's window moved outwards by its distance from
// QOBS. Works on a copy; the problem's windows stay as they are.
LineData doubled_windows(const LineData& ln);

}  // namespace halvorin::zone
