// The data cards of PEMB: the listing and cleaning of the deck (pbdeck.cpp), the dataset
// read back from the scratch copy (pbcards.cpp), the conversion of the observed lines
// (pblines.cpp), their sorting and checking (pbcheck.cpp), the list of experimental lines
// and the parameter echo (pbecho.cpp) and the upper index limits of the basic lines
// (pblimits.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "exhaustive/state.h"

namespace halvorin::pemb {

// What the dataset read left for the driver.
enum class DataOutcome {
  empty,  // the deck held no header card
  read,   // a dataset was read; data errors, if any, are counted in deck.NERR
};

// Lists every card of the input deck, cleans it and copies it to the scratch file (and
// keeps the copy in memory only when the deck cannot be read again).
void list_deck(PembState& st);
// The cleaning of one card: the rotation of a leading sequence number and, for the
// parameter card (n = 2) and the line cards (n >= 3), the letter and index-field repairs.
void clean_card(std::array<char, kCardWidth + 1>& CARD, int32_t n);
// Parses PCARD into PVAL; reports every illegal character and counts it as a data error.
void parse_parameter_card(PembState& st);
// Reads the first dataset back, card by card as the scratch copy holds it (from the deck
// read again and cleaned the same way, or from the copy in memory), and checks, lists and
// echoes it.
DataOutcome read_dataset(PembState& st);
// LIMH(1..20) and NBAS from the sorted lines, with their listing.
void upper_limits(PembState& st);

// ARR(N) when N is not 0, else DEF (the previous line's value, or the card's for line 1).
float PICKVAL(int32_t N, std::span<const float> ARR, int32_t DIM, float DEF);
int32_t PICKINT(int32_t N, std::span<const int32_t> ARR, int32_t DIM, int32_t DEF);
int32_t IAND32(int32_t I, int32_t J);

// INT(value + 0.5) for the parameter values, held to the 32-bit range.
int32_t round_to_int(float value);

}  // namespace halvorin::pemb
