// Input reader: one dataset block (title, line cards, keyword cards), its checks, the
// parameter echo and the derived quantities of the trials.
#include <algorithm>
#include <cmath>
#include <limits>

#include "trialerror/druso.h"
#include "lib/runtime/files.h"
#include "lib/runtime/numeric.h"
#include "lib/runtime/stop.h"

namespace halvorin::druso {

namespace {

// The keyword list; a word's "*" becomes "/" while it is in use in a block.
constexpr std::string_view kWords =
    "*OH1*OK1*OL1*OS1*OH2*OK2*OL2*OS2*OH3*OK3*OL3*OS3*KH*KK*KL*KS*THH*THK*THL*THS*MERIT*NIX*"
    "LIST*OMIT*SELECT*USE*IQ*MONO*MH1*MK1*ML1*MH2*MK2*ML2*MH3*MK3*ML3*MS1*MS2*MS3*MH4*MK4*ML4*"
    "MS4*CHOICE*CONTINUE*MONOGAM*MONOSET*MRESONE*MRESTWO*VCRIT*IDIV*SHORT*TRIC*D1*SSQTL*D2*CEM*"
    "VOL*WAVE*DENS*EDENS*MOLW*.";

// Slot order of the integer and real keywords.
constexpr int32_t Keywords::*kIntField[kIntSlots] = {
    &Keywords::OH1, &Keywords::OK1, &Keywords::OL1, &Keywords::OS1, &Keywords::OH2,
    &Keywords::OK2, &Keywords::OL2, &Keywords::OS2, &Keywords::OH3, &Keywords::OK3,
    &Keywords::OL3, &Keywords::OS3, &Keywords::KH, &Keywords::KK, &Keywords::KL,
    &Keywords::KS, &Keywords::THH, &Keywords::THK, &Keywords::THL, &Keywords::THS,
    &Keywords::MERIT, &Keywords::NIX, &Keywords::LIST, &Keywords::OMIT, &Keywords::SELECT,
    &Keywords::USE, &Keywords::IQ, &Keywords::MONO, &Keywords::MH1, &Keywords::MK1,
    &Keywords::ML1, &Keywords::MH2, &Keywords::MK2, &Keywords::ML2, &Keywords::MH3,
    &Keywords::MK3, &Keywords::ML3, &Keywords::MS1, &Keywords::MS2, &Keywords::MS3,
    &Keywords::MH4, &Keywords::MK4, &Keywords::ML4, &Keywords::MS4, &Keywords::CHOICE,
    &Keywords::CONTINUE, &Keywords::MONOGAM, &Keywords::MONOSET, &Keywords::MRESONE,
    &Keywords::MRESTWO, &Keywords::VCRIT, &Keywords::IDIV, &Keywords::SHORT, &Keywords::TRIC};
constexpr float Keywords::*kRealField[kRealSlots] = {
    &Keywords::D1, &Keywords::SSQTL, &Keywords::D2, &Keywords::CEM, &Keywords::VOL,
    &Keywords::WAVE, &Keywords::DENS, &Keywords::EDENS, &Keywords::MOLW};

constexpr int32_t kMaxItem = 26, kMaxKey = 10, kMaxValue = 15;

int32_t default_use(int32_t n) { return n >= 19 ? 19 : n; }

[[noreturn]] void refuse(Druso& st, std::string_view text) {
  // the block cannot run: say why in both listings and stop
  st.units.put(OUT, text);
  st.units.put(CND, text);
  error_stop(std::string(text));
}

std::string next_card(Druso& st) {
  std::string card;
  if (st.io.input == nullptr || !st.io.input->next(card))
    error_stop(eof_error(st.io.input != nullptr ? st.io.input->name() : "input"));
  card.resize(80, ' ');
  return card;
}

// Position (1-based) of a keyword in the word list, 0 when it is not there or already used.
int32_t look_up(std::string& words, const std::string& key) {
  // an empty keyword would match the empty word between the last "*" and the "." that ends
  // the list, one slot past the real keywords
  if (key.empty()) return 0;
  int32_t pos = 0;
  size_t i = 0;
  while (i < words.size() && words[i] != '.') {
    const char mark = words[i];
    size_t end = i + 1;
    while (end < words.size() && words[end] != '*' && words[end] != '/' && words[end] != '.') ++end;
    ++pos;
    if (mark == '*' && words.compare(i + 1, end - i - 1, key) == 0) {
      words[i] = '/';
      return pos;
    }
    i = end;
  }
  return 0;
}

// One keyword item; returns the status it sets (0 when it leaves the status alone).
int32_t take_item(const std::string& item, std::string& words,
                  std::array<int32_t, kIntSlots>& ints, std::array<float, kRealSlots>& reals) {
  const size_t eq = item.find('=');
  // an item without "=" names no value: a keyword error rather than a guess at its length
  if (eq == std::string::npos) return 1;
  const std::string key = item.substr(0, eq);
  const std::string value = item.substr(eq + 1);
  if (key.size() > kMaxKey || value.size() > kMaxValue) return 1;
  const int32_t pos = look_up(words, key);
  if (pos == 0) return 2;
  int32_t kind = 0, ival = 0;
  float rval = 0;
  NUMFLD(value, kind, rval, ival);
  if (kind == 3) return 3;
  if (pos < kFirstReal) {
    if (kind == 1) {
      ints[static_cast<size_t>(pos - 1)] = ival;
      return 0;
    }
    int32_t t = 0;
    // a real too large for an integer keyword is not a number it can hold
    if (!trunc_checked(rval, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), t))
      return 3;
    ints[static_cast<size_t>(pos - 1)] = t;
    return 4;
  }
  if (kind == 2) {
    reals[static_cast<size_t>(pos - kFirstReal)] = rval;
    return 0;
  }
  reals[static_cast<size_t>(pos - kFirstReal)] = static_cast<float>(ival);
  return 5;
}

// In single precision with the program's own radians per degree (0.01745329), so the trials
// see the same sin^2 theta as ever; the kernel converts through d and rounds differently.
float to_sin2(const Keywords& kw, float v) {
  switch (kw.CHOICE) {
    case 0: return v;
    case 2: {
      const float s = std::sin(v * 0.01745329f);
      return s * s;
    }
    case 3: {
      const float s = std::sin(v * 0.008726646f);
      return s * s;
    }
    case 4: return v > 0.0f ? (kw.WAVE * kw.WAVE / 4.0f) / (v * v) : 0.0f;
    default: return (kw.WAVE * kw.WAVE / 4.0f) * v;
  }
}

void echo(Druso& st, bool use_capped) {
  static const Layout kPrintAll("(' PRINT ALL TRIALS WITH IQ GE',I5)");
  static const Layout kStop("(' STOP LIMITS')");
  static const Layout kMerit(
      "(' FIGURE OF MERIT REQUIRED=',I5,/,' MAX NUMBER OF UNINDEXED LINES IN FIGURE OF MERIT "
      "TEST=',I5)");
  static const Layout kAdjusted("(' THE 7 FIRST LINES ADJUSTED BY THEIR HIGHER ORDERS')");
  static const Layout kAll("(' CUBIC,TETRAGONAL,HEXAGONAL AND ORTHOROMBIC SYMMETRY')");
  static const Layout kOrtho("(' ORTHOROMBIC SYMMETRY')");
  static const Layout kLimits(
      "(' MAX CELL EDGE=',F5.1,' MAX CELL VOLUME=',F10.1,/,' D1=',F10.6,' SSQTL=',F10.6,' D2=',"
      "F10.6,' WAVE=',F10.6)");
  static const Layout kDensity(
      "(1X,'MOLAR WEIGHT=',F10.3,' DENSITY=',F10.3,/,' MAX. DENSITY DEVIATION=',F10.3)");
  static const Layout kZ("(' Z=',I4,' DETERMINANT WINDOW=',2E14.6)");
  static const Layout kZFull("(' DENSITY TABLE FULL: ONLY THE FIRST',I4,' Z VALUES ARE USED')");
  static const Layout kCapped("(' NUMBER OF TEST LINES LIMITED TO',I5)");
  const Keywords& k = st.kw;
  if (k.LIST != 0) st.units.put({OUT, CND}, kPrintAll, {k.IQ});
  st.units.put({OUT, CND}, kStop, {});
  st.units.put({OUT, CND}, kMerit, {k.MERIT, k.NIX});
  if (k.IDIV != 0) st.units.put({OUT, CND}, kAdjusted, {});
  st.units.put({OUT, CND}, k.OMIT == 0 ? kAll : kOrtho, {});
  st.units.put({OUT, CND}, kLimits, {k.CEM, std::fabs(k.VOL), k.D1, k.SSQTL, k.D2, k.WAVE});
  if (k.DENS - 0.00001f > 0.0f) {
    st.units.put({OUT, CND}, kDensity, {k.MOLW, k.DENS, k.EDENS});
    for (int32_t z = 1; z <= st.ts.NDW; ++z)
      st.units.put({OUT, CND}, kZ, {z, st.ts.DWLO[static_cast<size_t>(z - 1)], st.ts.DWHI[static_cast<size_t>(z - 1)]});
  }
  if (st.ts.density_full) st.units.put({OUT, CND}, kZFull, {kMaxZ});
  if (use_capped) st.units.put({OUT, CND}, kCapped, {k.USE});
}

void density_table(Druso& st) {
  const Keywords& k = st.kw;
  TestBlock& t = st.ts;
  t.NDW = 0;
  t.density = k.DENS - 0.00001f > 0.0f;
  if (!t.density) return;
  const double w6 = std::pow(static_cast<double>(k.WAVE), 6.0);
  for (int32_t z = 1; z <= kMaxZ; ++z) {
    const double mz = static_cast<double>(k.MOLW) * z;
    const double lo = w6 * std::pow(0.6023 * (k.DENS - k.EDENS), 2.0) / (64.0 * mz * mz);
    const double hi = w6 * std::pow(0.6023 * (k.DENS + k.EDENS), 2.0) / (64.0 * mz * mz);
    // a window beyond single precision would reach the listing and the checks as infinity
    const double top = static_cast<double>(std::numeric_limits<float>::max());
    if (!(std::fabs(lo) <= top && std::fabs(hi) <= top))
      refuse(st, " **ERROR** DENSITY WINDOW OUT OF RANGE: CHECK DENS, EDENS AND MOLW.");
    t.DWLO[static_cast<size_t>(z - 1)] = static_cast<float>(lo);
    t.DWHI[static_cast<size_t>(z - 1)] = static_cast<float>(hi);
    t.NDW = z;
    const double vdense = mz / ((k.DENS + k.EDENS) * 0.6023);
    if (vdense > std::fabs(k.VOL)) return;
  }
  // the table is full: the check goes on with the 100 values it holds
  t.density_full = true;
}

}  // namespace

std::array<int32_t, kIntSlots> default_int_slots() {
  const Keywords d;
  std::array<int32_t, kIntSlots> s{};
  for (size_t i = 0; i < s.size(); ++i) s[i] = d.*kIntField[i];
  return s;
}

std::array<float, kRealSlots> default_real_slots() {
  const Keywords d;
  std::array<float, kRealSlots> s{};
  for (size_t i = 0; i < s.size(); ++i) s[i] = d.*kRealField[i];
  return s;
}

void slots_to_keywords(const std::array<int32_t, kIntSlots>& ints,
                       const std::array<float, kRealSlots>& reals, Keywords& kw) {
  for (size_t i = 0; i < ints.size(); ++i) kw.*kIntField[i] = ints[i];
  for (size_t i = 0; i < reals.size(); ++i) kw.*kRealField[i] = reals[i];
}

void DIGIDX(char ch, int32_t& digit, int32_t& error) {
  constexpr std::string_view kDigits = "0123456789";
  const size_t p = kDigits.find(ch);
  if (p == std::string_view::npos) {
    digit = -1;
    error = 1;
    return;
  }
  digit = static_cast<int32_t>(p);
  error = 0;
}

namespace {

// Adds the digits of a whole part (read from its last digit: 1, 10, 100, ...) or of a
// fraction (from its first: 1/10, 1/100, ...) to v; blanks are skipped, any other
// character that is not a digit gives false.
bool add_digits(std::string_view digits, bool fraction, double& v) {
  double scale = fraction ? 10 : 1;
  for (size_t n = 0; n < digits.size(); ++n) {
    const char c = fraction ? digits[n] : digits[digits.size() - 1 - n];
    if (c == ' ') continue;
    int32_t d = 0, err = 0;
    DIGIDX(c, d, err);
    if (err != 0) return false;
    v += fraction ? d / scale : d * scale;
    scale *= 10;
  }
  return true;
}

}  // namespace

void NUMFLD(std::string_view text, int32_t& kind, float& realval, int32_t& intval) {
  std::string t(text);
  bool negative = false;
  const size_t minus = t.find('-');
  if (minus != std::string::npos) {
    negative = true;
    t[minus] = ' ';
  }
  realval = 0;
  intval = 0;
  const size_t point = t.find('.');
  if (point == std::string::npos) {
    // a value beyond 32 bits is not a number this program can hold; leading zeros are
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0, scale = 1;
    for (size_t i = t.size(); i-- > 0;) {
      if (t[i] == ' ') continue;
      int32_t d = 0, err = 0;
      DIGIDX(t[i], d, err);
      if (err != 0 || (d != 0 && (scale > 1000000000LL || v + d * scale > limit))) {
        kind = 3;
        return;
      }
      v += d * scale;
      if (scale <= 1000000000LL) scale *= 10;
    }
    intval = static_cast<int32_t>(negative ? -v : v);
    kind = 1;
    return;
  }
  double v = 0;
  const std::string_view all(t);
  if (!add_digits(all.substr(0, point), false, v) || !add_digits(all.substr(point + 1), true, v)) {
    kind = 3;
    return;
  }
  if (v > static_cast<double>(std::numeric_limits<float>::max())) {
    kind = 3;
    return;
  }
  realval = static_cast<float>(negative ? -v : v);
  kind = 2;
}

void KEYCARD(Druso& st, std::array<int32_t, kIntSlots>& ints,
             std::array<float, kRealSlots>& reals, int32_t& status) {
  std::string words(kWords);
  status = 0;
  std::string item;
  // The item that ends the card with an error is kept, so the message can name it.
  auto fault = [&](int32_t s) {
    status = s;
    st.keyfault = {item, st.io.input != nullptr ? st.io.input->record_number() : 0};
  };
  for (;;) {
    const std::string card = next_card(st);
    for (char c : card) {
      if (c == ' ') continue;
      if (c != ',' && c != '*') {
        item.push_back(c);
        if (static_cast<int32_t>(item.size()) > kMaxItem) {
          fault(1);
          return;
        }
        continue;
      }
      // the item ends here
      if (item.empty()) continue;  // empty items are ignored
      const size_t eq = item.find('=');
      const std::string key = item.substr(0, eq);
      if (key.size() > kMaxKey ||
          (eq != std::string::npos && item.size() - eq - 1 > kMaxValue)) {
        fault(1);
        return;
      }
      if (c == '*' && key.compare(0, 3, "END") == 0) return;
      const int32_t s = take_item(item, words, ints, reals);
      if (s == 1 || s == 2 || s == 3) {
        fault(s);
        return;
      }
      item.clear();
      if (s != 0) status = s;
    }
  }
}

namespace {

// What was wrong with the item that ended a keyword card with status 1, 2 or 3.
std::string keyword_fault_text(const KeywordFault& f, int32_t status) {
  const size_t eq = f.item.find('=');
  const std::string key = f.item.substr(0, eq);
  std::string what;
  if (status == 1) {
    what = eq == std::string::npos && f.item.size() <= static_cast<size_t>(kMaxKey)
               ? "ITEM " + f.item + " HAS NO VALUE (NO = SIGN)"
               : "ITEM " + f.item + " IS TOO LONG";
  } else if (status == 2 && key.empty()) {
    what = "ITEM " + f.item + " NAMES NO KEYWORD";
  } else if (status == 2) {
    // Known words stand in the list between "*" and the next mark.
    const bool known = kWords.find("*" + key + "*") != std::string_view::npos ||
                       kWords.find("*" + key + ".") != std::string_view::npos;
    what = known ? "KEYWORD " + key + " IS GIVEN TWICE" : "KEYWORD " + key + " IS NOT KNOWN";
  } else {
    what = "THE VALUE OF KEYWORD " + key + " IS NOT A NUMBER";
  }
  return what;
}

}  // namespace

void reset_block(Druso& st) {
  st.kw = Keywords{};
  st.ln = LineBlock{};
  st.ts = TestBlock{};
  st.run = RunBlock{};
  st.cand = CandBlock{};
  st.mono = MonoBlock{};
  st.tric = TricBlock{};
  const int32_t evalpass = st.ref.evalpass;  // kept for the whole run
  st.ref = RefineBlock{};
  st.ref.evalpass = evalpass;
}

namespace {

// The title card and the line cards up to the first value that is not positive, echoed to
// the listings; the number of lines read.
int32_t read_title_and_lines(Druso& st) {
  static const Layout kTitle("(A)");
  static const Layout kLine("(F16.6,3X,A4)");
  std::string title = next_card(st);
  st.units.put({OUT, CND}, kTitle, {title});

  LineBlock& ln = st.ln;
  int32_t n = 0;
  for (;;) {
    std::string card;
    if (st.io.input == nullptr || !st.io.input->next(card))
      error_stop(eof_error(st.io.input != nullptr ? st.io.input->name() : "input"));
    float value = 0;
    std::string note;
    const ReadResult rr = kLine.read_record(card, {&value, &note});
    if (!rr.ok()) error_stop(read_error(st.io.input->name(), st.io.input->record_number()));
    if (!(value > 0.0f)) break;
    if (n >= kMaxLines) refuse(st, " **ERROR** MORE THAN 100 OBSERVED LINES.");
    ln.SSTOBS[static_cast<size_t>(n)] = value;
    note.resize(4, ' ');
    ln.LINTXT[static_cast<size_t>(n)] = note;
    ++n;
    st.units.put({OUT, CND}, kLine, {value, note});
  }
  return n;
}

// The keyword card over the defaults, USE and IQ defaulting to what the line count gives.
void read_keyword_card(Druso& st, int32_t use0, int32_t iq0) {
  std::array<int32_t, kIntSlots> ints = default_int_slots();
  std::array<float, kRealSlots> reals = default_real_slots();
  ints[25] = use0;  // USE
  ints[26] = iq0;   // IQ
  int32_t status = 0;
  KEYCARD(st, ints, reals, status);
  if (status == 1 || status == 2 || status == 3) {
    static const Layout kInvalid(
        "(' **ERROR** PROGRAM CONTROL CARD INVALID.',/,' PROBABLY MISSING COMMA OR DELIMITER "
        "KEYWORD',/,' OR UNIDENTIFIED KEYWORD.')");
    st.units.put({OUT, CND}, kInvalid, {});
    // The next console line says where and what, or the user is left to guess at the card.
    const std::string where = st.io.input != nullptr
                                  ? " " + st.io.input->name() + ", RECORD " + std::to_string(st.keyfault.record) + ": "
                                  : " ";
    error_stop(" **ERROR** PROGRAM CONTROL CARD INVALID.\n" + where + keyword_fault_text(st.keyfault, status));
  }
  slots_to_keywords(ints, reals, st.kw);
}

// The switches the keywords set (a negative VOL asks for the half-volume pass first), and
// the refusal of values no trial could run with.
void apply_and_check_keywords(Druso& st) {
  Keywords& k = st.kw;
  RunBlock& r = st.run;
  // the switch is only compared with 0..3, so the largest TRIC may keep its own value
  r.TRICSW = k.TRIC < std::numeric_limits<int32_t>::max() ? k.TRIC + 1 : k.TRIC;
  if (k.VOL < 0.0f) {
    r.NEGVOL = 1;
    k.MONO = 135;
    k.MONOSET = 7;
    r.VSTATE = 1;
  }
  k.VOL = std::fabs(k.VOL);
  if (k.VOL == 0.0f) refuse(st, " **ERROR** VOL MUST NOT BE 0.");
  if (!(k.CEM > 0.0f)) refuse(st, " **ERROR** CEM MUST BE POSITIVE.");
  if (!(k.WAVE > 0.0f)) refuse(st, " **ERROR** WAVE MUST BE POSITIVE.");
  // no two values of sin^2 theta lie 1 or more apart, so such a tolerance indexes every line
  // with every cell and the trials would run for hours
  if (!(k.D1 < 1.0f && k.D2 < 1.0f)) refuse(st, " **ERROR** D1 AND D2 MUST BE LESS THAN 1.");
  if (k.DENS > 0.0f && !(k.MOLW > 0.0f))
    refuse(st, " **ERROR** DENS GIVEN WITHOUT A POSITIVE MOLW.");
  // the trial steppers walk every index up to its limit and the solvers multiply squared
  // indices in 32 bits; far larger limits would overflow them (and never end)
  for (const int32_t limit : {k.OH1, k.OK1, k.OL1, k.OH2, k.OK2, k.OL2, k.OH3, k.OK3, k.OL3, k.KH,
                              k.KK, k.KL, k.THH, k.THK, k.THL, k.MH1, k.MK1, k.ML1, k.MH2, k.MK2,
                              k.ML2, k.MH3, k.MK3, k.ML3, k.MH4, k.MK4, k.ML4})
    if (limit > kMaxIndex) refuse(st, " **ERROR** AN INDEX LIMIT ABOVE 25 IS NOT ALLOWED.");
  // the monoclinic angle limit in single precision with the program's own radians per degree
  const float cosm = std::cos(static_cast<float>(k.MONO) * 0.01745329f);
  st.ts.COSLIM = 4.0f * cosm * cosm;
}

// The observed values as sin^2 theta, each a diffraction angle, in ascending order.
void convert_lines_to_sin2(Druso& st) {
  LineBlock& ln = st.ln;
  const int32_t n = ln.NOBS;
  for (int32_t i = 0; i < n; ++i) {
    const float s = to_sin2(st.kw, ln.SSTOBS[static_cast<size_t>(i)]);
    // sin^2 theta outside (0,1) is no diffraction angle; nothing downstream could use it
    if (!(s > 0.0f && s < 1.0f)) {
      static const Layout kRange("(' **ERROR** SINE SQUARE THETA OUT OF RANGE FOR LINE NUMBER=',I3)");
      st.units.put({OUT, CND}, kRange, {i + 1});
      error_stop(" **ERROR** SINE SQUARE THETA OUT OF RANGE.");
    }
    ln.SSTOBS[static_cast<size_t>(i)] = s;
  }
  for (int32_t i = 1; i < n; ++i) {
    // the trials and the higher-order check walk the lines in ascending order
    if (ln.SSTOBS[static_cast<size_t>(i)] < ln.SSTOBS[static_cast<size_t>(i - 1)]) {
      static const Layout kOrder("(' **ERROR** OBSERVED LINES NOT IN ASCENDING ORDER AT LINE NUMBER=',I3)");
      st.units.put({OUT, CND}, kOrder, {i + 1});
      error_stop(" **ERROR** OBSERVED LINES NOT IN ASCENDING ORDER.");
    }
  }
}

// USE and IQ left at their defaults follow the higher-order check; USE is held to the lines
// of the block and the test table.  True when USE had to be lowered to fit.
bool settle_test_line_count(Druso& st, int32_t use0, int32_t iq0) {
  Keywords& k = st.kw;
  int32_t use = k.USE, iq = k.IQ;
  HIORDER(st, use, iq);
  if (k.IQ == iq0) k.IQ = iq;
  if (k.USE == use0) k.USE = use;
  // no more test lines than the block holds (and the table takes)
  bool capped = false;
  const int32_t usemax = std::min(st.ln.NOBS, kMaxTest);
  if (k.USE > usemax) {
    k.USE = usemax;
    capped = true;
  }
  if (k.USE < 0) k.USE = 0;
  return capped;
}

// The scaled tolerances, the smallest sin^2 theta of a cell edge and the volume bounds of the
// trials (the first volume pass is half the volume when VOL was negative).
void set_trial_bounds(Druso& st) {
  const Keywords& k = st.kw;
  TestBlock& t = st.ts;
  RunBlock& r = st.run;
  t.ID1 = scaled(k.D1);
  t.ID2 = scaled(k.D2);
  t.SMIN = k.WAVE * k.WAVE / (4.0f * k.CEM * k.CEM);
  t.SMIN3 = k.WAVE * k.WAVE / (3.0f * k.CEM * k.CEM);
  t.ZMIN = t.SMIN3;
  const float w2 = k.WAVE * k.WAVE;
  t.WL6 = w2 * w2 * w2 / 64.0f;
  for (int32_t i = 0; i < 4; ++i) {
    const float v = 500.0f * static_cast<float>(i + 1);
    t.DETV[static_cast<size_t>(i)] = t.WL6 / (v * v);
  }
  r.VFULL = k.VOL;
  r.VCUR = r.NEGVOL == 1 ? k.VOL / 2.0f : k.VOL;
  r.VPASS = r.NEGVOL == 1 ? 1 : 0;
  t.DVOL = t.WL6 / (r.VCUR * r.VCUR);
  t.SMINW = t.SMIN;
  // the volume bounds of the trials are single-precision determinants: a wavelength or a
  // volume that puts them beyond the range leaves no bound to test against
  if (!(std::isfinite(t.WL6) && std::isfinite(t.DVOL) && std::isfinite(t.SMIN3)))
    refuse(st, " **ERROR** WAVE, CEM OR VOL OUT OF RANGE.");
}

// The scaled test lines, stopping at the first line with sin^2 theta above 0.327 (USE and
// IQ then follow it), and the first crystal system to try.
void take_test_lines(Druso& st) {
  static const Layout kCut("(' NUMBER OF LINES WITH SQ LESS THAN 0.327 NOT EQUAL TO',I5)");
  static const Layout kTest("(' NUMBER OF TEST LINES=',I5,' IQ REQUIRED=',I5)");
  Keywords& k = st.kw;
  TestBlock& t = st.ts;
  const int32_t oldUse = k.USE;
  for (int32_t i = 1; i <= oldUse; ++i) {
    const float s = st.ln.SSTOBS[static_cast<size_t>(i - 1)];
    if (s > 0.327f) {
      st.units.put({OUT, CND}, kCut, {oldUse});
      k.USE = i - 1;
      k.IQ = k.USE - 3;
      break;
    }
    t.ISST[static_cast<size_t>(i - 1)] = scaled(s);
  }
  st.units.put({OUT, CND}, kTest, {k.USE, k.IQ});
  if (k.IQ < 1 || k.IQ > k.USE) refuse(st, " **ERROR** IQ MUST LIE BETWEEN 1 AND THE NUMBER OF TEST LINES.");
  t.ITOP = k.USE >= 1 ? t.ISST[static_cast<size_t>(k.USE - 1)] + 60 : 60;
  st.run.ISYS = k.OMIT == 0 ? CUBIC : ORTHORHOMBIC;
  st.run.ISYSTR = st.run.ISYS;
}

}  // namespace

void RDINPUT(Druso& st) {
  reset_block(st);
  st.units.put(CON, " OPTIMIZED CODE - VERSION JANUARY 1990 ");
  st.units.put(CND, " VERSION JANUARY 1990 ");
  st.units.put(OUT, " VERSION JANUARY 1990 ");

  const int32_t n = read_title_and_lines(st);
  st.ln.NOBS = n;
  st.run.NREAD = n;
  const int32_t use0 = default_use(n);
  const int32_t iq0 = use0 - 3;

  read_keyword_card(st, use0, iq0);
  apply_and_check_keywords(st);
  convert_lines_to_sin2(st);
  const bool capped = settle_test_line_count(st, use0, iq0);
  density_table(st);
  echo(st, capped);
  set_trial_bounds(st);
  take_test_lines(st);
}

}  // namespace halvorin::druso
