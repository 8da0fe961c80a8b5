/*
 * Builds the fixed-column summary lines and their heading. Each LISTER variant either writes the
 * heading and returns, or brings its merit and pedigree into the form its layout takes and hands
 * all fields to write_line. That routine looks up the layout's row in the form table, trims the
 * title, stamps the date and time, formats one record and appends the description if asked. The
 * caller's title is shared state: trimming pads it in place and may replace it, so later lines see
 * the changed text.
 */
#include "lib/summary/lister.h"

#include <algorithm>

#include "lib/runtime/clock.h"
#include "lib/summary/stamps.h"

namespace halvorin {

namespace {

constexpr std::string_view kHeading =
    "I20  Merit    Volume   V/V1 BL IndexProg    Date     Time    Pedig     a        b        c     alpha"
    "    beta   gamma     Q(A)      Q(B)      Q(C)      Q(D)      Q(E)      Q(F)  ";
constexpr std::string_view kDescriptionTail = "   Description (up to 80-chars, from Run-Title line)";
constexpr std::string_view kNoTitle = "(No title supplied) ";

}  // namespace

const Layout& summary_layout(SummaryLayout which) { return summary_form(which).layout; }

// Rows are picked by the enum's value, so their order must follow SummaryLayout. In each row the
// fixed length plus the gap is 178 (176 + 2 or 177 + 1), which starts the description in column
// 179. The table is built on the first call and lives to the end of the program, so references to
// it stay valid.
const SummaryForm& summary_form(SummaryLayout which) {
  static const SummaryForm forms[] = {
      {Layout("(I2,F7.1,F12.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,1X,A6,3F9.4,3F8.3,F9.3,5F10.3)"), "  ", 4, true, 176},
      {Layout("(I2,F8.2,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,I7,3F9.4,3F8.3,6F10.4)"), " ", 4, true, 177},
      {Layout("(I2,F8.2,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,1X,A6,3F9.4,3F8.3,6F10.4)"), " ", 3, false, 177},
      {Layout("(I2,I5,F14.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,1X,A6,3F9.4,3F8.3,6F10.4)"), " ", 4, true, 177},
      {Layout("(I2,F7.1,F11.2,F7.2,1X,A1,1X,A12,1X,A7,1X,A8,I7,3F9.4,3F8.3,F9.3,5F10.3)"), "  ", 4, true, 176},
      {Layout("(I2,A8,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,A7,3F9.4,3F8.3,6F10.4)"), " ", 4, true, 177},
  };
  return forms[static_cast<size_t>(which)];
}

namespace {

using Form = SummaryLayout;
const SummaryForm& form(Form f) { return summary_form(f); }

std::string padded(std::string_view text, size_t n) {
  std::string s(text.substr(0, std::min(text.size(), n)));
  s.resize(n, ' ');
  return s;
}

// One summary line in `layout`: the fields every layout shares, with the merit and the
// pedigree in the layout's own form; the description follows after `gap` when asked for.
// Date and time are those of the moment of writing unless the line copies them as text.
struct LineFields {
  int32_t I20;
  // A float in layouts A, B, C and E, an integer in D and text in T; its kind must suit the second
  // field of the layout.
  OutItem merit;
  float V;
  float VOLRATIO;
  char BL;
  std::string_view INDXPROG;
  // An integer for the I7 of layouts B and E, otherwise text already padded to the field's width.
  OutItem pedigree;
  CellSpan QCELL;
  CellSpan DCELL;
};

void write_line(Unit& unit, Form which, bool IDESC, const LineFields& f, std::string& DESCR,
                std::string_view date = {}, std::string_view time = {}) {
  const SummaryForm& sf = form(which);
  // Done even when IDESC is false, because the trim may also put the substitute title into the
  // caller's string.
  int32_t ND = trim_description(DESCR, sf.word, sf.substitute);
  std::string d, t;
  if (date.empty()) {
    // One reading serves both stamps, so a line written around midnight cannot pair the old date
    // with the new time. An empty date alone selects the clock; a time passed with it would be
    // ignored.
    ClockReading r = read_clock();
    d = date_stamp(r);
    t = time_stamp(r);
  } else {
    d = padded(date, 7);
    t = padded(time, 8);
  }
  const std::string prog = padded(f.INDXPROG, 12);
  // The order here is the order of the layout's 21 fields: the cell comes before the powder
  // constants, although LineFields holds them the other way round.
  const OutItem items[] = {f.I20,      f.merit,    f.V,        f.VOLRATIO, f.BL,       prog,       d,
                           t,          f.pedigree, f.DCELL[0], f.DCELL[1], f.DCELL[2], f.DCELL[3], f.DCELL[4],
                           f.DCELL[5], f.QCELL[0], f.QCELL[1], f.QCELL[2], f.QCELL[3], f.QCELL[4], f.QCELL[5]};
  std::string rec = sf.layout.write(items).front();
  if (IDESC) {
    rec += sf.gap;
    // With ND = 3 and 4-character words this adds 12 characters. ND = 0, possible in layout C,
    // adds nothing after the gap.
    rec += DESCR.substr(0, static_cast<size_t>(ND * sf.word));
  }
  unit.put(rec);
}

}  // namespace

std::string summary_heading(bool with_description) {
  if (!with_description) return std::string(kHeading);
  // Cutting the heading at 175 drops its last two blanks; the tail's own three blanks then put
  // "Description" at column 179, above the text it names.
  return std::string(kHeading.substr(0, 175)) + std::string(kDescriptionTail);
}

// Counts words from the end: "ABCDE" with 4-character words is padded to 80, words 20 down to 3
// are blank, and ND is 2. Blank words inside the title are kept, and text past the twentieth word
// is neither examined nor removed.
int32_t trim_description(std::string& DESCR, int word, bool substitute) {
  size_t len = static_cast<size_t>(20 * word);
  // The views below read straight from DESCR's buffer, so it must hold all 20 words first.
  if (DESCR.size() < len) DESCR.resize(len, ' ');
  int32_t ND = 20;
  // Stops at zero words: never looks at a word before the first.
  while (ND > 0) {
    std::string_view w(DESCR.data() + static_cast<size_t>((ND - 1) * word), static_cast<size_t>(word));
    if (w.find_first_not_of(' ') != std::string_view::npos) break;
    --ND;
  }
  if (ND == 0 && substitute) {
    // Overwrites 20 blanks with 20 characters, so the length stays the same. ND becomes 20 / 4 =
    // 5, and a later call finds the same 5 by scanning.
    DESCR.replace(0, kNoTitle.size(), kNoTitle);
    ND = static_cast<int32_t>(kNoTitle.size()) / word;
  }
  return ND;
}

void LISTER(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, float M20, float V, float VOLRATIO, char BL,
            std::string_view INDXPROG, std::string_view APEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR) {
  if (IHEAD) return ILCHAN.put(summary_heading(IDESC));
  // Padding to the full A6 width keeps a short pedigree at the left of its field, and a longer one
  // is cut.
  const std::string pedig = padded(APEDIG, 6);
  write_line(ILCHAN, Form::A, IDESC, {I20, M20, V, VOLRATIO, BL, INDXPROG, pedig, QCELL, DCELL},
             DESCR);
}

void LISTER_B(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, float M20, float V, float VOLRATIO, char BL,
              std::string_view INDXPROG, int32_t IPEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR) {
  if (IHEAD) return ILCHAN.put(summary_heading(IDESC));
  // IPEDIG goes in as a number: I7 covers the blank and the six characters that the text layouts
  // use, so the columns after it do not move.
  write_line(ILCHAN, Form::B, IDESC, {I20, M20, V, VOLRATIO, BL, INDXPROG, IPEDIG, QCELL, DCELL},
             DESCR);
}

void LISTER_C(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, float M20, float V, float VOLRATIO, char BL,
              std::string_view INDXPROG, std::string_view APEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR) {
  if (IHEAD) return ILCHAN.put(summary_heading(IDESC));
  const std::string pedig = padded(APEDIG, 6);
  write_line(ILCHAN, Form::C, IDESC, {I20, M20, V, VOLRATIO, BL, INDXPROG, pedig, QCELL, DCELL},
             DESCR);
}

void LISTER_D(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, int32_t M20, float V, float VOLRATIO, char BL,
              std::string_view INDXPROG, std::string_view APEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR) {
  if (IHEAD) return ILCHAN.put(summary_heading(IDESC));
  const std::string pedig = padded(APEDIG, 6);
  // M20 stays an integer for I5; the wider F14.3 after it makes up the columns, so V/V1 still ends
  // in 27.
  write_line(ILCHAN, Form::D, IDESC, {I20, M20, V, VOLRATIO, BL, INDXPROG, pedig, QCELL, DCELL},
             DESCR);
}

void LISTER_E(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, float M20, float V, float VOLRATIO, char BL,
              std::string_view INDXPROG, int32_t IPEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR) {
  if (IHEAD) return ILCHAN.put(summary_heading(IDESC));
  write_line(ILCHAN, Form::E, IDESC, {I20, M20, V, VOLRATIO, BL, INDXPROG, IPEDIG, QCELL, DCELL},
             DESCR);
}

void LISTER_T(Unit& ILCHAN, bool IHEAD, bool IDESC, int32_t I20, std::string_view MERIT, float V, float VOLRATIO,
              char BL, std::string_view INDXPROG, std::string_view DATE, std::string_view TIME,
              std::string_view PEDIG, CellSpan QCELL, CellSpan DCELL, std::string& DESCR) {
  if (IHEAD) return ILCHAN.put(summary_heading(IDESC));
  const std::string merit = padded(MERIT, 8);
  // Seven characters here, since this layout has A7 with no blank before it.
  const std::string pedig = padded(PEDIG, 7);
  // Padding turns an empty DATE into seven blanks, which write_line does not see as empty, so
  // blanks are copied instead of the clock being read. The padded temporaries live until the call
  // returns, which keeps the views passed to it valid.
  write_line(ILCHAN, Form::T, IDESC, {I20, merit, V, VOLRATIO, BL, INDXPROG, pedig, QCELL, DCELL},
             DESCR, padded(DATE, 7), padded(TIME, 8));
}

}  // namespace halvorin
