// The line reader: parameter card 2, the line cards, conversion to Q, the tolerance
// windows, the tolerance from the M20 criterion, the equality limit and the basis limit.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lib/cell/kernel.h"
#include "lib/zone/reader.h"
#include "zone12/driver.h"
#include "zone12/reader.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kShortHead("(/,'0PROGRAM TO FIND THE UNIT CELL OF',/,/,' ',A70,/,/,' VERSION 12 ',/)");
const Layout kParameterCard2("(3F10.5)");
const Layout kLineCard("(8F10.5)");
const Layout kLineCardCodes("(8(F7.3,A2,1X))");
const Layout kForgotCard2(
    "('0*************************************************',/,' *    YOU FORGOT TO INSERT THE 2ND "
    "PARAMETER CARD*',/,' *THE PROGRAM TOOK DEFAULT VALUES FOR  ZERCOR    *',/,' * AND PRNTMR     "
    "AND  CONTINUES.......          *',/,' *************************************************')");
const Layout kWavelength("('0THE WAVELENGTH IS  ',F8.4)");
const Layout kConsisted("('0THE INPUT CONSISTED OF THE FOLLOWING',I4,' LINES ')");
const Layout kInputList("(10(1X,F8.3,1X,A2,1X))");
const Layout kInputListShort("(5(1X,F8.3,1X,A2,1X))");
const Layout kInputWas("('0THE INPUT CONSISTED OF')");
const Layout kTwoThetas("('+',23X,' TWO THETAS.')");
const Layout kQValues("('+',23X,' Q-VALUES.')");
const Layout kDValues("('+',23X,' D-VALUES.')");
const Layout kLinesUsed("('0THE NUMBER OF LINES THAT WILL BE USED IS',I4)");
const Layout kZeroApplied(
    "('0A ZERO CORRECTION OF',F6.3,'  DEGREES TWOTHETA WAS APPLIED TO ALL LINES ')");
const Layout kLeadsTo("('0THE INPUT LEADS TO THE FOLLOWING Q-VALUES   ')");
const Layout kQList("(10(1X,F7.1,2X,A2,1X))");
const Layout kDBelowHalf(
    "('0THE D-VALUE',F10.5,' IS SMALLER THAN HALF THE WAVELENGTH; THE LINE IS SKIPPED')");
const Layout kTooFew(
    "('0THE NUMBER OF USEFUL LINES  IS ',I4,/,' SINCE THIS IS LESS THAN THE MINIMUM NUMBER OF LINES "
    "THAT TH','E PROGRAM NEEDS (20),YOU CANNOT EXPECT RELIABLE  RESULTS.   ',/,' THIS PROBLEM IS "
    "SKIPPED',/,/,' IF THIS IS REALLY THE MAXIMUM NUMBER OF LINES THAT CAN',' BE MEASURED,',/,' THE "
    "PROBLEM CAN ONLY BE SOLVED WHEN THE ','LATTICE HAS AT LEAST ORTHORHOMBIC SYMMETRY.',/,' THERE "
    "ARE MANY PROGRAMS THAT ARE MUCH BETTER SUITED TO THOSE',' SYMMETRIES.')");
const Layout kTriangle(
    "('0',41X,8('*'),/,41X,10('*'),/,40X,'****    ****',/,39X,'***  THE   ***',/,38X,'***  ',"
    "'NUMBER',2X,3('*'),/,37X,'***  OF LINES  ***',/,36X,'***  ENTERED IS  ***',/,35X,'***    ONLY "
    "',I2,'     ***',/,34X,'***  THIS MEANS THAT ***',/,33X,'***  YOU MAY FIND A    ***',/,32X,'***  "
    "LATTICE THAT IS A   ***',/,31X,'***  SUBLATTICE OR SOME    ***',/,30X,'***  SUPERLATTICE OR OTHER "
    "  ***',/,29X,'***    DERIVATIVE LATTICE.     ***',/,28X,36('*'),/,27X,38('*'),/,26X,40('*'))");
const Layout kRatherSmall(
    "('0  THE NUMBER OF LINES ENTERED FOR THIS PROBLEM IS RATHER SMALL.',/,' WITH ONLY 20 LINES YOUR "
    "CHANCES ARE 50:50 THAT YOU ','WILL FIND A SUBLATTICE',/,' OR A DERIVED LATTICE.  WITH 40 LINES  "
    "YOUR CHANCES OF FINDING THE CORRECT',/,' LATTICE IMMEDIATELY',' ARE MUCH BETTER.  PLEASE ENTER "
    "MORE LINES IF POSSIBLE.',/,' THE RELIABILITY OF POWDER INDEXING PROCEDURES IS DISCUSSED IN THE "
    "PUBLISHED LITERATURE;',/,' SEE THE BIBLIOGRAPHY OF THIS PROGRAM.')");
const Layout kZeroTest(
    "('0TWOTHETAS AND Q S AFTER APPLYING A ZERO CORRECTION OF  ',F10.4,/,4(' ',10F12.2,/),/,/,"
    "4(' ',10F12.1,/))");
const Layout kWindowHead(
    "('0THE Q-VALUES WITH THEIR LIMITS OF ERROR,Q +/- TOLERANCE (TOLG)',/,'       Q        Q-TOL     "
    "Q+TOL ')");
const Layout kWindowLine("(' ',3F10.1)");
const Layout kMeanDelta(
    "('0WITH A TOLERANCE OF',F6.3,' DEGREES TWOTHETA,',' THE MEAN DELTA Q BECOMES',F7.2)");
const Layout kM20Text(
    "('0EVERY CELL THAT THE PROGRAM FINDS IS TESTED WITH THE M20 FIGURE OF MERIT, A PUBLISHED',/,"
    "' SIMPLIFIED CRITERION FOR THE RELIABILITY OF POWDER INDEXING.',/,"
    "' A CELL PASSES THE TEST WHEN M20 IS GREATER THAN 10.',/,"
    "' WITH 50 LINES CALCULATED UP TO THE 20TH OBSERVED LINE (N20 = 50),',/,"
    "' THIS MEANS THAT THE MEAN ERROR OF YOUR DATA MUST BE',/,' ')");
const Layout kM20Box(
    "('0',20X,50('*'),/,' ',20X,'*   LESS THAN ',F8.3,5X,'DEGREES TWO THETA',5X,'*',/,' ',20X,"
    "50('*'))");
const Layout kTolgShort("('0TOLG, THE TOLERANCE ON TWOTHETA IS',F6.3)");
const Layout kCloseLines(
    "('0XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX',/,' THE DIFFERENCE IN Q-VALUES BETWEEN LINE ',I3,"
    "' AND THE NEXT IS ONLY ',F6.2,/,' THIS IS ONLY ',F5.2,' DEGREES TWO THETA',/,'            "
    "PLEASE  CHECK  YOUR  INPUT  ',/,' THE PROGRAM WILL CONTINUE, BUT MAY NOT GIVE THE CORRECT',' "
    "ANSWERS SINCE THE LIMIT FOR  *EQUAL* VALUES CAN BE TOO LOW',/,' "
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX')");
const Layout kEqual("('0Q-VALUES WILL BE CONSIDERED TO BE EQUAL WHEN THEY DIFFER LESS THAN',F4.1)");
const Layout kLowerLimit(
    "('0THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ',F8.2,/,' THE MAXIMUM EDGE OF THE UNIT CELL IS   "
    "',F6.1,' ANGSTROM ')");
const Layout kLargeCell(
    "('0FROM YOUR DATA ONE EXPECTS A VERY LARGE UNIT CELL','.  THIS REQUIRES AN ACCURACY THAT IS "
    "BETTER THAN  ',/,' 0.005 DEGREES TWO THETA IN YOUR OBSERVATIONS.    ',/,' SEE THE PUBLISHED "
    "LITERATURE ON INDEXING PATTERNS OF LARGE CELLS.',/,' THE PROGRAM CANNOT HANDLE THIS CASE WITHOUT "
    "SOME ','MODIFICATION. THIS PROBLEM IS SKIPPED.            ')");

// The console line of a skipped problem: which one and why, as the listing says it.
const Layout kTooFewConsole(
    "(' PROBLEM',I3,' IS SKIPPED: ONLY',I4,' USEFUL LINES, THE PROGRAM NEEDS AT LEAST 20')");
const Layout kLargeCellConsole("(' PROBLEM',I3,' IS SKIPPED: FROM THE DATA ONE EXPECTS A VERY LARGE UNIT CELL')");

// One line card into values and codes.
void read_line_card(Zel12State& st, char INTENS, float v[8], std::string code[8]) {
  for (int i = 0; i < 8; ++i) {
    v[i] = 0.0f;
    code[i] = "  ";
  }
  if (INTENS == ' ') {
    read_card(st, kLineCard, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]});
  } else {
    read_card(st, kLineCardCodes,
              {&v[0], &code[0], &v[1], &code[1], &v[2], &code[2], &v[3], &code[3], &v[4], &code[4],
               &v[5], &code[5], &v[6], &code[6], &v[7], &code[7]});
  }
  for (int i = 0; i < 8; ++i) code[i].resize(2, ' ');
}

// The list of input values in five columns read downwards.
void short_list(Zel12State& st, const std::vector<float>& v, const std::vector<std::string>& c) {
  const auto n = static_cast<int32_t>(v.size());
  const int32_t m = n / 5, r = n % 5;
  int32_t start[6] = {0, 0, 0, 0, 0, 0}, size[5];
  for (int32_t col = 0; col < 5; ++col) {
    size[col] = m + (col < r ? 1 : 0);
    start[col + 1] = start[col] + size[col];
  }
  const int32_t rows = m + (r > 0 ? 1 : 0);
  for (int32_t row = 0; row < rows; ++row) {
    std::string rec;
    for (int32_t col = 0; col < 5; ++col) {
      if (row >= size[col]) continue;
      const int32_t i = start[col] + row;
      rec += kInputListShort.line({v[i], c[i]});
    }
    st.units.put(Out::SHORT, rec);
  }
}

void list_values(Zel12State& st, const Layout& layout, Out unit, int32_t n, const float* v,
                 const std::string* c) {
  std::vector<OutItem> items;
  for (int32_t i = 0; i < n; ++i) {
    items.emplace_back(v[i]);
    items.emplace_back(c[i]);
  }
  if (!items.empty()) st.units.put(unit, layout.write(items));
}

// Windows in Q from the 2-theta tolerance; the mean window of lines 1..20.
float set_windows(Zel12State& st) {
  LineData& ln = st.lines;
  const Parameters& p = st.par;
  if (st.sw.TESTOUT) st.units.put(Out::LISTING, kWindowHead, {});
  // Q from 2-theta with the program's own pi/360 and 200/lambda: the kernel's q_from_two_theta
  // divides by 2 x 57.29578 and (lambda/200)^2, which round otherwise.
  const float pi360 = 3.14159265f / 360.0f;
  for (int32_t l = 1; l <= ln.NLINE; ++l) {
    const float s = std::sin((ln.TWOTH[l] + p.TOLG) * pi360) * 200.0f / p.WAVEL;
    ln.QHIGH[l] = s * s;
    ln.QLOW[l] = 2.0f * ln.QOBS[l] - ln.QHIGH[l];
    if (st.sw.TESTOUT) st.units.put(Out::LISTING, kWindowLine, {ln.QOBS[l], ln.QLOW[l], ln.QHIGH[l]});
  }
  float W = 0.0f;
  for (int32_t l = 1; l <= 20 && l <= ln.NLINE; ++l)
    W += ln.QHIGH[l] - ln.QLOW[l];
  W /= 40.0f;
  if (st.sw.TESTOUT) st.units.put(Out::LISTING, kMeanDelta, {p.TOLG, W});
  return W;
}

// Parameter card 2 (zero correction, print limits), or the first line card when that card
// is missing: then the card is left in v/code as the line card it is, so none of its values
// is lost, and true is returned.
bool read_parameter_card2(Zel12State& st, float& PRNTMR, float& PRNTLN, char INTENS, float& ZERCOR,
                          float (&v)[8], std::string (&code)[8]) {
  CARDIN(st);
  float mr = 0.0f, ml = 0.0f;
  ZERCOR = 0.0f;
  bool is_line_card = false;
  const ReadResult r2 = kParameterCard2.read_record(st.card.CARD, {&ZERCOR, &mr, &ml});
  if (!r2.ok()) {
    // With intensity codes a line card does not read as parameter card 2.
    if (INTENS == ' ') read_card(st, kParameterCard2, {&ZERCOR, &mr, &ml});
    is_line_card = true;
  } else if (ZERCOR >= 3.0f) {
    is_line_card = true;
  }
  if (is_line_card) {
    ZERCOR = 0.0f;
    PRNTMR = 4.0f;
    PRNTLN = 14.0f;
    st.units.put(Out::LISTING, kForgotCard2, {});
    read_line_card(st, INTENS, v, code);
  } else {
    PRNTMR = mr < 0.1f ? 4.0f : mr;
    PRNTLN = ml < 0.1f ? 14.0f : ml;
  }
  return is_line_card;
}

// Line cards until a card whose values sum to less than 0.1; values below 0.1 are blanks.
// The first card may already be in v/code.
void read_line_cards(Zel12State& st, char INTENS, bool is_line_card, float (&v)[8], std::string (&code)[8],
                     std::vector<float>& values, std::vector<std::string>& codes) {
  for (;;) {
    if (!is_line_card) {
      CARDIN(st);
      read_line_card(st, INTENS, v, code);
    }
    is_line_card = false;
    float sum = 0.0f;
    for (float x : v) sum += std::fabs(x);
    if (sum < 0.1f) break;
    for (int i = 0; i < 8; ++i) {
      if (v[i] < 0.1f) continue;
      values.push_back(v[i]);
      codes.push_back(code[i]);
    }
    if (values.size() > kInputKept) {
      values.resize(kInputKept);
      codes.resize(kInputKept);
    }
  }
}

// The input as read, listed, and its first 40 values in input order as the lines.
void list_input_and_keep_first(Zel12State& st, const std::vector<float>& values, const std::vector<std::string>& codes) {
  LineData& ln = st.lines;
  auto n = static_cast<int32_t>(values.size());
  for (Out u : {Out::LISTING, Out::SHORT}) {
    st.units.put(u, kWavelength, {st.par.WAVEL});
    st.units.put(u, kConsisted, {n});
  }
  list_values(st, kInputList, Out::LISTING, n, values.data(), codes.data());
  short_list(st, values, codes);
  ln.NLINE = std::min(n, kMaxLines);
  for (int32_t l = 1; l <= kMaxLines; ++l) {
    ln.QOBS[l] = l <= ln.NLINE ? values[l - 1] : 0.0f;
    ln.INTCODE[l] = l <= ln.NLINE ? codes[l - 1] : "  ";
  }
}

// The kind of input from its values (ascending and below 180: 2-theta; ascending beyond:
// Q; descending: d), converted to Q with the zero correction applied.  Returns whether the
// input was Q.
bool convert_to_q(Zel12State& st, float ZERCOR) {
  LineData& ln = st.lines;
  const Parameters& p = st.par;
  bool ascending = true;
  for (int32_t l = 1; l < std::min(ln.NLINE, 6); ++l)
    if (ln.QOBS[l + 1] < ln.QOBS[l]) ascending = false;
  const float F = 1e4f / p.WL2SQ;
  // The program's own pi/360 and 1e4/(lambda/2)^2 (see set_windows).
  const float pi360 = 3.14159265f / 360.0f;
  auto q_from_two_theta = [&](float twoth) {
    const float s = std::sin(twoth * pi360);
    return F * s * s;
  };
  bool q_input = false;
  if (ascending) {
    DUPCHK(st, 1);
    if (ln.NLINE >= 1 && ln.QOBS[ln.NLINE] < 180.0f) {
      st.units.put(Out::LISTING, kInputWas, {});
      st.units.put(Out::LISTING, kTwoThetas, {});
      for (int32_t l = 1; l <= ln.NLINE; ++l) {
        ln.TWOTH[l] = ln.QOBS[l] + ZERCOR;
        ln.QOBS[l] = q_from_two_theta(ln.TWOTH[l]);
      }
      st.units.put(Out::LISTING, kWavelength, {p.WAVEL});
    } else {
      q_input = true;
      st.units.put(Out::LISTING, kLinesUsed, {ln.NLINE});
      st.units.put(Out::LISTING, kInputWas, {});
      st.units.put(Out::LISTING, kQValues, {});
      for (int32_t l = 1; l <= ln.NLINE; ++l) {
        ln.TWOTH[l] = 2.0f * TETCAL(st, ln.QOBS[l]) * p.DEG + ZERCOR;
        if (std::fabs(ZERCOR) >= 1e-8f) ln.QOBS[l] = q_from_two_theta(ln.TWOTH[l]);
      }
    }
  } else {
    DUPCHK(st, 0);
    st.units.put(Out::LISTING, kInputWas, {});
    st.units.put(Out::LISTING, kDValues, {});
    // A d value below half the wavelength has no Bragg angle: the line is dropped.
    int32_t kept = 0;
    for (int32_t l = 1; l <= ln.NLINE; ++l) {
      const float d = ln.QOBS[l];
      if (d < 0.5f * p.WAVEL) {
        st.units.put(Out::LISTING, kDBelowHalf, {d});
        continue;
      }
      const int32_t K = ++kept;
      ln.INTCODE[K] = ln.INTCODE[l];
      ln.TWOTH[K] = cell::two_theta_from_sin_theta(p.WAVEL / (2.0f * d), p.DEG) + ZERCOR;
      ln.QOBS[K] = q_from_two_theta(ln.TWOTH[K]);
    }
    ln.NLINE = kept;
  }
  return q_input;
}

// The 2-theta tolerance: the windows from the punched one, and the one de Wolff's M20
// criterion (P. M. de Wolff (1968), J. Appl. Cryst. 1, 108-113) suggests, which replaces it
// (and the windows) when none was punched.
void set_tolerance(Zel12State& st, float& TOLGIN) {
  LineData& ln = st.lines;
  Parameters& p = st.par;
  const float W = set_windows(st);
  const float eps = ln.QOBS[20] / 1000.0f;
  const float E = W > 0.0f ? p.TOLG * eps / W : p.TOLG;
  st.units.put(Out::LISTING, kM20Text, {});
  st.units.put(Out::LISTING, kM20Box, {E});
  if (std::fabs(p.TOLG - TOLGIN) >= 0.0001f) {
    p.TOLG = std::min(2.0f * E, 0.06f);
    TOLGIN = p.TOLG;
    set_windows(st);
  }
}

// Equality limit QEQUAL: an eighth of the closest spacing of neighbouring lines (at most
// 8 E0, at least 0.5); lines closer than 1.6 E0 are named.
void set_equality_limit(Zel12State& st) {
  LineData& ln = st.lines;
  const Parameters& p = st.par;
  const float E0 = std::max(0.0005f * ln.QOBS[20], 0.8f);
  const float m = zone::closest_spacing(&ln.QOBS[0], ln.NLINE, 8.0f * E0, 1.6f * E0, [&](int32_t i, float D) {
    const float dtt = cell::two_theta_width_from_q_width(D, ln.QOBS[i + 1], p.WAVEL, p.DEG);
    st.units.put(Out::LISTING, kCloseLines, {i, D, dtt});
  });
  ln.QEQUAL = std::max(m / 8.0f, 0.5f);
  st.units.put(Out::LISTING, kEqual, {ln.QEQUAL});
}

}  // namespace

void LINEIN(Zel12State& st, float& PRNTMR, float& PRNTLN, int32_t, char INTENS, float& TOLGIN) {
  LineData& ln = st.lines;
  Parameters& p = st.par;
  st.units.put(Out::SHORT, kShortHead, {std::string_view(st.card.TITLE).substr(0, 70)});
  std::vector<float> values;
  std::vector<std::string> codes;
  float v[8];
  std::string code[8];
  float ZERCOR = 0.0f;
  const bool is_line_card = read_parameter_card2(st, PRNTMR, PRNTLN, INTENS, ZERCOR, v, code);
  read_line_cards(st, INTENS, is_line_card, v, code, values, codes);
  list_input_and_keep_first(st, values, codes);
  const bool q_input = convert_to_q(st, ZERCOR);
  // The Q values.
  if (!q_input) {
    st.units.put(Out::LISTING, kLinesUsed, {ln.NLINE});
    if (std::fabs(ZERCOR) > 0.0001f) st.units.put(Out::LISTING, kZeroApplied, {ZERCOR});
    st.units.put(Out::LISTING, kLeadsTo, {});
  }
  list_values(st, kQList, Out::LISTING, ln.NLINE, &ln.QOBS[1], &ln.INTCODE[1]);
  // Enough lines?
  if (ln.NLINE < 20) {
    st.units.put(Out::LISTING, kTooFew, {ln.NLINE});
    st.units.put(Out::CONSOLE, kTooFewConsole, {st.problems.number, ln.NLINE});
    ln.NLINE = 10;
    return;
  }
  if (ln.NLINE < 30) {
    st.units.put(Out::LISTING, kTriangle, {ln.NLINE});
    st.units.put(Out::LISTING, kRatherSmall, {});
  }
  // Test print of the corrected lines.
  if (st.sw.TESTOUT && std::fabs(ZERCOR) >= 0.0001f) {
    std::vector<OutItem> items;
    items.emplace_back(ZERCOR);
    for (int32_t l = 1; l <= ln.NLINE; ++l) items.emplace_back(ln.TWOTH[l]);
    for (int32_t l = 1; l <= ln.NLINE; ++l) items.emplace_back(ln.QOBS[l]);
    st.units.put(Out::LISTING, kZeroTest.write(items));
  }
  set_tolerance(st, TOLGIN);
  st.units.put(Out::SHORT, kTolgShort, {p.TOLG});
  set_equality_limit(st);
  // Basis limit: the lower limit of a basis constant, a 17th of the first line's Q.
  ln.ABCMIN = ln.QOBS[1] / 17.0f;
  const float edge = ln.ABCMIN > 0.0f ? cell::d_from_q(ln.ABCMIN) : 0.0f;
  st.units.put(Out::LISTING, kLowerLimit, {ln.ABCMIN, edge});
  if (ln.ABCMIN <= 2.0f) {
    st.units.put(Out::LISTING, kLargeCell, {});
    st.units.put(Out::CONSOLE, kLargeCellConsole, {st.problems.number});
  }
}

}  // namespace halvorin::zel12
