// Every program's early stops, in one table: a missing or short deck, too few lines, a bad
// card, a missing argument.  An error stop exits with status 1 and ends with the program's
// own message on the console, never with the normal-end text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace {

namespace ts = halvorin::testsupport;

// The test looks for this text twice: as the last record shown and anywhere in the program's
// output, so an error stop that goes on into the normal ending fails even when its message is
// right.
constexpr const char* kNormalEnd = "Stop - Program terminated.";

// A deck or other input written into the scratch folder before the run. The name is relative,
// since the programs open their files by plain names such as HURP6.DAT.
struct File {
  std::string name, text;
};

// The table rows fill this aggregate by position, so a new or moved field shifts the meaning of
// every row. An empty string in the final place means that the message itself ends the console
// output.
struct EarlyStop {
  // Goes into the failure trace. Many rows share a program and a message, so this text is what
  // tells them apart.
  const char* what;
  // Path of the program: either a macro of its own, or TOOLS_BIN joined to a name as adjacent
  // string literals, which needs TOOLS_BIN to be a literal too.
  std::string exe;
  std::vector<std::string> args;
  // Answers to the console questions, one per line. An empty string gives end of file at the first
  // question, which is what the "without an answer" rows test.
  std::string input;  // standard input
  // An empty list is a case of its own: the program finds no deck in its folder.
  std::vector<File> files;
  // Must occur in the output in every row, and must also end the last non-blank record when `last`
  // is empty. It can be the tail of a record, so text ahead of it is not checked.
  std::string message;  // the program's own message, ending the console's last record
  // When set, this text and not the message is compared with the end of the last record; the
  // message then only has to occur somewhere in the output.
  std::string last;     // the last record when the program writes more after its message
};

// Strips trailing spaces only; a tab or carriage return stays and counts as content. An empty or
// all-blank record gives an empty string, which the test uses to drop blank records.
std::string trimmed(const std::string& s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Cards of n values in 8F10.5, from the lines of a known cell.
std::string line_cards(const std::vector<double>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) {
    // Room for 15 characters and the terminating null; snprintf cuts anything longer instead of
    // writing past the buffer.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10.5f", values[i]);
    s += buf;
    // Ends a card after the eighth value and after the last one. 19 values give cards of 8, 8 and
    // 3; with 24 values both conditions meet at the last value and still add a single newline, so
    // no stray blank card follows.
    if (i % 8 == 7 || i + 1 == values.size()) s += "\n";
  }
  return s;
}

// The title is readable and the X card is not, so the fault lies in record 2, the number the
// programs quote in their messages.
const std::string kBadCard = "Title\n" + std::string(60, 'X') + "\n";

// A PEMB deck of a cubic P pattern (a = 4 A): the parameter card, then line cards of d and
// its deviation (2F10.5).
std::string pemb_deck(const std::string& params, const std::vector<std::pair<double, double>>& lines) {
  std::string s = "C           Cubic P a=4\n" + params + "\n";
  for (const auto& [d, dev] : lines) {
    // Two 10-column fields, the newline and the terminating null take 22 bytes; the rest is slack
    // for a wider value.
    char card[32];
    std::snprintf(card, sizeof card, "%10.5f%10.5f\n", d, dev);
    s += card;
  }
  return s;
}
// The d-values are 4/sqrt(N) for N = 1 to 4, for example 4/sqrt(2) = 2.82843. The fifth line that
// some rows append, 1.78885, is 4/sqrt(5), so those decks stay consistent with the same cell apart
// from the fault under test.
const std::vector<std::pair<double, double>> kPembFour = {
    {4.0, 0.002}, {2.82843, 0.002}, {2.30940, 0.002}, {2.0, 0.002}};
// Works on a copy, so the shared four lines stay as they are. The additions come last: one extra
// pair makes the five lines that a parameter card starting with 5 announces.
std::vector<std::pair<double, double>> pemb_lines(std::vector<std::pair<double, double>> more) {
  std::vector<std::pair<double, double>> l = kPembFour;
  l.insert(l.end(), more.begin(), more.end());
  return l;
}
// The restart file of an orthorhombic search suspended at its first check (its QLIM 1/1000**2).
std::string pemb_orthorhombic_restart() {
  std::string s = "000100    1    1\n";
  for (int i = 0; i < 21; ++i) s += "         0         0         0         0         0         0         0\n";
  s += "  0.1000E-05  0.1000E-05\nLINES    1    0\n";
  for (int i = 0; i < 3; ++i) s += " 0.999999997E-06 0.999999997E-06 0.999999997E-06 0.999999997E-06\n";
  return s;
}
// Five rows with different faults expect this same text, so a pass shows that the deck was refused
// but not which check refused it.
const std::string kPembDataErrors = "***************** DATA ERRORS, NO EXECUTION ********";
// A heading where a solution line belongs. Columns 1-2 hold "I2", which is no integer. QUOMEL
// fails elsewhere: it reads its volume from columns 11-21, which here hold the word "Volume", and
// so stops at record 1.
const std::string kBadSummaryLine = "I20  Merit    Volume   V/V1 BL IndexProg    Date     Time    Pedig     a        b\n";

// Builds the decks first and then the table that uses them. Each deck should have one fault only,
// because a second one could stop the program earlier with another message.
std::vector<EarlyStop> early_stops() {
  // 19 lines of a known monoclinic cell: one fewer than SOVA needs.
  ts::PatternOptions o;
  // One below the minimum of 20 that the ZEL12 message also states, so the same lines serve both
  // programs at the edge of their limit.
  o.n_lines = 19;
  const auto nineteen = ts::two_theta_values(ts::generate_lines({7.45, 5.93, 10.21, 90, 103.6, 90}, ts::Centring::P, o));
  // Title, two blank cards that leave the parameters at their defaults, the line cards, a blank
  // card and END.
  const std::string sova_19 = "Nineteen lines\n\n\n" + line_cards(nineteen) + "\nEND\n";
  // Q values with a wavelength of 9 A, which reaches Q = 40000/81 only.
  std::vector<double> q;
  // Q is 10000/d**2 and d cannot be below half the wavelength, 4.5 A, so the limit is 10000/20.25
  // = 493.8. Of the values 200, 400, 600 ... 4400 only the first two lie within it, far too few
  // although 22 are given.
  for (int i = 1; i <= 22; ++i) q.push_back(200.0 * i);
  const std::string sova_reach = "Out of reach\n                    9.0\n\n" + line_cards(q) + "\nEND\n";
  const std::string eof_console = "Unexpected end-of-file while reading console input";
  // Decks whose every problem has too few lines: each problem is skipped, nothing is searched.
  const std::vector<double> five(nineteen.begin(), nineteen.begin() + 5);
  // HURP6 takes one parameter card after the title where the SOVA and ZEL12 decks have two, hence
  // one blank card here and two there.
  const std::string hurp6_skipped = "Five lines\n\n" + line_cards(five) + "\nEND\n";
  const std::string zel12_skipped = "Nineteen lines\n\n\n" + line_cards(nineteen) + "\nEND\n";
  // These are records 1 to 5, and card 2 announces 10 lines. The row that adds "10 20 30" as
  // record 6 therefore meets the end of file at record 7 with 3 of 10 lines read, just as its
  // expected text says.
  const std::string merdan_head = "Title\n10 2 1 1 1 1 1 1\n0 0 0 0 1500 0 0\n0 0 0 0\n0.03 0\n";
  // Decks that ask for trial lattices only and give none that forms a cell (NR 1 in columns
  // 43-44): nothing is left to refine.
  ts::PatternOptions o24;
  // Enough lines for each of the three programs, so that the refusal can come only from the trial
  // lattice and not from the line count.
  o24.n_lines = 24;
  const auto lines24 =
      line_cards(ts::two_theta_values(ts::generate_lines({7.45, 5.93, 10.21, 90, 103.6, 90}, ts::Centring::P, o24)));
  // One character and 41 blanks fill columns 1-42, which puts " 1" in columns 43-44. Changing the
  // blank count moves NR out of its field.
  const std::string nr1 = "9" + std::string(41, ' ') + " 1";
  // Six 10-column fields: three edges, then three angles. The negative first edge is what rules
  // out a cell.
  const std::string no_cell = "     -5.00      5.00      5.00      0.00      0.00      0.00\n";
  // The blank card after the lines separates them from the trial lattice; without it the lattice
  // card would follow directly as one more line card.
  const std::string hurp6_no_lattice = "No cell\n" + nr1 + "\n" + lines24 + "\n" + no_cell + "END\n";
  const std::string sova_no_lattice = "No cell\n" + nr1 + "\n\n" + lines24 + "\n" + no_cell + "\n";
  // The edges are valid here and the angles are not: three angles of 170 add up to 510 degrees,
  // while the angles of a real cell must add up to less than 360.
  const std::string zel12_no_lattice = "No cell\n" + nr1 + "\n\n" + lines24 + "\n" +
                                       "      5.00      5.00      5.00    170.00    170.00    170.00\n\nEND\n";
  // Spacing inside the expected texts is significant. PRUSKEL pads a file name to 12 characters,
  // so "OLD.SUM" is followed by five blanks before the closing quote. Its heading row gives all
  // three arguments and fails on the first record, before any question is asked, hence the count
  // of 0. The MERDAN91 row with 10, 5, 3.33333 and 2.5 uses 10/n for n = 1 to 4, so every line is
  // an order of the first.
  return {
      {"HURP6 without its dataset name", HURP6_EXE, {}, "", {}, "No valid dataset name supplied as arg %1", ""},
      {"HURP6 without its deck", HURP6_EXE, {"DS"}, "", {}, "Error while trying to open HURP6.DAT", ""},
      {"HURP6 deck of a title only", HURP6_EXE, {"DS"}, "", {{"HURP6.DAT", "Title\n"}},
       "Unexpected end-of-file while reading HURP6.DAT", ""},
      {"HURP6 bad parameter card", HURP6_EXE, {"DS"}, "", {{"HURP6.DAT", kBadCard}},
       "Error while reading HURP6.DAT (record 2)", ""},
      {"HURP6 deck whose every problem is skipped", HURP6_EXE, {"DS"}, "", {{"HURP6.DAT", hurp6_skipped}},
       "PROBLEM  1 IS SKIPPED: ONLY   5 USEFUL LINES, THE PROGRAM NEEDS AT LEAST 10",
       "** Every problem of HURP6.DAT was skipped **"},
      {"HURP6 empty deck", HURP6_EXE, {"DS"}, "", {{"HURP6.DAT", ""}}, "** HURP6.DAT holds no problem **", ""},
      {"HURP6 deck of END alone", HURP6_EXE, {"DS"}, "", {{"HURP6.DAT", "END\n"}}, "** HURP6.DAT holds no problem **",
       ""},
      {"HURP6 deck whose only trial lattice forms no cell", HURP6_EXE, {"DS"}, "", {{"HURP6.DAT", hurp6_no_lattice}},
       "PROBLEM  1 IS SKIPPED: NONE OF ITS  1 GIVEN LATTICES GIVES A REAL CELL",
       "** Every problem of HURP6.DAT was skipped **"},
      {"TIRNGAPK without its deck", TIRNGAPK_EXE, {"DS"}, "", {}, "Error while trying to open TIRN.DAT", ""},
      {"TIRNGAPK empty deck", TIRNGAPK_EXE, {"DS"}, "", {{"TIRN.DAT", ""}},
       "Unexpected end-of-file while reading TIRN.DAT", ""},
      {"TIRNGAPK bad parameter card", TIRNGAPK_EXE, {"DS"}, "", {{"TIRN.DAT", kBadCard}},
       "Error while reading TIRN.DAT (record 2)", ""},
      {"SOVA without its deck", SOVA_EXE, {"DS"}, "", {}, "Error while trying to open SOVA.DAT", ""},
      {"SOVA deck of a title only", SOVA_EXE, {"DS"}, "", {{"SOVA.DAT", "Title\n"}},
       "** Cannot proceed with this run **", ""},
      {"SOVA bad parameter card", SOVA_EXE, {"DS"}, "", {{"SOVA.DAT", kBadCard}},
       "Error while reading SOVA.DAT (record 2)", ""},
      {"SOVA with 19 lines", SOVA_EXE, {"DS"}, "", {{"SOVA.DAT", sova_19}}, "so this problem cannot be run", ""},
      {"SOVA with lines beyond the wavelength", SOVA_EXE, {"DS"}, "", {{"SOVA.DAT", sova_reach}},
       "so this problem cannot be run", ""},
      {"SOVA deck of END alone", SOVA_EXE, {"DS"}, "", {{"SOVA.DAT", "END\n"}}, "** SOVA.DAT holds no problem **", ""},
      {"SOVA deck whose only trial lattice forms no cell", SOVA_EXE, {"DS"}, "", {{"SOVA.DAT", sova_no_lattice}},
       "Every input lattice was refused", "so this problem cannot be run"},
      {"JARV without its deck", JARV_EXE, {"DS"}, "", {}, "Error while trying to open JARV.DAT", ""},
      {"JARV deck of a title only", JARV_EXE, {"DS"}, "", {{"JARV.DAT", "Title\n"}},
       "Unexpected end-of-file while reading JARV.DAT", ""},
      {"JARV list without d-values", JARV_EXE, {"DS"}, "", {{"JARV.DAT", "Title\n&OPA\nIORT=1,\n/\n"}},
       "Only  0 d-values given: the searches need at least  8 - no search",
       "** Too few d-values: no search was made **"},
      {"JARV list whose only search is skipped", JARV_EXE, {"DS"}, "",
       {{"JARV.DAT", "Title\n&OPA\nIORT=0, IMON=0, IZE=7,\nD(1)=10.0, 9.0, 8.0, 7.0, 6.0, 5.0, 4.5, 4.0,\n/\n"}},
       "Triclinic search skipped: IZE =  7 is not a case from 0 to 4",
       "** No search asked for could run: no search was made **"},
      {"ZEL12 without an answer", ZEL12_EXE, {}, "", {}, eof_console, ""},
      {"ZEL12 without its input", ZEL12_EXE, {}, "in.dat\nout.lst\nshort.lst\n", {}, "INPUT FILE ERROR", ""},
      {"ZEL12 input of a title only", ZEL12_EXE, {}, "in.dat\nout.lst\nshort.lst\n", {{"in.dat", "Title\n"}},
       "UNEXPECTED END OF INPUT, PROGRAM STOPS", ""},
      {"ZEL12 bad card", ZEL12_EXE, {}, "in.dat\nout.lst\nshort.lst\n", {{"in.dat", kBadCard}},
       "Error while reading in.dat (record 2)", ""},
      {"ZEL12 input whose every problem is skipped", ZEL12_EXE, {}, "in.dat\nout.lst\nshort.lst\n",
       {{"in.dat", zel12_skipped}}, "PROBLEM  1 IS SKIPPED: ONLY  19 USEFUL LINES, THE PROGRAM NEEDS AT LEAST 20",
       "EVERY PROBLEM WAS SKIPPED, PROGRAM STOPS"},
      {"ZEL12 input of END alone", ZEL12_EXE, {}, "in.dat\nout.lst\nshort.lst\n", {{"in.dat", "END\n"}},
       "NO PROBLEM WAS RUN, PROGRAM STOPS", ""},
      {"ZEL12 input whose only trial lattice forms no cell", ZEL12_EXE, {}, "in.dat\nout.lst\nshort.lst\n",
       {{"in.dat", zel12_no_lattice}}, "PROBLEM  1 IS SKIPPED: NO POSSIBLE TRIAL LATTICE WAS GIVEN",
       "EVERY PROBLEM WAS SKIPPED, PROGRAM STOPS"},
      {"ZEL12 run again with the same file names", ZEL12_EXE, {}, "in.dat\nout.lst\nshort.lst\n",
       {{"in.dat", zel12_skipped}, {"short.lst", "the previous run\n"}}, "OUTPUT FILE ERROR",
       "THE SHORT OUTPUT FILE short.lst EXISTS ALREADY: IT MUST BE A NEW FILE"},
      {"DRUSO90 without its input", DRUSO90_EXE, {}, "in.dat\nout.lst\ncond.lst\n", {},
       "OPEN ERROR ON DRUSO INPUT DATA FILE", ""},
      {"DRUSO90 input of a title only", DRUSO90_EXE, {}, "in.dat\nout.lst\ncond.lst\n", {{"in.dat", "Title\n"}},
       "Unexpected end-of-file while reading in.dat", ""},
      {"DRUSO90 bad card", DRUSO90_EXE, {}, "in.dat\nout.lst\ncond.lst\n", {{"in.dat", kBadCard}},
       "Error while reading in.dat (record 2)", ""},
      {"DRUSO90 misspelt keyword", DRUSO90_EXE, {}, "in.dat\nout.lst\ncond.lst\n",
       {{"in.dat", "Title\n        0.010000\n        0.000000\nUSE=1,MONOO=0,END*\n"}},
       "**ERROR** PROGRAM CONTROL CARD INVALID.", "in.dat, RECORD 4: KEYWORD MONOO IS NOT KNOWN"},
      {"MERDAN91 without its input", MERDAN91_EXE, {"in.dat", "out.lst"}, "", {}, "Error while trying to open in.dat",
       ""},
      // the line after the message names the record and what was being read
      {"MERDAN91 input of a title only", MERDAN91_EXE, {"in.dat", "out.lst"}, "", {{"in.dat", "Title\n"}},
       "ERROR IN READING !",
       "in.dat, RECORD 2 : END OF FILE, CARD 2 (N_LINES, DATA_KIND, DO_CUB ... DO_TRI) MISSING OR INCOMPLETE"},
      {"MERDAN91 bad card", MERDAN91_EXE, {"in.dat", "out.lst"}, "", {{"in.dat", "Title\nX Y Z\n"}},
       "ERROR IN READING !",
       "in.dat, RECORD 2 : 'X' CANNOT BE READ AS A NUMBER IN CARD 2 (N_LINES, DATA_KIND, DO_CUB ... DO_TRI)"},
      {"MERDAN91 fewer lines than card 2 announces", MERDAN91_EXE, {"in.dat", "out.lst"}, "",
       {{"in.dat", merdan_head + "10 20 30\n"}}, "ERROR IN READING !",
       "in.dat, RECORD 7 : END OF FILE, ONLY 3 OF THE 10 LINES OF CARD 2 GIVEN"},
      {"MERDAN91 60 lines on card 2", MERDAN91_EXE, {"in.dat", "out.lst"}, "",
       {{"in.dat", "Title\n60 2 1 1 1 1 1 1\n0 0 0 0 1500 0 0\n0 0 0 0\n0.03 0\n"}},
       "NUMBER OF LINES =    60 : IT MUST LIE BETWEEN 1 AND 50 !", ""},
      {"MERDAN91 no line on card 2", MERDAN91_EXE, {"in.dat", "out.lst"}, "",
       {{"in.dat", "Title\n0 2 1 1 1 1 1 1\n0 0 0 0 1500 0 0\n0 0 0 0\n0.03 0\n"}},
       "NUMBER OF LINES =     0 : IT MUST LIE BETWEEN 1 AND 50 !", ""},
      {"MERDAN91 every line an order of the first", MERDAN91_EXE, {"in.dat", "out.lst"}, "",
       {{"in.dat", "Title\n4 3 1 1 1 1 1 1\n0 0 0 0 1500 0 0\n0 0 0 0\n0.03 0\n10 5 3.33333 2.5\n"}},
       "EXPERIMENTAL ERROR TOO LARGE !", ""},
      {"MERDAN91 five lines", MERDAN91_EXE, {"in.dat", "out.lst"}, "",
       {{"in.dat", "Title\n5 2 1 1 1 1 1 1\n0 0 0 0 1500 0 0\n0 0 0 0\n0.03 0\n10 12 15 17 21\n"}},
       "ONLY  5 LINES LEFT IN USE : AT LEAST 6 ARE NEEDED FOR THE SEARCH !", ""},
      {"MERDAN91 no crystal system to search", MERDAN91_EXE, {"in.dat", "out.lst"}, "",
       {{"in.dat", "Title\n6 2 0 0 0 0 0 0\n0 0 0 0 1500 0 0\n0 0 0 0\n0.03 0\n10 12 15 17 21 23\n"}},
       "NO CRYSTAL SYSTEM TO SEARCH : DO_CUB ... DO_TRI ARE ALL 0 !", ""},
      {"MERDAN91 density without a volume in the limits", MERDAN91_EXE, {"in.dat", "out.lst"}, "",
       {{"in.dat", "Title\n6 2 1 1 1 1 1 1\n0 0 0 0 1500 0 0\n0 100000 1.0 0.1\n0.03 0\n10 12 15 17 21 23\n"}},
       "THE DENSITY GIVES NO CELL VOLUME WITHIN THE VOLUME LIMITS FOR 1 TO 50 FORMULA UNITS !", ""},
      {"PEMB without its deck", PEMB_EXE, {"DS"}, "", {}, "Error while trying to open PEMB.DAT", ""},
      {"PEMB 11 lines stated, 4 given", PEMB_EXE, {"DS"}, "", {{"PEMB.DAT", pemb_deck("11,,,,,,,,,,1.54056", kPembFour)}},
       kPembDataErrors, ""},
      {"PEMB first line without deviation", PEMB_EXE, {"DS"}, "",
       {{"PEMB.DAT", pemb_deck("4,,,,,,,,,,1.54056", {{4.0, 0.0}, {2.82843, 0.002}, {2.30940, 0.002}, {2.0, 0.002}})}},
       kPembDataErrors, ""},
      {"PEMB negative d", PEMB_EXE, {"DS"}, "",
       {{"PEMB.DAT", pemb_deck("5,,,,,,,,,,1.54056", pemb_lines({{-1.78885, 0.002}}))}}, kPembDataErrors, ""},
      {"PEMB 101 extraneous lines", PEMB_EXE, {"DS"}, "",
       {{"PEMB.DAT", pemb_deck("5,101,,,,,,,,,1.54056", pemb_lines({{1.78885, 0.002}}))}}, kPembDataErrors, ""},
      {"PEMB letter on the parameter card", PEMB_EXE, {"DS"}, "",
       {{"PEMB.DAT", pemb_deck("5,,,A,,,,,,,1.54056", pemb_lines({{1.78885, 0.002}}))}}, kPembDataErrors, ""},
      {"PEMB restart file of another deck", PEMB_EXE, {"DS"}, "",
       {{"PEMB.DAT", pemb_deck("5,,,,,,,,,,1.54056", pemb_lines({{1.78885, 0.002}}))},
        {"PEMB.RST", pemb_orthorhombic_restart()}},
       "REMOVE PEMB.RST TO START AFRESH ***", ""},
      {"PEMB deck without a dataset", PEMB_EXE, {"DS"}, "", {{"PEMB.DAT", ""}},
       "***************** NO DATASET IN PEMB.DAT, NO EXECUTION ********", ""},
      {"MDLOG without its listing", MDLOG_EXE, {"DS"}, "", {}, "Error while trying to open \"DS.MDO      \"", ""},
      {"MDLOG empty listing", MDLOG_EXE, {"DS"}, "", {{"DS.MDO", ""}},
       "Unexpected end-of-file while reading \"DS.MDO      \"", ""},
      {"DRLOG without its dataset name", DRLOG_EXE, {}, "", {}, "** DRLOG: Dataset name not supplied as arg %1 **", ""},
      {"DRLOG unknown mode", DRLOG_EXE, {"DS", "XX"}, "", {{"DS.DRO", ""}},
       "** DRLOG: Unrecognised mode (arg %2) = \"XX\" **", ""},
      {"ZLLOG without its listing", ZLLOG_EXE, {"DS"}, "", {}, "Error while trying to open \"DS      .ZLO\" (scan 1)",
       ""},
      {"KORV2CIF without a dataset", KORV2CIF_EXE, {}, "", {}, "Terminating run", ""},
      {"UDI2KORV without a UDI file", UDI2KORV_EXE, {}, "", {}, "Terminating run", ""},
      {"UDI2KORV peak list without a peak", UDI2KORV_EXE, {"P.UDI"}, "",
       {{"P.UDI", "SampleIdent=a,/\nTitle1=b,/\nTitle2=c,/\nLabdaAlpha1=1.54,/\nPeaks,/\n  -5.000  1.0000  100\n/\n"}},
       "No peaks read successfully from Philips UDI file P.UDI", "Terminating run"},
      {"XF2KORV peak list that is no peak list", XF2KORV_EXE, {"PEAKS.TXT"}, "NEW\nTitle\n\n",
       {{"PEAKS.TXT", "garbage\nXX YY ZZ\n"}}, "Terminating run", ""},
      {"XF2KORV peak list without a peak", XF2KORV_EXE, {"PEAKS.TXT"}, "NEW\nTitle\n\n",
       {{"PEAKS.TXT", "File Th2 Area\nQ.DAT -5 10\n           200.5 20\n"}},
       "No peaks read successfully from XFIT Peakslist file PEAKS.TXT", "Terminating run"},
      {"WF2KORV peak list that is no peak list", WF2KORV_EXE, {"PEAKS.DAT"}, "NEW\nTitle\n\n",
       {{"PEAKS.DAT", "garbage\nXX YY ZZ\n"}}, "Terminating run", ""},
      {"EVA2KORV without its DIF file", EVA2KORV_EXE, {"name1", "name2"}, "", {},
       "=> File name1.DIF does not exist -> STOP", ""},
      {"VEXT without its deck", VEXT_EXE, {}, "", {}, "Error while trying to open VEXT.DAT", ""},
      {"VEXT bad card", VEXT_EXE, {}, "", {{"VEXT.DAT", kBadCard}}, "Error while reading VEXT.DAT (record 2)", ""},
      {"VEXT deck without a usable line", VEXT_EXE, {}, "", {{"VEXT.DAT", "T\n10 01\nCONT\n         0\n"}},
       "** No observed line to translate - run aborted **", ""},
      {"VOSKARN without an answer", VOSKARN_EXE, {}, "", {}, eof_console, ""},
      {"VOSKARN auto mode without its summary file", VOSKARN_EXE, {"DS", "auto"}, "", {},
       "** Without a valid summary file (auto mode), VOSKRN cannot proceed", ""},
      // the count line follows the message
      {"VOSKARN heading record in the summary file", VOSKARN_EXE, {"DS", "auto"}, "", {{"DS.SUM", kBadSummaryLine}},
       "Error while reading \"DS.SUM      \"", "0 solutions processed"},
      {"VOSKARN heading record names the record", VOSKARN_EXE, {"DS", "auto"}, "", {{"DS.SUM", kBadSummaryLine}},
       "** Record    1 is not a summary line: I20 (columns 1-2) reads \"I2\"", "0 solutions processed"},
      {"PRUSKEL heading record in the summary file", TOOLS_BIN "/PRUSKEL", {"OLD", "NEW", "2"}, "\n",
       {{"OLD.SUM", kBadSummaryLine}}, "Error while reading \"OLD.SUM     \"", "0 solutions processed"},
      {"PRUSKEL without an answer", TOOLS_BIN "/PRUSKEL", {}, "", {}, eof_console, ""},
      {"QUOMEL without its input", TOOLS_BIN "/QUOMEL", {"IN.SUM", "OUT.SUM"}, "", {},
       "Error while trying to open IN.SUM", ""},
      {"QUOMEL heading record in the input", TOOLS_BIN "/QUOMEL", {"IN.SUM", "OUT.SUM"}, "",
       {{"IN.SUM", kBadSummaryLine}}, "Error while reading IN.SUM (record 1)", ""},
  };
}

// Runs each row in a scratch folder, then checks the exit status, the absence of the normal
// ending, the end of the last non-blank record and the presence of the message. The EXPECT checks
// let the later rows run after a failure.
TEST(EarlyStops, EveryErrorStopEndsWithTheProgramsMessage) {
  for (const EarlyStop& c : early_stops()) {
    // Names the row in every failure reported until the end of this loop pass; without it a
    // failure would not say which program was run.
    SCOPED_TRACE(c.what);
    // Created anew for each row, so a deck or listing of one run cannot turn up in the next. This
    // matters for rows that expect a file to be absent.
    ts::ScratchDir dir("early");
    for (const File& f : c.files) dir.write(f.name, f.text);
    ts::RunOptions o;
    o.folder = dir.path();
    o.input = c.input;
    // These runs should stop before any search. The limit is for a program that misses its stop
    // and starts searching.
    o.timeout_seconds = 30;
    const ts::ProcessResult r = ts::run_executable(c.exe, c.args, o);
    // Checked first but not fatal, so a wrong status is still followed by the checks of the text.
    EXPECT_EQ(r.status, 1) << r.output;
    // Error text is appended after the whole output, whatever the order in which the two were
    // written, so anything on the error stream supplies the last record.
    const auto lines = ts::split_records(r.output + r.errors);
    // Blank records are left out because programs may frame their final text with them: PRUSKEL
    // puts an empty line after its solution count, which would otherwise be taken as the last
    // record.
    std::vector<std::string> shown;
    for (const auto& l : lines)
      if (!trimmed(l).empty()) shown.push_back(trimmed(l));
    // Fatal, because back() on an empty vector is undefined. It leaves the whole test, so the rows
    // after a silent program are not run.
    ASSERT_FALSE(shown.empty());
    const std::string& last = shown.back();
    EXPECT_NE(last, kNormalEnd) << r.output;
    // Searches the complete output, so a normal ending followed by further text is caught too,
    // which the comparison with the last record would miss.
    EXPECT_EQ(r.output.find(kNormalEnd), std::string::npos) << r.output;
    const std::string& ending = c.last.empty() ? c.message : c.last;
    // The size test must come first: with a shorter record the unsigned subtraction would wrap and
    // compare would throw. Only the tail is compared, so "10 solutions processed" would also
    // satisfy "0 solutions processed". The record has lost its trailing blanks, so an expected
    // text that ends in a blank could never match.
    EXPECT_TRUE(last.size() >= ending.size() && last.compare(last.size() - ending.size(), ending.size(), ending) == 0)
        << "last record: [" << last << "]\n" << r.output;
    // Needed even when the message is also the ending: the ending may come from the error stream,
    // while this search covers the output alone.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

}  // namespace
