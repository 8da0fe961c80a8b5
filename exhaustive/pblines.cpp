// The line cards: every observed line turned into 2-theta, Q = 1/d**2, d and an error in Q,
// its given indices kept, and the count of lines held against the parameter card.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>

#include "exhaustive/pbcards.h"
#include "exhaustive/pbcards_stages.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace halvorin::pemb {

using halvorin::Layout;

namespace {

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

}  // namespace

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

}  // namespace halvorin::pemb
