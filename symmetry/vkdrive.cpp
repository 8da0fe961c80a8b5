/*
 * Runs the analysis of one solution: takes the cell from st.sumrec, completes and checks it, hands
 * it to LPANAL and prints the result. The helpers only build lines of text, which VKDRIVE and
 * LPTITLE send to the screen or the listing. The working state in st.lpwork is wiped first, so
 * everything LPANAL needs must be set again between that reset and the call. A cell that forms no
 * lattice leaves through SolutionRefused, and the closing screen report is then not written.
 */
#include "symmetry/vkdrive.h"

#include <algorithm>
#include <vector>

#include "lib/runtime/format.h"
#include "lib/summary/stamps.h"
#include "symmetry/cellarith.h"
#include "symmetry/lpanal.h"
#include "symmetry/voskarn_io.h"

namespace halvorin::voskarn {

namespace {

// Text that is too long is cut at the right. An odd spare blank goes to the right as well: 27
// characters in a width of 68 get 20 blanks before and 21 after.
std::string centred(std::string_view text, size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  const size_t left = (width - text.size()) / 2;
  return std::string(left, ' ') + std::string(text) + std::string(width - left - text.size(), ' ');
}

// The screen banner written before every solution.
std::vector<std::string> screen_banner() {
  // 71 characters wide on the screen once the carriage control is taken off.
  auto boxed = [](std::string_view inside) { return " * " + centred(inside, 67) + " *"; };
  return {"",
          "",
          boxed(std::string(67, '=')),
          boxed("        M E T R I C A L   S Y M M E T R Y   P R O G R A M"),
          boxed("= = = = = = = = = = = = = = = = = = = = = = = = = = = = ="),
          boxed(std::string(67, '*')),
          " * ***** NOTICE *****  EXPERIMENTAL VERSION, MAY CONTAIN ERRORS ****** *",
          boxed(std::string(67, '*')),
          boxed("***** V O S K A R N *****"),
          boxed("= = = = = = ="),
          boxed(std::string(67, '=')),
          "",
          "",
          "    VOSKARN - EXP. VERSION: 20/10/89.  -   TYPE <MANUAL> FOR HELP"};
}

// The listing heading of one solution: where it comes from and the cell as read.
std::vector<std::string> solution_heading(const VoskarnState& st) {
  // Values come from the summary record and not from CELLIN, so a zero axis or angle appears here
  // as it was read.
  static const Layout kTitle("('Lattice-symmetry analysis for solution ',I4,' in Halvorin summary file for dataset ',A8)");
  static const Layout kDescr("(7X,20A4)");
  static const Layout kValues("(I3,A8,F11.3,F7.2,3X,A1,2X,A12,1X,A7,1X,A8,A7)");
  static const Layout kDirect("(12X,3F10.4,3F10.3)");
  static const Layout kPowder("(12X,6F10.3)");
  const SumRec& s = st.sumrec;
  std::vector<OutItem> words;
  // The description is cut into 20 pieces of 4 characters to match the 20A4 of the layout, 80
  // characters in all.
  const auto w = halvorin::words(s.DESCR, 20, 4);
  for (const auto& word : w) words.emplace_back(word);
  const Cell6& d = s.DCELL;
  const Cell6& q = s.QCELL;
  // The dataset name gets eight extra blanks before it is formatted, so a short name still fills
  // its field.
  return {"",
          "",
          "\f",
          kTitle.line({s.NSOL, format_A(st.DSET + std::string(8, ' '), 8)}),
          "",
          kDescr.write(words).front(),
          "",
          "I20   Merit     Volume   V/V1  BL  IndexProg     Run Date/Time   Pedigree",
          kValues.line({s.I20, s.MERITTXT, s.VOLIN, s.VOLRATIO, s.BL, s.INDXPROG, s.RUNDATE, s.RUNTIME, s.PEDIG}),
          "",
          "Direct cell:      a         b         c        alpha      beta     gamma",
          kDirect.line({d[0], d[1], d[2], d[3], d[4], d[5]}),
          "",
          "Powder cell:     Q(A)      Q(B)      Q(C)      Q(D)      Q(E)      Q(F)",
          kPowder.line({q[0], q[1], q[2], q[3], q[4], q[5]}),
          ""};
}

std::vector<std::string> critical_values(const LpWork& w) {
  static const Layout kAxes("(8X,'BETWEEN THE AXES  =>  ',F6.3,' DEGREE')");
  static const Layout kMetr("(8X,'PSEUDO/METRICAL   =>  ',F6.3,' DEGREE')");
  return {"",
          std::string(8, ' ') + "  THE CRITICAL VALUES USED ARE:",
          std::string(6, ' ') + std::string(39, '='),
          kAxes.line({w.CRIT}),
          kMetr.line({w.METR}),
          std::string(6, ' ') + std::string(39, '='),
          ""};
}

// Shows the state as VKDRIVE leaves it after the analysis: IDET has been set back to 1 by then,
// and CELLNO is 1, so the prompt names cell 2.
std::vector<std::string> screen_report(const VoskarnState& st) {
  static const Layout kNext("('  .....GIVE INPUT ITEMS FOR THE NEXT CELL....  (NUMBER: ',I2,')')");
  static const Layout kFlags("(16X,I2,5X,I2,6X,I2,6X,I2,8X,I2,6X,I2,5X,F4.1,4X,F4.3)");
  const LpWork& w = st.lpwork;
  std::vector<std::string> out = {"",
                                  "",
                                  kNext.line({w.CELLNO + 1}),
                                  "",
                                  "",
                                  "  ....FLAGS:  - SUB - SUPER - IDET - NOSCREEN - PRINT - MORE -  CRIT -  METR -  ",
                                  kFlags.line({w.SUBF, w.SUPERF, w.IDET, w.NOSCREEN, w.PRINTF, w.MOREF, w.CRIT, w.METR})};
  for (auto& r : cell_table_header()) out.push_back(std::move(r));
  out.push_back(cell_table_line("   INPUT CELL", w.input_letter, w.CELLIN));
  // After a successful classification CELLW holds the conventional cell that LPCLASS stored.
  out.push_back(cell_table_line("  OUTPUT CELL", w.conv_letter, w.CELLW));
  return out;
}

}  // namespace

// The numbers follow the order P I R F A B C that LPANAL expects. A blank or any letter not listed
// counts as primitive and gives 1.
int32_t lattice_number(char BL) {
  switch (BL) {
    case 'I':
      return 2;
    case 'R':
      return 3;
    case 'F':
      return 4;
    case 'A':
      return 5;
    case 'B':
      return 6;
    case 'C':
      return 7;
    default:
      return 1;
  }
}

void LPTITLE(VoskarnState& st, std::string_view VERSION, int32_t IUNIT) {
  // Two characters before and one after the 68 give 71, the same width as the blank and 70
  // asterisks of the border.
  auto boxed = [](std::string_view inside) { return " *" + centred(inside, 68) + "*"; };
  const std::string rule25(25, '=');
  static const Layout kStamp("(A7,6X,A8)");
  // A 1 in the first column is the Fortran carriage control for a new page.
  std::vector<std::string> out = {"1", "", "", "", "", "    " + st.lpwork.TITLE};
  const std::vector<std::string> box = {
      " " + std::string(70, '*'),
      boxed(""),
      boxed("----   V O S K A R N   ----"),
      boxed(" = = = = = = = "),
      boxed(""),
      boxed(rule25),
      boxed(kStamp.line({DATENOW(), TIMENOW()})),
      boxed(rule25),
      boxed(""),
      boxed("* * * * * * * *   V O S K A R N   * * * * * * * *"),
      boxed(""),
      boxed("PROGRAM TO DETERMINE THE METRICAL SYMMETRY OF A GIVEN LATTICE"),
      boxed(""),
      boxed("LATTICE-SYMMETRY PROGRAM OF THE ORIGINAL AUTHORS,"),
      boxed("ADAPTED TO THE HALVORIN SUITE AS VOSKARN v1.5 (30Apr02)"),
      boxed("FOR THE SUMMARY FILES OF THE KORV2RUN SYSTEM"),
      boxed(""),
      boxed("   LATTICE SYMMETRY DETERMINATION (VERSION" + std::string(VERSION) + ")"),
      boxed(""),
      " " + std::string(70, '*')};
  out.insert(out.end(), box.begin(), box.end());
  const std::vector<std::string> refs = {"",
                                         "",
                                         "",
                                         "",
                                         "",
                                         std::string(8, ' ') + "REFERENCES:",
                                         std::string(6, ' ') + std::string(60, '='),
                                         "        TWOFOLD AXES:   THE TWOFOLD-AXIS METHOD FOR A REDUCED CELL",
                                         "        CELL REDUCTION: THE KRIVY-GRUBER ALGORITHM FOR THE NIGGLI",
                                         "                        REDUCED CELL",
                                         "        SUB- AND SUPER-LATTICES: DERIVATIVE LATTICES OF INDEX 2, 3, 4",
                                         std::string(6, ' ') + std::string(60, '='),
                                         "",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "1",
                                         "",
                                         ""};
  out.insert(out.end(), refs.begin(), refs.end());
  const std::vector<std::string> method = {
      "",
      "",
      "",
      "    THE PROGRAM ANALYSES A TRANSLATION LATTICE, GIVEN AS A, B, C, ALPHA, BETA, GAMMA",
      "    AND A LATTICE TYPE (P, A, B, C, F, R, I, X), FOR ITS METRICAL SYMMETRY",
      "    (A = ANORTHIC, M = MONOCLINIC, O = ORTHORHOMBIC, T = TETRAGONAL,",
      "    R = RHOMBOHEDRAL, H = HEXAGONAL, C = CUBIC) AND ITS CENTRING.",
      "    THE CELL IS REDUCED BY THE KRIVY-GRUBER ALGORITHM AND THE SYMMETRY IS FOUND",
      "    BY THE TWOFOLD-AXIS METHOD: A ROW IS A POSSIBLE TWOFOLD AXIS WHEN ITS DIRECT",
      "    AND RECIPROCAL DIRECTIONS COINCIDE WITHIN THE CRITICAL ANGLE (AT MOST 5 DEGREES).",
      "    WHETHER A RESULT IS PSEUDO OR METRIC RESTS ON THE EXPERIMENTAL ERROR:",
      "    COINCIDENCES BELOW IT ARE MARKED METRICAL, THE OTHERS PSEUDO.",
      "    >> FOM INDICATES THE POOREST FIT. (IN DEGREES.) <<",
      ""};
  out.insert(out.end(), method.begin(), method.end());
  // Unit 7 is the listing; any other number goes to the screen.
  if (IUNIT == 7)
    to_listing(st, out);
  else
    to_screen(st, out);
}

void VKDRIVE(VoskarnState& st) {
  LpWork& w = st.lpwork;
  const SumRec& s = st.sumrec;

  // Every solution starts from the same settings: one analysis never depends on another.
  w = LpWork{};
  // Set before the cell checks below, because unit_cell_of takes this factor to handle the angles.
  w.DTOR = degrees_to_radians();
  // Both limits are in degrees: CRIT decides whether axes fit a system, METR whether the fit is
  // metrical or pseudo.
  w.CRIT = 2.5f;
  w.METR = 0.01f;
  w.CRITOUT = 1;
  // A cube of edge 10 with its volume of 1000; the constants are replaced below, the volume only
  // when the cell lies within the limits.
  w.CELLIN = {10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f, 1000.0f, 0.0f, 0.0f, 0.0f};
  w.LATNR = 1;
  w.CELLNO = 0;
  w.MATTAB = initial_matrix_table();
  // Entries count from 1; entry 0 is not copied.
  for (size_t k = 1; k <= 8; ++k) w.MATSAVE[k] = w.MATTAB[k];

  to_screen(st, screen_banner());
  // The title pages go to the listing once, with the first solution.
  if (s.NSOL == 1) LPTITLE(st, kVersion, 7);

  w.LATNR = lattice_number(s.BL);
  // Keeps the letter as read for the reports, even where lattice_number has fallen back to 1.
  w.input_letter = s.BL;
  to_screen(st, {" INPUT OF LATTICE PARAMETERS TO BE CHECKED FOR METRICAL SYMMETRY"});
  // Copies the six constants only, so the volume in element 6 keeps its preset for now.
  std::copy_n(s.DCELL.begin(), 6, w.CELLIN.begin());
  to_listing(st, solution_heading(st));

  Cell10& c = w.CELLIN;
  // A zero axis repeats the one before it, and the order matters: 5, 0, 0 becomes 5, 5, 5 and 5,
  // 7, 0 becomes 5, 7, 7. A zero first axis is not filled in and fails the limits below.
  if (c[1] == 0.0f) c[1] = c[0];
  if (c[2] == 0.0f) c[2] = c[1];
  // A zero angle stands for a right angle.
  for (size_t k = 3; k < 6; ++k)
    if (c[k] == 0.0f) c[k] = 90.0f;

  bool in_range = true;
  // A NaN fails these comparisons and so counts as outside the limits.
  for (size_t k = 0; k < 3; ++k) in_range = in_range && c[k] >= 0.01f && c[k] <= 150.0f;
  for (size_t k = 3; k < 6; ++k) in_range = in_range && c[k] <= 180.0f;
  if (in_range) {
    const cell::UnitCell input = unit_cell_of(c, w.DTOR);
    c[6] = CELLVOL(input);
    Mat3 G;
    CELLMET(input, G);
    // The negated comparison refuses a NaN volume along with zero and negative ones. Angles of 30,
    // 30 and 120 degrees, for example, form no cell, because the third exceeds the sum of the
    // other two.
    if (!(c[6] > 0.0f) || !reducible_metric(G)) throw SolutionRefused{"CELL VOLUME ZERO!"};
    w.CELLOK = 1;
  } else {
    // Reported and analysed as it stands (a long axis is no reason to refuse a lattice):
    // refusing it would lose the solution and end the run with an error status.
    to_screen(st, {" INPUT CELLPARAMETERS OUTSIDE THE LIMITS:", "  ... 0 -- 150 ANGSTR. AND 0 -- 180 DEGREES ..."});
  }

  // CRITOUT was set to 1 above, so the limits are listed for every solution.
  if (w.CRITOUT == 1) to_listing(st, critical_values(w));
  // The volume stays at its preset and the analysis below guards the cell itself.
  if (w.CELLOK == 0) to_screen(st, {"", " ERROR..... NOT YET GIVEN THE CELL CONSTANTS"});
  w.OUTDONE = 0;
  // Counted from the 0 set above, so the control number is 1 for every solution.
  ++w.CELLNO;
  // LPANAL works on CELLW and the result replaces it there, while CELLIN keeps the input for the
  // reports.
  w.CELLW = w.CELLIN;
  static const Layout kControl("('  CELL CONTROL NO.: ',I2)");
  const std::vector<std::string> control = {"1", kControl.line({w.CELLNO}), " " + std::string(24, '='), "",
                                            "  FROM: " + w.TITLE};
  to_screen(st, control);
  to_listing(st, control);
  // May throw SolutionRefused; the settings below are then skipped, which does not matter to the
  // next solution because it starts from a fresh LpWork.
  LPANAL(st, true, w.LATNR);
  ++w.DETCUR;

  w.OUTDONE = 1;
  w.DETFIRST = 15;
  w.DETLAST = 16;
  w.DETCUR = 16;
  w.DETCOUNT = 1;
  w.IDET = 1;
  w.TITLE = std::string(75, ' ');
  w.CRITOUT = 0;
  // Must follow LPANAL, since the output cell and its lattice letter are read from the working
  // state.
  to_screen(st, screen_report(st));
}

}  // namespace halvorin::voskarn
