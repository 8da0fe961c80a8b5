// Summary lines read back in the layout that wrote them (A, B, C, D, E or T), every field
// as the writer passed it: the merit as a real (A, B, C, E), an integer (D) or text (T), the
// pedigree as text (A, C, D: 6 characters; T: 7) or a number (B, E).
//
// To read the lines of a summary file gathered from several writers, use the text form T
// (lib/summary/summary_t.h), which reads the lines of every layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/runtime/format.h"
#include "lib/summary/lister.h"

namespace halvorin {

struct SummaryLine {
  int32_t I20 = 0;
  float M20 = 0.0f;          // layouts A, B, C, E
  int32_t M20_int = 0;       // layout D
  std::string MERIT;         // layout T: columns 3-10 as text
  float V = 0.0f;
  float VOLRATIO = 0.0f;
  char BL = ' ';
  std::string INDXPROG;      // 12 characters
  std::string DATE;          // 7
  std::string TIME;          // 8
  std::string APEDIG;        // layouts A, C, D: 6 characters; T: 7
  int32_t IPEDIG = 0;        // layouts B, E
  std::array<float, 6> DCELL{};
  std::array<float, 6> QCELL{};
  // The description, 20 words (80 characters; layout C: 60), blank-padded; all blank when the
  // line carries none.
  std::string DESCR;
};

// Reads one record written in `layout`.  A record that does not fit (a heading record, text
// in a number field) gives an error result naming `file` and `record_number`; a short record
// reads as if padded with blanks.
ReadResult read_summary_line(std::string_view record, SummaryLayout layout, SummaryLine& line,
                             std::string_view file = "", int32_t record_number = 0);

}  // namespace halvorin
