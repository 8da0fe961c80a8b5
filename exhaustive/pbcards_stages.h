// The stages of the dataset read that live in files of their own (the scratch copy of the
// deck pass, the line cards, the checks of the line table, the listing and the parameter
// echo), for the data-card files; the rest of PEMB goes through pbcards.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "exhaustive/state.h"
#include "lib/runtime/format.h"

namespace halvorin::pemb {

// The name under which the scratch copy of the deck is read and reported.
inline constexpr std::string_view kScratchName = "PEMB.$$$";

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every data error is counted; the search does not start when any was.
inline void data_error(PembState& st) { ++st.deck.NERR; }

// The scratch copy of the deck, read from its first card: the deck read again and cleaned
// as the deck pass cleaned it, or the copy in memory when the deck cannot be read again.
std::unique_ptr<halvorin::RecordSource> open_scratch_copy(PembState& st);

// Reads the line cards after the parameter card into the line table; returns the number
// of lines read.
int32_t read_lines(PembState& st, halvorin::RecordSource& src);

// Sorts the lines by Q and drops zero, duplicate and deviation-less lines.
void sort_and_check(PembState& st);

// The list of experimental lines under the title, and the title on PEMB.LGH.
void list_lines(PembState& st);
// The parameter echo, with the molecular values under code V.
void echo_parameters(PembState& st);
// QLIM and the largest reasonable cell volume it stands for.
void reasonable_volume(PembState& st);

}  // namespace halvorin::pemb
