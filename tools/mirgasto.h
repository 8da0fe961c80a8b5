// MIRGASTO: simulated pattern of a primitive cubic cell with the 2-theta shift of a
// specimen displacement, for testing the indexing programs.  Asks four values on the
// console, writes MIRGASTO.OUT (dialogue and table) and MIRGA2TH.LST (displaced 2-theta).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "lib/runtime/console.h"

namespace halvorin::mirgasto {

inline constexpr int32_t kMaxLines = 500;

// The number a text starts with (sign, digits, point, exponent), 0 when it starts with none.
double text_value(std::string_view text);
// A number as the console prints it plainly: sign position, up to 7 significant digits,
// exponent form below 0.01 and from 10^7 on.
std::string plain_number(double x);
// A value in a picture of `digits` places before the point and `decimals` after; a value
// too wide is written as "%" and all its digits.
std::string picture(double value, int digits, int decimals);
// The next integer above n that is a sum of three squares (not of the form 4^a(8b+7)).
int32_t next_three_square_sum(int32_t n);

void MIRGMAIN(Console& console);

int run_mirgasto(std::istream& in, std::ostream& out);

}  // namespace halvorin::mirgasto
