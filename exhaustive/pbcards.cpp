// The dataset read from the scratch copy: the header card and its code letters, the
// parameter card and its values with their defaults; the line cards, their checks and the
// listing follow in files of their own.
#include "exhaustive/pbcards.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>

#include "exhaustive/pbcards_stages.h"
#include "lib/runtime/format.h"
#include "lib/runtime/numeric.h"
#include "lib/runtime/stop.h"

namespace halvorin::pemb {

using halvorin::Layout;

namespace {

// The code letters of the header card, FLAG(1) to FLAG(18) in order.
constexpr std::string_view kCodeLetters = "CTHOM3QPVXLZA14SFG";

// Columns from..to (1-based) of a record, blank padded.
std::string columns(std::string_view record, size_t from, size_t to) {
  std::string s;
  for (size_t c = from; c <= to; ++c) s += c <= record.size() ? record[c - 1] : ' ';
  return s;
}

// ------------------------------------------------------------------ header card

void set_flags(PembState& st) {
  auto& F = st.params.FLAG;
  F.fill(false);
  for (int32_t c = 1; c <= 12; ++c) {
    size_t k = kCodeLetters.find(st.deck.CODES[c]);
    if (k != std::string_view::npos) F[k + 1] = true;
  }
  // No system letter: search them all.
  bool any_system = false;
  for (int32_t k = kCubic; k <= kTriclinic; ++k) any_system = any_system || F[k];
  if (!any_system)
    for (int32_t k = kCubic; k <= kTriclinic; ++k) F[k] = true;
  // Without trace output the level trace and the trap messages are left out too.
  if (!F[kFlagZ]) {
    F[kFlagF] = true;
    F[kFlagG] = true;
  }
  // The ten-smallest-cells filter stays on unless the letter X is given.
  F[kFlagX] = !F[kFlagX];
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
  const std::unique_ptr<halvorin::RecordSource> copy = open_scratch_copy(st);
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

}  // namespace halvorin::pemb
