#include "exhaustive/pbcards.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "exhaustive/pbmain.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"
#include "lib/runtime/numeric.h"
#include "lib/runtime/stop.h"

namespace halvorin::pemb {

using halvorin::Layout;
using halvorin::OutItem;

namespace {

constexpr std::string_view kScratchName = "PEMB.$$$";
// The end-of-dataset record that a "**" card leaves on the scratch file; read as a line
// card its value is negative and ends the line list.
constexpr std::string_view kEndMarker = "-1.0000000000000000000000000000000000000";
// The code letters of the header card, FLAG(1) to FLAG(18) in order.
constexpr std::string_view kCodeLetters = "CTHOM3QPVXLZA14SFG";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Columns from..to (1-based) of a record, blank padded.
std::string columns(std::string_view record, size_t from, size_t to) {
  std::string s;
  for (size_t c = from; c <= to; ++c) s += c <= record.size() ? record[c - 1] : ' ';
  return s;
}

void data_error(PembState& st) { ++st.deck.NERR; }

// Moves every non-blank character of columns first..first+2 right over blanks.
void right_justify(std::array<char, kCardWidth + 1>& C, size_t first) {
  bool moved = true;
  while (moved) {
    moved = false;
    for (size_t i = first; i < first + 2; ++i) {
      if (C[i] != ' ' && C[i + 1] == ' ') {
        std::swap(C[i], C[i + 1]);
        moved = true;
      }
    }
  }
}

// ------------------------------------------------------------------ the line table

void move_line(Lines& L, int32_t to, int32_t from) {
  L.TTH[to] = L.TTH[from];
  L.DTTH[to] = L.DTTH[from];
  L.WL[to] = L.WL[from];
  L.QOBS[to] = L.QOBS[from];
  L.DOBS[to] = L.DOBS[from];
  L.ER[to] = L.ER[from];
  L.SURE[to] = L.SURE[from];
  L.IORIG[to] = L.IORIG[from];
  L.IGIV[to] = L.IGIV[from];
}

void clear_line(Lines& L, int32_t i) {
  L.TTH[i] = L.DTTH[i] = L.WL[i] = L.QOBS[i] = L.DOBS[i] = L.ER[i] = 0.0f;
  L.SURE[i] = false;
  L.IORIG[i] = L.IGIV[i] = 0;
}

void swap_lines(Lines& L, int32_t a, int32_t b) {
  std::swap(L.TTH[a], L.TTH[b]);
  std::swap(L.DTTH[a], L.DTTH[b]);
  std::swap(L.WL[a], L.WL[b]);
  std::swap(L.QOBS[a], L.QOBS[b]);
  std::swap(L.DOBS[a], L.DOBS[b]);
  std::swap(L.ER[a], L.ER[b]);
  std::swap(L.SURE[a], L.SURE[b]);
  std::swap(L.IORIG[a], L.IORIG[b]);
  std::swap(L.IGIV[a], L.IGIV[b]);
}

void drop_line(PembState& st, int32_t i) {
  Lines& L = st.lines;
  int32_t& n = st.params.NLINE;
  for (int32_t j = i; j < n; ++j) move_line(L, j, j + 1);
  clear_line(L, n);
  --n;
}

// ------------------------------------------------------------------ header card

void set_flags(PembState& st) {
  auto& F = st.params.FLAG;
  F.fill(false);
  for (int32_t c = 1; c <= 12; ++c) {
    size_t k = kCodeLetters.find(st.deck.CODES[c]);
    if (k != std::string_view::npos) F[k + 1] = true;
  }
  // (a) no system letter: search them all
  bool any_system = false;
  for (int32_t k = kCubic; k <= kTriclinic; ++k) any_system = any_system || F[k];
  if (!any_system)
    for (int32_t k = kCubic; k <= kTriclinic; ++k) F[k] = true;
  // (b) without trace output the level trace and the trap messages are left out too
  if (!F[kFlagZ]) {
    F[kFlagF] = true;
    F[kFlagG] = true;
  }
  // (c) X keeps the ten-smallest-cells filter on unless the letter is given
  F[kFlagX] = !F[kFlagX];
}

// ------------------------------------------------------------------ line cards

struct LineCard {
  float X = 0.0f;
  float Y = 0.0f;
  std::string code;
  int32_t h = 0, k = 0, l = 0;
  float W = 0.0f;
  char code_letter() const { return code.empty() ? ' ' : code[0]; }
};

// Next line card of the scratch copy; false at its end.
bool read_line_card(halvorin::RecordSource& src, LineCard& card) {
  static const Layout kLineCard("(2F10.5,1X,A1,3I3,3X,F10.5)");
  card = LineCard{};
  halvorin::ReadResult r = kLineCard.read(src, {&card.X, &card.Y, &card.code, &card.h, &card.k, &card.l, &card.W});
  if (r.status == halvorin::ReadStatus::end_of_file) return false;
  if (!r.ok()) halvorin::stop_on(r);
  return true;
}

// The observed line i from its card: 2-theta, Q, d, the errors, the given indices.
void convert_line(PembState& st, int32_t i, const LineCard& card) {
  Lines& L = st.lines;
  const auto& F = st.params.FLAG;
  const auto dim = static_cast<int32_t>(kMaxLine);
  const std::span<const float> WL(&L.WL[0], kMaxLine + 2);
  const std::span<const float> DTTH(&L.DTTH[0], kMaxLine + 2);

  L.WL[i] = card.W;
  if (L.WL[i] <= 0.0f) L.WL[i] = PICKVAL(i - 1, WL, dim, L.WL[0]);
  L.IORIG[i] = i;
  L.IGIV[i] = 0;

  const float X = card.X;
  const float Y = card.Y;
  float sin_t = 0.0f;
  float cos_t = 1.0f;
  if (!F[kFlagA]) {
    // X > 0 here: a zero card was skipped and a negative one ended the list.
    float rel = 0.0f;
    if (F[kFlagQ]) {
      L.QOBS[i] = X > 1.0f ? X * 1.0e-4f : X;
      L.DOBS[i] = 1.0f / std::sqrt(L.QOBS[i]);
      rel = Y / X * 0.5f;
    } else {
      L.DOBS[i] = X;
      L.QOBS[i] = 1.0f / (X * X);
      rel = Y / X;
    }
    if (L.WL[i] <= 0.0f) L.WL[i] = L.DOBS[1] / 2048.0f;
    sin_t = L.WL[i] * 0.5f / L.DOBS[i];
    if (!(sin_t > 0.0f && sin_t < 1.0f)) {
      static const Layout kInconsistent(
          "('LINE D=',E14.6,' 1/D**2=',E14.6,' INCONSISTENT WITH',' WAVELENGTH=',E14.6)");
      st.io.units.put(st.listu.LUOUT, kInconsistent.write({L.DOBS[i], L.QOBS[i], L.WL[i]}));
      data_error(st);
      sin_t = 0.9999f;
    }
    cos_t = std::sqrt(1.0f - sin_t * sin_t);
    L.TTH[i] = std::atan2(sin_t, cos_t) * 114.5915f;
    L.DTTH[i] = PICKVAL(i - 1, DTTH, dim, 0.0f);
    if (rel > 0.0f) L.DTTH[i] = rel * sin_t * 114.5915f / cos_t;
  } else {
    L.TTH[i] = X;
    L.DTTH[i] = Y;
    if (F[kFlagTheta]) {
      L.TTH[i] *= 2.0f;
      L.DTTH[i] *= 2.0f;
    }
    if (F[kFlag4Theta]) {
      L.TTH[i] *= 0.5f;
      L.DTTH[i] *= 0.5f;
    }
    if (L.WL[i] <= 0.0f) {
      st.io.units.put(st.listu.LUOUT, "ANGLES GIVEN, BUT NO WAVELENGTH .");
      st.io.units.put(kConsole, " ANGLES GIVEN, BUT NO WAVELENGTH .");
      // The stop code cannot be an exit status here; it is named in the stop message.
      halvorin::error_stop(std::string(halvorin::kStopMessage) + " Stop code 2222");
    }
    if (L.DTTH[i] <= 0.0f) L.DTTH[i] = PICKVAL(i - 1, DTTH, dim, 0.0f);
    const float half_angle = L.TTH[i] * 0.008726647f;
    sin_t = std::sin(half_angle);
    cos_t = std::cos(half_angle);
    if (sin_t > 0.0f) {
      L.DOBS[i] = L.WL[i] * 0.5f / sin_t;
      L.QOBS[i] = 1.0f / (L.DOBS[i] * L.DOBS[i]);
    } else {
      // No d for an angle of 0 or 360 degrees and beyond: the line goes as a zero line.
      L.DOBS[i] = 0.0f;
      L.QOBS[i] = 0.0f;
    }
  }
  if (!std::isfinite(L.QOBS[i]) || !std::isfinite(L.DOBS[i])) {
    // A d or Q beyond single precision has no usable value: dropped as a zero line, and
    // listed as one rather than as an infinite d.
    L.DOBS[i] = 0.0f;
    L.QOBS[i] = 0.0f;
  }
  L.ER[i] = sin_t > 0.0f ? L.QOBS[i] * L.DTTH[i] * cos_t * 6.283186f / (sin_t * 360.0f) : 0.0f;

  L.SURE[i] = card.code_letter() == ' ';
  if (card.h != 0 || card.k != 0 || card.l != 0) {
    L.SURE[i] = true;
    const int32_t largest = std::max({std::abs(card.h), std::abs(card.k), std::abs(card.l)});
    if (largest >= 10) {
      static const Layout kExcessive(
          "('EXCESSIVE GIVEN H,K,L, PROBABLY MISPUNCHED',/,"
          "'VALUES FOR H,K,L MUST BE RIGHT JUSTIFIED IN COL 23-25,26-28,29- 31.',/,"
          "2F10.5,1X,A1,3I3,F10.5,/,1X)");
      st.io.units.put(st.listu.LUOUT,
          kExcessive.write({card.X, card.Y, std::string(1, card.code_letter()), card.h, card.k, card.l, card.W}));
    }
    Given& G = st.given;
    if (G.NGIV < kMaxBas) {
      ++G.NGIV;
      G.GQ[G.NGIV] = L.QOBS[i];
      G.GH[G.NGIV] = card.h;
      G.GK[G.NGIV] = card.k;
      G.GL[G.NGIV] = card.l;
      G.GORIG[G.NGIV] = i;
      L.IGIV[i] = G.NGIV;
    }
  }
}

// Reads the line cards; returns the number of lines read.
int32_t read_lines(PembState& st, halvorin::RecordSource& src) {
  const int32_t stated = st.params.NLINE;
  const int32_t room = std::min(stated, st.limits.MXLINE);
  int32_t count = 0;
  LineCard card;
  bool ended = false;
  while (count < room) {
    if (!read_line_card(src, card) || card.X < 0.0f) {
      ended = true;
      break;
    }
    if (card.X == 0.0f) continue;
    ++count;
    convert_line(st, count, card);
  }
  if (!ended && count == st.limits.MXLINE && stated >= st.limits.MXLINE) {
    // The table is full: a further line would go past its end.  Look ahead for one.
    while (read_line_card(src, card) && card.X >= 0.0f) {
      if (card.X == 0.0f) continue;
      static const Layout kTooMany("('TOO MANY LINES: THE LINE TABLE HOLDS ONLY',I4,' LINES.',/)");
      st.io.units.put(st.listu.LUOUT, kTooMany.write({st.limits.MXLINE}));
      data_error(st);
      return count;
    }
  }
  if (count != stated && stated != st.limits.MXLINE) {
    static const Layout kStated("('WARNING:  ',I4,' LINES STATED BUT ONLY',I4,' FOUND.',/)");
    st.io.units.put(st.listu.LUOUT, kStated.write({stated, count}));
    data_error(st);
  }
  return count;
}

// Sorts the lines by Q and drops zero, duplicate and deviation-less lines.
void sort_and_check(PembState& st) {
  static const Layout kDuplicate(
      "('THE LINE D =',E14.6,', 1/D**2 =',E14.6,' IS ZERO OR','DUPLICATE: DROPPED FOR FURTHER LISTING.')");
  static const Layout kNoDeviation(
      "('THE LINE D =',E14.6,', 1/D**2 =',E14.6,' HAS ZERO OR','INCONSISTENT MAXIMUM DEVIATION STATED: DROPPED')");
  Lines& L = st.lines;
  bool changed = true;
  while (changed && st.params.NLINE > 0) {
    changed = false;
    for (int32_t i = 1; i <= st.params.NLINE; ++i) {
      const bool zero_or_same = !(L.QOBS[i] > 0.0f) || (i > 1 && L.QOBS[i] == L.QOBS[i - 1]);
      if (zero_or_same || !(L.ER[i] > 0.0f)) {
        const Layout& message = zero_or_same ? kDuplicate : kNoDeviation;
        st.io.units.put(st.listu.LUOUT, message.write({L.DOBS[i], L.QOBS[i]}));
        drop_line(st, i);
        data_error(st);
        changed = true;
        break;
      }
      if (i > 1 && L.QOBS[i] < L.QOBS[i - 1]) {
        swap_lines(L, i, i - 1);
        changed = true;
      }
    }
  }
}

void list_lines(PembState& st) {
  static const Layout kHeading(
      "(/,/,29X,20A3,/,/,45X,'LIST OF EXPERIMENTAL LINES',/,"
      "3(3X,'2-THETA  1/D**2      D    ER(1/D**2)   '),/)");
  static const Layout kTitle("(20A3)");
  static const Layout kRow(
      "(1X,2(F9.3,F9.6,F9.4,E11.3,1X,A1,' *'),F9.3,F9.6,F9.4,E11.3,1X,A1)");
  // The items view the groups: the groups must outlive them.
  const std::vector<std::string> groups = halvorin::words(st.deck.TITLE, 20, 3);
  std::vector<OutItem> title(groups.begin(), groups.end());
  st.io.units.put(st.listu.LUOUT, kHeading.write(title));
  st.io.units.put(st.runlog.LUHEAD, kTitle.write(title));

  const int32_t n = st.params.NLINE;
  if (n <= 2) {
    static const Layout kInsufficient("('INSUFFICIENT NUMBER OF LINES',/)");
    st.io.units.put(st.listu.LUOUT, kInsufficient.write({}));
    data_error(st);
    return;
  }
  const Lines& L = st.lines;
  const int32_t rows = (n + 2) / 3;
  for (int32_t r = 1; r <= rows; ++r) {
    std::vector<OutItem> items;
    for (int32_t i = r; i <= n; i += rows) {
      items.emplace_back(L.TTH[i]);
      items.emplace_back(L.QOBS[i]);
      items.emplace_back(L.DOBS[i]);
      items.emplace_back(L.ER[i]);
      // The sure flag as the digit of its byte.
      items.emplace_back(L.SURE[i] ? '1' : '0');
    }
    st.io.units.put(st.listu.LUOUT, kRow.write(items));
  }
}

void echo_parameters(PembState& st) {
  static const Layout kEcho(
      "('NUMBER OF EXPERIMENTAL LINES .......= ',I10,/,"
      "'MAXIMUM NUMBER OF EXTRANEOUS LINES .= ',I10,/,"
      "'DEGENERESCENCE INDEX ...............= ',I10,/,"
      "'MAXIMUM FOR H**2+K**2+L**2(1ST LINES) ',I10,/,"
      "'MAXIMUM C.P.U. TIME (MINUTES) ......= ',F10.2,/,"
      "'MAXIMUM GIVEN UNIT CELL VOLUME .....= ',F10.2,/,"
      "'MINIMUM QUELMO ''FIGURE OF MERIT'' ...= ',F10.2,/,"
      "'SPECIFIED WAVELENGTH ...............= ',F10.5,/)");
  static const Layout kMolecular(
      "('MOLECULAR VOLUME (ANGSTROM**3) .....= ',F10.4,/,"
      "'MOLECULAR MASS .....................= ',F10.2,/,"
      "'EXPERIMENTAL DENSITY ...............= ',F10.4,/,"
      "'ESTIMATED ERROR ON DENSITY .........= ',E10.3,/)");
  Params& P = st.params;
  const auto& V = st.deck.PVAL;
  if (P.NEXTR < 0) P.NEXTR = 0;
  st.io.units.put(st.listu.LUOUT, kEcho.write({P.NLINE, P.NEXTR, P.NDEG, P.MAXH1, V[5], P.VMAX, P.FMMIN, st.lines.WL[0]}));
  if (P.FLAG[kFlagV]) st.io.units.put(st.listu.LUOUT, kMolecular.write({P.MOLVOL, V[8], V[9], V[10]}));
}

void reasonable_volume(PembState& st) {
  static const Layout kReasonable("('MAX. REASONABLE VOL. FOR UNIT CELL ..=',F10.2)");
  const float er = st.lines.ER[st.params.NLINE];
  const float vmax = st.params.VMAX;
  st.lines.QLIM = std::max(er * er * er, 1.0f / (vmax * vmax));
  // Both terms can underflow to 0 for extreme decks: the volume is then beyond any field.
  const float vreas = st.lines.QLIM > 0.0f ? 1.0f / std::sqrt(st.lines.QLIM) : HUGE_VALF;
  st.io.units.put(st.listu.LUOUT, kReasonable.write({vreas}));
}

}  // namespace

// ------------------------------------------------------------------ small services

float PICKVAL(int32_t N, std::span<const float> ARR, int32_t DIM, float DEF) {
  (void)DIM;
  if (N == 0 || N < 0 || static_cast<size_t>(N) >= ARR.size()) return DEF;
  return ARR[N];
}

int32_t PICKINT(int32_t N, std::span<const int32_t> ARR, int32_t DIM, int32_t DEF) {
  (void)DIM;
  if (N == 0 || N < 0 || static_cast<size_t>(N) >= ARR.size()) return DEF;
  return ARR[N];
}

int32_t IAND32(int32_t I, int32_t J) { return I & J; }

int32_t round_to_int(float value) {
  // value + 0.5 truncated, held to the 32-bit range (NaN gives the lowest value)
  return halvorin::trunc_clamped(static_cast<double>(value) + 0.5, INT32_MIN, INT32_MAX);
}

// ------------------------------------------------------------------ deck pass

void clean_card(std::array<char, kCardWidth + 1>& C, int32_t n) {
  bool numbered = true;
  for (size_t c = 1; c <= 8; ++c) numbered = numbered && is_digit(C[c]);
  if (numbered) {
    // A sequence number in front: the card moves left and the number goes to 73-80.
    for (size_t c = 1; c <= 8; ++c) C[80 + c] = C[c];
    for (size_t c = 1; c <= 80; ++c) C[c] = C[c + 8];
  }
  if (n == 1) return;
  for (size_t c = 1; c <= 72; ++c) {
    if (C[c] == 'O') C[c] = '0';
    if (C[c] == 'I') C[c] = '1';
  }
  if (n < 3) return;
  bool marked = false;
  for (size_t c = 1; c <= 45; ++c) {
    if (C[c] == ',') C[c] = '.';
    if (C[c] == 'P') {
      C[c] = ' ';
      marked = true;
    }
  }
  if (marked) C[22] = 'P';
  // Blanks in an index field read as zeros: "1  " would be 100.
  right_justify(C, 23);
  right_justify(C, 26);
  right_justify(C, 29);
}

namespace {

enum class CardKind { card, end_of_dataset, end_of_deck };

// One card of the deck as the deck pass takes it: "/*" ends the deck, "**" ends a dataset
// (the card counter n starts again), any other card is counted and cleaned into C.
CardKind take_card(std::array<char, kCardWidth + 1>& C, const std::string& record, int32_t& n) {
  for (size_t c = 1; c <= 80; ++c) C[c] = c <= record.size() ? record[c - 1] : ' ';
  if (C[1] == '/' && C[2] == '*') return CardKind::end_of_deck;
  if (C[1] == '*' && C[2] == '*') {
    n = 0;
    return CardKind::end_of_dataset;
  }
  ++n;
  clean_card(C, n);
  return CardKind::card;
}

// The scratch copy read back card by card: the deck read again from its start and cleaned
// as the deck pass cleaned it, so no copy of a deck of any length is held in memory.
class ScratchCopy : public halvorin::RecordSource {
 public:
  explicit ScratchCopy(halvorin::RecordSource& deck) : deck_(deck) {}
  bool next(std::string& record) override {
    std::string raw;
    if (ended_ || !deck_.next(raw)) return false;
    switch (take_card(C_, raw, n_)) {
      case CardKind::end_of_deck: ended_ = true; return false;
      case CardKind::end_of_dataset: record = kEndMarker; break;
      case CardKind::card: record.assign(C_.begin() + 1, C_.begin() + 81); break;
    }
    ++pos_;
    return true;
  }
  const std::string& name() const override { return name_; }
  int32_t record_number() const override { return pos_; }

 private:
  halvorin::RecordSource& deck_;
  std::array<char, kCardWidth + 1> C_{};
  int32_t n_ = 0;
  int32_t pos_ = 0;
  bool ended_ = false;
  std::string name_{kScratchName};
};

}  // namespace

void list_deck(PembState& st) {
  CPUTIME(st);
  st.io.units.put(st.listu.LUOUT, "LIST OF DATA CARDS  ");
  Deck& D = st.deck;
  D.scratch.clear();
  // A deck that can be read again is not kept: the dataset is read from it a second time.
  const bool keep = !st.io.rewind_deck;
  auto& C = D.CARD;
  int32_t n = 0;
  std::string record;
  while (st.io.deck && st.io.deck->next(record)) {
    const CardKind kind = take_card(C, record, n);
    if (kind == CardKind::end_of_deck) break;
    if (kind == CardKind::end_of_dataset) {
      if (keep) D.scratch.emplace_back(kEndMarker);
      st.io.units.put(st.units.LUSCR, kEndMarker);
      st.io.units.put(st.listu.LUOUT, std::string(128, '*'));
      continue;
    }
    if (n == 1) D.STEER = record.substr(0, 8) + std::string(8 - std::min<size_t>(record.size(), 8), ' ');
    st.io.units.put(st.listu.LUOUT, "      " + std::string(C.begin() + 1, C.begin() + 83));
    std::string cleaned(C.begin() + 1, C.begin() + 81);
    st.io.units.put(st.units.LUSCR, cleaned);
    if (keep) D.scratch.push_back(std::move(cleaned));
  }
  st.io.units.put(st.listu.LUOUT, "* END OF DATA CARDS. *");
}

// ------------------------------------------------------------------ parameter card

void parse_parameter_card(PembState& st) {
  static const Layout kIllegal("('ILLEGAL CHARACTER  ',1X,A1,' , IGNORED. ')");
  auto& V = st.deck.PVAL;
  V.fill(0.0f);
  int32_t k = 1;
  double value = 0.0;
  double scale = 1.0;
  bool point = false;
  auto store = [&] {
    // Values beyond single precision are held at its largest value.
    if (k <= kParamValues) V[k] = static_cast<float>(std::min(value, double(FLT_MAX)));
  };
  for (size_t c = 1; c <= 72; ++c) {
    const char ch = st.deck.PCARD[c];
    if (ch == ' ') continue;
    if (ch == ',') {
      store();
      ++k;
      value = 0.0;
      scale = 1.0;
      point = false;
      if (k > kParamValues + 1) return;  // the twelfth comma ends the card
      continue;
    }
    if (is_digit(ch)) {
      const double d = ch - '0';
      if (!point) {
        value = value * 10.0 + d;
      } else {
        scale /= 10.0;
        value += d * scale;
      }
      continue;
    }
    if (ch == '.' && !point) {
      point = true;
      continue;
    }
    st.io.units.put(st.listu.LUOUT, kIllegal.write({std::string(1, ch)}));
    data_error(st);
  }
  store();
}

// ------------------------------------------------------------------ the dataset

DataOutcome read_dataset(PembState& st) {
  std::unique_ptr<halvorin::RecordSource> copy;
  if (st.io.rewind_deck && st.io.deck) {
    st.io.rewind_deck();
    copy = std::make_unique<ScratchCopy>(*st.io.deck);
  } else {
    copy = std::make_unique<halvorin::TextSource>(st.deck.scratch, std::string(kScratchName));
  }
  halvorin::RecordSource& src = *copy;
  Deck& D = st.deck;
  Params& P = st.params;
  Lines& L = st.lines;

  std::string record;
  if (!src.next(record)) {
    D.EMPTY = true;
    return DataOutcome::empty;
  }
  for (size_t c = 1; c <= 12; ++c) D.CODES[c] = c <= record.size() ? record[c - 1] : ' ';
  D.TITLE = columns(record, 13, 72);
  set_flags(st);

  if (!src.next(record)) halvorin::error_stop(halvorin::eof_error(kScratchName));
  for (size_t c = 1; c <= 72; ++c) D.PCARD[c] = c <= record.size() ? record[c - 1] : ' ';
  parse_parameter_card(st);

  const auto& V = D.PVAL;
  P.NLINE = round_to_int(V[1]);
  if (P.NLINE == 0) P.NLINE = st.limits.MXLINE;
  P.NEXTR = round_to_int(V[2]);
  P.NDEG = round_to_int(V[3]);
  if (P.NDEG == 0) P.NDEG = 2;
  P.NDEG = std::min(P.NDEG, st.limits.MXBAS);
  P.MAXH1 = round_to_int(V[4]);
  if (P.MAXH1 == 0) P.MAXH1 = 6;
  if (V[5] == 0.0f) {
    P.TLIM = 100000;
  } else {
    // Minutes times 60, truncated: a limit below one second truncates to 0 and suspends the
    // search at its first check, which is how a user suspends a run on purpose.
    P.TLIM = halvorin::trunc_clamped(static_cast<double>(V[5]) * 60.0, 0, INT32_MAX);
  }
  P.VMAX = V[6] < 0.01f ? 1000.0f : V[6];
  P.FMMIN = V[7] == 0.0f ? 4.0f : V[7];
  L.WL[0] = V[11];
  if (P.FLAG[kFlagV]) {
    if (V[8] > 0.0f && V[9] > 0.0f) {
      P.MOLVOL = V[8] / (V[9] * 0.6023f);
    } else {
      // Without mass and density there is no molecular volume to bound the cell by.
      static const Layout kNoVolume("('MOLECULAR MASS AND DENSITY MUST BE GIVEN WITH CODE V',/)");
      st.io.units.put(st.listu.LUOUT, kNoVolume.write({}));
      data_error(st);
      P.MOLVOL = 0.0f;
    }
  }
  auto& F = P.FLAG;
  if (F[kFlagQ]) F[kFlagA] = false;
  if (!F[kFlagA]) {
    F[kFlag4Theta] = false;
    F[kFlagTheta] = false;
  }

  P.NLINE = read_lines(st, src);

  if (P.NEXTR != 0) {
    bool any_unsure = false;
    for (int32_t i = 1; i <= P.NLINE; ++i) any_unsure = any_unsure || !L.SURE[i];
    if (!any_unsure)
      for (int32_t i = 1; i <= P.NLINE; ++i) L.SURE[i] = false;
  }
  if (L.WL[0] <= 0.0f) L.WL[0] = L.WL[1];

  sort_and_check(st);

  Given& G = st.given;
  for (int32_t g = 1; g <= G.NGIV; ++g) {
    G.IGPOS[g] = 0;
    for (int32_t i = 1; i <= P.NLINE; ++i)
      if (L.IORIG[i] == G.GORIG[g]) G.IGPOS[g] = i;
  }

  list_lines(st);
  echo_parameters(st);
  reasonable_volume(st);
  return DataOutcome::read;
}

// ------------------------------------------------------------------ index limits

void upper_limits(PembState& st) {
  static const Layout kLimits(
      "('UPPER LIMITS FOR THE INDICES OF BASIC LINES  ',/,(' LINE NO.',I2,'   H**2+K**2+L**2...',I3))");
  const Params& P = st.params;
  const Lines& L = st.lines;
  Search& S = st.search;
  const int32_t last = std::max(P.NLINE, int32_t{1});
  int32_t p = 1;
  int32_t skipped = 0;
  for (int32_t j = 1; j <= kMaxBas; ++j) {
    while (!L.SURE[p] && skipped < P.NEXTR && p < last) {
      ++p;
      ++skipped;
    }
    const float limit = L.QOBS[1] > 0.0f
                            ? L.QOBS[p] * static_cast<float>(P.MAXH1) / L.QOBS[1] + 1.00001f
                            : 1.0f;
    // The index tables end at the sum 1000: a larger limit would reach past them.
    if (!(limit < static_cast<float>(kMaxIndexSum)))
      S.LIMH[j] = kMaxIndexSum;
    else if (limit < 1.0f)
      S.LIMH[j] = 1;
    else
      S.LIMH[j] = static_cast<int32_t>(limit);
    if (p < last) ++p;
  }
  S.NBAS = std::min(6 + P.NDEG, kMaxBas);
  std::vector<OutItem> items;
  for (int32_t j = 1; j <= S.NBAS; ++j) {
    items.emplace_back(j);
    items.emplace_back(S.LIMH[j]);
  }
  st.io.units.put(st.listu.LUOUT, kLimits.write(items));
}

}  // namespace halvorin::pemb
