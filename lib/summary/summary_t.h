// Summary lines read in the text form T: merit, date, time and pedigree as text, the cell
// and the powder constants as numbers, the description as 80 characters.
//
//   (I2,A8,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,A7,3F9.4,3F8.3,6F10.4,1X,20A4)
//
// Lines of every writer share the columns up to the angles.  The powder constants stand in
// two ways: six F10.4 fields ending in 177 (layouts B, C, D and T) or F9.3 and five F10.3
// ending in 176 (layouts A and E), with the decimal points in the same columns.  Column 177
// tells them apart (a digit of Q(F), or the blank before the description), so each constant
// is read from the field it was written in and a value that fills its whole field is read
// back intact.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/runtime/format.h"

namespace halvorin {

struct SummaryLineT {
  int32_t I20 = 0;
  std::string MERIT = std::string(8, ' ');
  float V = 0.0f;
  float VOLRATIO = 0.0f;
  char BL = ' ';
  std::string INDXPROG = std::string(12, ' ');
  std::string DATE = std::string(7, ' ');
  std::string TIME = std::string(8, ' ');
  std::string PEDIG = std::string(7, ' ');
  std::array<float, 6> DCELL{};
  std::array<float, 6> QCELL{};
  std::string DESCR = std::string(80, ' ');
};

// Reads one record; a record that does not fit (a heading record, text in a number field)
// gives an error result naming `file` and `record_number`, its detail the field that does
// not read: `I20 (columns 1-2) reads "I2"`.  Short records read as if padded with blanks.
ReadResult read_summary_t(std::string_view record, SummaryLineT& line, std::string_view file = "",
                          int32_t record_number = 0);

}  // namespace halvorin
