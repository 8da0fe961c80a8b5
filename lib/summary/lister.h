// The summary line: one fixed-column record per accepted solution, and its heading.
//
// Every writer in the suite uses the same heading and one of these line layouts:
//   A  LISTER    (I2,F7.1,F12.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,1X,A6,3F9.4,3F8.3,F9.3,5F10.3[,2X,20A4])
//   B  LISTER_B  (I2,F8.2,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,I7,3F9.4,3F8.3,6F10.4[,1X,20A4])
//   C  LISTER_C  (I2,F8.2,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,1X,A6,3F9.4,3F8.3,6F10.4[,1X,20A3])
//   D  LISTER_D  (I2,I5,F14.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,1X,A6,3F9.4,3F8.3,6F10.4[,1X,20A4])
//   E  LISTER_E  (I2,F7.1,F11.2,F7.2,1X,A1,1X,A12,1X,A7,1X,A8,I7,3F9.4,3F8.3,F9.3,5F10.3[,2X,20A4])
//   T  LISTER_T  (I2,A8,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,A7,3F9.4,3F8.3,6F10.4[,1X,20A4])
// Readers rely on: I20 in 1-2, V/V1 ending in 27, Bravais letter 29, IndexProg 31-42, date
// 44-50, time 52-59, pedigree ending in 66, a b c 67-93, angles 94-117, powder constants
// from 118, description from 179.
//
// The description is the run title as 20 words of 4 characters (layout C: 3).  Trailing
// blank words are not written.  An all-blank title (all layouts but C) is replaced by
// "(No title supplied) " in the caller's title itself, so the caller's title reads
// "(No title supplied)" afterwards; this happens on every line, with or without description.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"

namespace halvorin {

// The powder constants or the direct cell of a summary line, six floats seen in place.
using CellSpan = std::span<const float, 6>;

// The line layouts, and what each line's description part looks like: the blanks before it,
// its word length, whether an all-blank title is replaced, and the length of the line
// without description.  Writers and readers take the layouts from here.
enum class SummaryLayout { A, B, C, D, E, T };
struct SummaryForm {
  Layout layout;
  std::string_view gap;
  int word;
  bool substitute;
  size_t fixed_length;
};
const SummaryForm& summary_form(SummaryLayout which);
const Layout& summary_layout(SummaryLayout which);

// The summary heading: 177 characters, or 227 with the description tail.
std::string summary_heading(bool with_description);

// Layout A, the home layout.
void LISTER(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, float M20, float V, float VOLRATIO, char BL,
            std::string_view INDXPROG, std::string_view APEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR);
// Layout B, the zone-indexing family: the pedigree is a number.
void LISTER_B(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, float M20, float V, float VOLRATIO, char BL,
              std::string_view INDXPROG, int32_t IPEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR);
// Layout C, the exhaustive search: description in 20 groups of 3 characters, no substitute title.
void LISTER_C(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, float M20, float V, float VOLRATIO, char BL,
              std::string_view INDXPROG, std::string_view APEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR);
// Layout D, the trial-and-error post-processor: the merit is an integer.
void LISTER_D(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, int32_t M20, float V, float VOLRATIO, char BL,
              std::string_view INDXPROG, std::string_view APEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR);
// Layout E, the zone-indexing v12 post-processor: the pedigree is a number.
void LISTER_E(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, float M20, float V, float VOLRATIO, char BL,
              std::string_view INDXPROG, int32_t IPEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR);
// Layout T, the text form: merit, date, time and pedigree are copied as text (8, 7, 8, 7).
void LISTER_T(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, std::string_view MERIT, float V, float VOLRATIO,
              char BL, std::string_view INDXPROG, std::string_view DATE, std::string_view TIME,
              std::string_view PEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR);

// The description words 1..ND that a line carries (ND found by the trim, after the
// all-blank replacement when `substitute` is set); the caller's title may change.
int32_t trim_description(std::string& DESCR, int word, bool substitute);

}  // namespace halvorin
