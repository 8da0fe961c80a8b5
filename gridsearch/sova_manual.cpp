// SOVA's instruction texts: the manual of the deck and the instructions for special features.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "gridsearch/sova_reader.h"
#include "lib/zone/feature_instructions.h"
#include "lib/runtime/format.h"

namespace halvorin::sova {
namespace {

// Each string becomes one record of the main listing exactly as written, so an empty string gives
// a blank line and the spacing inside the strings is the layout.
void text(SovaState& st, std::initializer_list<std::string_view> records) {
  for (std::string_view r : records) st.units.put(kOutUnit, r);
}

// One row of a parameter table: the fields aligned under
// "Column  Format  Name   Default   Meaning"; a "/" in the meaning starts a continuation
// record indented to the meaning column.
void row(SovaState& st, std::string_view column, std::string_view format, std::string_view name,
         std::string_view dflt, std::string_view meaning) {
  std::string r;
  // Pads the record to the wanted column and appends the text. A field that already reaches the
  // column gets one blank instead, so neighbours do not run together: K (ENL) fills positions 16
  // to 22, and its default 0 therefore goes to position 24, not 23. The first field, on an empty
  // record, gets no blank.
  auto field = [&r](std::string_view v, size_t at) {
    if (r.size() < at) r.resize(at, ' ');
    else if (!r.empty()) r += ' ';
    r += v;
  };
  field(column, 0);
  field(format, 8);
  field(name, 16);
  // An empty name or default still pads the record, so the meaning keeps its column, as in the
  // reserved row.
  field(dflt, 23);
  size_t start = 0;
  bool first = true;
  for (;;) {
    // Only a slash with a blank on both sides splits the text; a bare slash would be printed. The
    // meaning of ICRIT has two such marks and so takes three records.
    const size_t slash = meaning.find(" / ", start);
    const std::string_view part = meaning.substr(start, slash == std::string_view::npos ? meaning.npos : slash - start);
    if (first) {
      // The first part completes the record with the other fields. Later parts stand alone behind
      // 33 blanks, the same column as the meaning, so the two numbers must be changed together.
      field(part, 33);
      st.units.put(kOutUnit, r);
      first = false;
    } else {
      st.units.put(kOutUnit, std::string(33, ' ') + std::string(part));
    }
    // The test comes after the part is written, so a meaning without a mark still gives one record
    // and the last part is not lost.
    if (slash == std::string_view::npos) break;
    start = slash + 3;
  }
}


// The paragraph on trial lattices, in this program's own wording.
const halvorin::Layout kTrialLattices(
    "(/,'   WHEN YOU WANT TO ENTER A NUMBER OF TRIAL LATTI','CES OF YOUR OWN, YOU CAN DO THIS BY SETTING NR>0. ',"
    "/,' THE PROGRAM WILL NOW EXPECT CARDS WITH TRIAL LATT','ICES AFTER THE INPUT OF THE LINES (+BLANK CARD).  ',"
    "/,' THERE SHOULD BE 6 DATA PER CARD (FORMAT 6F10.2), ','THE COEFFICIENTS A,B,C,D,E AND F OF               ',"
    "/,'  Q=H*H*A+K*K*B+L*L*C+K*L*D+L*H*E+H*K*F           ',/,' WHERE Q=10000/(D*D)  (D=INTERPLANAR SPACING IN A)',"
    "/,' THE TRIAL LATTICES ARE TERMINATED BY A CARD WITH ','ZERO OR BLANK IN COLS 1-10.                       ')");

// This listing has no carriage control column: a page eject or blank line there becomes an
// empty record before the text, and the text is written from column 2 of the record on.
template <size_t N>
void special(SovaState& st, const std::string_view (&records)[N]) {
  for (std::string_view r : records) {
    // Reading the control character below needs at least one character, so an empty string is
    // passed over and produces no record.
    if (r.empty()) continue;
    // The first character is a printer control and is not part of the text. A record beginning
    // with 0 or 1 gives an empty record and then the rest; with another first character that
    // character is simply removed.
    if (r[0] == '0' || r[0] == '1') st.units.put(kOutUnit, "");
    st.units.put(kOutUnit, r.substr(1));
  }
}

}  // namespace

// Writes the manual in the order of the deck: general text, the table of the parameter line, then
// that of the dichotomy line. Columns, formats and defaults are plain wording here and control
// nothing, so a change in how the deck is read must be repeated by hand in these tables.
void PRMANUAL(SovaState& st) {
  text(st, {
      "",
      "          ***  INSTRUCTION  MANUAL  ***                    --  SOVA v622  ---",
      "In case of problems, ask the keeper of the Halvorin suite at your",
      "installation, or the person who prepared your dataset.",
      "",
      "This program tries to find the unit cell from the powder pattern.  The principles are partly described in",
      "the descriptions of the zone-indexing program ZEL and of the dichotomy search TIRN.",
      "Most of the calculations are carried out in terms of Q-values.  These are (100/d)**2 , where d is the",
      "interplanar distance in Angstroms.  All values in the program are expressed in QU (Q-units),",
      "unless indicated otherwise.",
      "",
      "The input of the program is on unit 5 (SOVA.DAT), and  the main output on unit 6 (SOVA.OUT).  The line-images of the",
      "input file are copied to unit 4 (SOVA.VER)",
      "",
      "The usual input of this program should consist of",
      "1. A title line, containing up to 80 characters",
      "2. A parameter line, which may be completely blank",
      "3. A dichotomy line containing data for subroutine TIRN: ",
      "   D2THDF,ALPMIN,BETMIN,LMIN,NSPURI,DABMAX,VOLMAX,FOMMIN,NQCORD,NRTIRN in FORMAT (3F10.0,2I3,F4.0,F10.0,F4.0,2I3)",
      "4. A number of LINES records, containing the positions of the lines in ascending order of 2Theta.",
      "   These can be entered as either 2Theta, Q- or d-values in the format 8F10.5",
      "   Any number of fields of a record may be blank, so one line per record is allowed.",
      "   Only the first six lines need to be in order: from them the program decides between",
      "   ascending (2Theta, Q) and descending (d) order, and it sorts all lines.",
      "   A line can be dropped by changing its sign: the value stays readable in the file",
      "   and in the test output.",
      "5. A blank line, to terminate input of powder lines for the current problem.",
      "",
      "   Parts 1 to 5 can be repeated as many times as there are problems, followed by:",
      "6. A line containing the word  END  in the first    three columns, to terminate all input.",
      "",
      "The parameter line contains the following parameters:",
      "Column  Format  Name   Default   Meaning",
  });
  row(st, "1", "A1", "MAN", "0", "Prints these instructions, unless MAN=9");
  row(st, "2", "A1", "INSTR", "0", "Prints instructions for special features if INSTR=1");
  row(st, "3", "A1", "INTENS", "0", "Reads line intensity following each line position (8(F7.3,A3)) if INTENS=1");
  row(st, "5- 6", "I2", "NSYST(1)", "0", "Orthorhombic system? +1=Yes, -1=No, 0=Indifferent");
  row(st, "7- 8", "I2", "NSYST(2)", "0", "Monoclinic system? +1=Yes, -1=No, 0=Indifferent");
  row(st, "9-10", "I2", "NSYST(3)", "0", "Triclinic system? +1=Yes, -1=No, 0=Indifferent");
  row(st, "11-15", "F5.2", "TOL2", "3.0 (QU)", "Tolerance (range) for 2-Dimensional search.");
  row(st, "16-20", "F5.2", "TOL3", "4.5(QU)", "Tolerance (range) for 3-Dimensional search.");
  row(st, "21-30", "F10.5", "WAVEL", "1.5406(A)", "Wavelength");
  row(st, "31-32", "I2", "LINCO", "0",
      "Number of given line combinations for the 2-dim. search or no. of zones.");
  row(st, "33-34", "I2", "K (ENL)", "0", "Gives output of intermediate results if K>0");
  // One sentence runs over this row and the next, so the two must stay together and in this order;
  // the same holds for ALPMIN and BETMIN in the second table.
  row(st, "35-36", "I2", "NQ1", "3", "NQ1 and NQ2 determine the numbers of lines to be used in");
  row(st, "37-38", "I2", "NQ2", "6", "combinationsfor finding zones.");
  row(st, "39-40", "I2", "NZ1", "8", "First NZ1 zones to be used to construct basis sets");
  // The mark before the word where is a line break for row, not part of the sentence.
  row(st, "41-42", "I2", "NZ2", "0",
      "First NZ2 zones to be  re-processed with 001 changed to 00L, / where L=2,3,..,NQCORD (default NQCORD=2)");
  row(st, "43-44", "I2", "NR", "0", "Refinement and evaluation only if NR>0 trial lattices required");
  row(st, "45-46", "I2", "INP", "5", "Number of the unit from which to read the line positions");
  row(st, "47", "I1", "ICRIT", "0",
      "Zone-evaluation criterion to be used / 0 = Ishida & Watanabe PM (default) / 1 = original ZEL6 CRIT");
  row(st, "48", "I1", "LST", "0", "Prints a list of all calculated and observed lines if LST=1");
  row(st, "49", "1X", "", "", "(Reserved)");
  row(st, "50", "I1", "J(TEST)", "0", "Test output is printed when  J>0");
  row(st, "51-60", "F10.5", "WMOL", "0.0", "Molecular weight");
  row(st, "61-70", "F10.5", "DOBS", "0.0", "Observed density");
  row(st, "71-75", "F5.0", "TOLG", "6.0(QU)", "Tolerance on the match between calculated and observed Q-values");
  // The ten names and the format are given here and also under part 3 of the deck description, so
  // a change to one has to be made in both places as well as in the table below.
  text(st, {
      "",
      "After the parameter line is a dichotomy line with parameters for the dichotomy search in TIRN:",
      "  D2THDF,ALPMIN,BETMIN,LMIN,NSPURI,DABMAX,VOLMAX,FOMMIN,NQCORD,NRTIRN",
      "  (3F10.0,2I3,F4.0,F10.0,F4.0,2I3),  as follows:",
      "Column  Format  Name   Default   Meaning",
  });
  // The column ranges follow from the format: three fields of 10 end at 30, two of 3 at 36, then
  // 4, 10 and 4 end at 40, 50 and 54, and two of 3 end at 60. A changed width shifts all later
  // ranges.
  row(st, "1-10", "F10.0", "D2THDF", "0.06", "2Theta limits on each line in TIRN");
  row(st, "11-20", "F10.0", "ALPMIN", "30.", "Minimum alpha* and beta* (deg) in");
  row(st, "21-30", "F10.0", "BETMIN", "30.", "dichotomy search for solutions");
  row(st, "31-33", "I3", "LMIN", "0", "Minimum value of index L to be used / in generating calculated lines");
  row(st, "34-36", "I3", "NSPURI", "0",
      "No. of spurious lines permitted to be left unindexed / during the dichotomy search in S/R TIRN");
  row(st, "37-40", "F4.0", "DABMAX", "", "Max values of d(100) and d(010) to be admitted (currently ignored)");
  // Four marks split this into five records. By the rule as worded, spacings of 8, 7 and 6 A would
  // mean edges of 16, 14 and 12 A and a volume of 2688, rounded up to 3000; a small cell gets the
  // minimum of 1500.
  row(st, "41-50", "F10.0", "VOLMAX", "1500.+",
      "Max volume for trial cells to be accepted.  The default value / is estimated assuming each of the first "
      "3 observed lines might be 200, / 020, 002 in an orthorhombic cell / and the resulting volume rounded "
      "upwards / in steps of 500 A(3) from a minimum of 1500 A(3)");
  row(st, "51-54", "F4.0", "FOMMIN", "9.", "Minimum figure of merit for a refined solution to be accepted");
  row(st, "55-57", "I3", "NQCORD", "2",
      "First NZ2 zones will be re-processed with 001 changed to 00L, where L=2,3,..,NQCORD");
  row(st, "58-60", "I3", "NRTIRN", "20", "First NRTIRN obs lines (only) to be / used in TIRN search for solutions");
}

// Puts this program's own paragraph on trial lattices between the two blocks of shared text, so
// the three calls must keep their order.
void INSTSPEC(SovaState& st) {
  special(st, zone::kSpecialFeaturesBefore);
  // This layout goes straight to the listing without passing through special: its leading slash
  // supplies the blank line, and its text has no control character to strip.
  st.units.put(kOutUnit, kTrialLattices, {});
  special(st, zone::kSpecialFeaturesAfter);
}

}  // namespace halvorin::sova
