#include "lib/zone/stage_reader.h"

#include <string>
#include <vector>

#include "lib/cell/kernel.h"
#include "lib/runtime/stop.h"
#include "lib/zone/reader.h"

namespace halvorin::zone {
namespace {

const Layout kParamCard("(3A1,1X,3I2,2F5.2,F10.5,4I2,2I1,I4,3I2,3F10.5)");
// A skipped problem on the console too, in every program's stage: the user would otherwise see
// the trial cells of the search and then the end of the run without a reason.
const Layout kSkippedConsole("(/,' Only',I4,' useful lines: the problem is skipped, nothing is refined')");

// The systems that the selection names, in the words of the extra-chance line.
constexpr const char* kSystemNames[4] = {"", "ORTHORHOMBIC", "MONOCLINIC  ", "TRICLINIIC  "};

// The next card; the end of the deck where a card is due stops the run.
std::string next_card(Deck& deck) {
  std::string card;
  if (!deck.take(card)) halvorin::error_stop(halvorin::eof_error(deck.name()));
  return card;
}

void own(const StageReader& r, const Layout& layout, std::initializer_list<halvorin::OutItem> items = {}) {
  r.st.units.put(r.own, layout, items);
}

void listing(const StageReader& r, const Layout& layout, std::initializer_list<halvorin::OutItem> items = {}) {
  r.st.units.put(r.listing, layout, items);
}

// A value and its code for each of n lines, in a layout of pairs.
void list_values(const StageReader& r, const Layout& layout, const float* values, const std::string* codes,
                 int32_t n) {
  std::vector<halvorin::OutItem> items;
  for (int32_t i = 1; i <= n; ++i) {
    items.emplace_back(values[i]);
    items.emplace_back(codes[i]);
  }
  if (items.empty()) return;
  for (const auto& rec : layout.write(items)) r.st.units.put(r.own, rec);
}

// The title card: false at the end of the deck or at its END title.
bool read_title(const StageReader& r) {
  auto& ln = r.st.lines;
  ++ln.NPROB;
  ln.NCARD = 0;
  std::string title_card;
  if (!r.deck.take(title_card) || is_end_title(title_of(title_card))) return false;
  r.st.title.TITLE = title_of(title_card);
  clear_lines(ln);
  return true;
}

// The parameter card with the defaults of its blank fields.
void read_parameter_card(const StageReader& r) {
  StageCard& p = r.card;
  const std::string card = next_card(r.deck);
  std::string man, instr, intens;
  std::array<int32_t, 4> nsyst{};
  float tol2 = 0, tol3 = 0, wavel = 0, wmol = 0, dobs = 0, tolg = 0;
  int32_t linco = 0, k = 0, nq1 = 0, nq2 = 0, nz1 = 0, nz2 = 0, nr = 0, inp = 0, lst = 0, j = 0;
  read_card_or_stop(r.deck, kParamCard, card,
                    {&man, &instr, &intens, &nsyst[1], &nsyst[2], &nsyst[3], &tol2, &tol3, &wavel, &linco, &k,
                     &nq1, &nq2, &nz1, &nz2, &nr, &inp, &lst, &j, &wmol, &dobs, &tolg});
  p.MAN = man.empty() ? ' ' : man[0];
  p.INSTR = instr.empty() ? ' ' : instr[0];
  p.INTENS = intens.empty() ? ' ' : intens[0];
  p.NSYST = nsyst;
  p.TOL2 = tol2 < 0.1f ? 3.0f : tol2;
  p.TOL3 = tol3 < 0.1f ? 4.5f : tol3;
  p.WAVEL = wavel < 0.1f ? 1.5405f : wavel;
  p.LINCO = linco;
  p.K = k;
  p.NQ1 = nq1 < 1 ? 3 : nq1;
  p.NQ2 = nq2 < 1 ? 6 : nq2;
  p.NZ1 = nz1 < 1 ? 6 : nz1;
  p.NZ2 = nz2 < 1 ? 6 : nz2;
  p.NR = nr;
  p.INP = inp;
  p.LST = lst;
  p.J = j;
  p.WMOL = wmol;
  p.DOBS = dobs;
  const bool blank = r.tolg_tenth_blank ? tolg <= 0.1f : tolg < 0.1f;
  p.TOLG = blank ? r.tolg_blank : tolg;
}

// The output switches that the parameter card sets.
void set_switches(const StageReader& r) {
  auto& sw = r.st.sw;
  sw.MOREOUT = r.card.K != 0;
  sw.LSTOUT = r.card.LST == 1;
  sw.TESTOUT = r.card.J != 0;
  if (sw.TESTOUT) sw.MOREOUT = true;
}

// The lines in input order, the selection of those used, and their conversion to Q by the
// kind of input (2-theta, Q or d), each step said in the own listing.
void read_and_convert_lines(const StageReader& r) {
  const StageReaderTexts& tx = r.texts;
  auto& ln = r.st.lines;
  int32_t overflow = 0;
  read_line_cards(
      ln, [&] { return next_card(r.deck); },
      [&r](const Layout& layout, const std::string& card, std::initializer_list<halvorin::InItem> items) {
        read_card_or_stop(r.deck, layout, card, items);
      },
      tx.line_card, tx.line_card_intens, r.card.INTENS == '1', overflow);
  own(r, tx.input_count, {ln.NINPUT});
  list_values(r, tx.input_values, ln.VINPUT.data(), ln.CINPUT.data(), ln.NINPUT);
  if (overflow > 0 && tx.too_many) own(r, *tx.too_many, {kMaxInput, kMaxInput});
  select_lines(ln);
  const bool at_conversion = tx.lines_used_at == LinesUsedAt::conversion;
  auto duplicate = [&r](float v) { own(r, r.texts.duplicate, {v}); };
  auto count = [&] {
    own(r, tx.lines_used, {ln.NOBS});
    own(r, tx.leads_to);
  };
  if (ascending_input(ln)) {
    sort_and_remove_duplicates(ln, 1, duplicate);
    if (two_theta_input(ln)) {
      own(r, tx.input_kind);
      own(r, tx.two_thetas);
      set_q_from_two_theta(ln, r.card.WAVEL, 0.0f);
      own(r, tx.wavelength, {r.card.WAVEL});
      if (at_conversion) count();
    } else {
      // Q input needs no conversion: its count comes first.
      if (at_conversion) own(r, tx.lines_used, {ln.NOBS});
      own(r, tx.input_kind);
      own(r, tx.q_values);
    }
  } else {
    sort_and_remove_duplicates(ln, 0, duplicate);
    own(r, tx.input_kind);
    own(r, tx.d_values);
    set_q_from_d(ln);
    if (at_conversion) count();
  }
  drop_unusable_lines(ln);
  if (!at_conversion) count();
  list_values(r, tx.q_list, ln.QOBS.data(), ln.INTCODE.data(), ln.NOBS);
}

// The lines' windows and the equality limit, with the output level and the limits.
void set_windows_and_equality_limit(const StageReader& r) {
  const StageReaderTexts& tx = r.texts;
  auto& ln = r.st.lines;
  tolerance_windows(ln, r.card.TOLG);
  if (r.st.sw.TESTOUT && tx.limits_head && tx.limits) {
    own(r, *tx.limits_head);
    for (int32_t i = 1; i <= ln.NOBS; ++i)
      own(r, *tx.limits,
          {ln.QOBS[static_cast<size_t>(i)], ln.QLOW[static_cast<size_t>(i)], ln.QHIGH[static_cast<size_t>(i)]});
  }
  ln.ABCMIN = 1.0f;
  ln.QEQUAL = equality_limit(ln, r.e0_override, [&](int32_t i, float d) {
    const float dtt = cell::two_theta_width_from_q_width(d, ln.QOBS[static_cast<size_t>(i + 1)], r.card.WAVEL,
                                                 cell::kDegreesPerRadian7);
    own(r, tx.close_lines, {i, d, dtt});
  });
  if (!r.st.sw.MOREOUT)
    own(r, tx.minimum_output);
  else if (!r.st.sw.TESTOUT)
    own(r, tx.intermediate_output);
  else
    own(r, tx.test_output);
  own(r, tx.lower_limit, {ln.ABCMIN});
  r.tolerances();
}

// Lattice cards up to the card whose first value is exactly 0, the first rows() of them
// into the table, each echoed with `store`; returns the cards read.
int32_t read_lattices(const StageReader& r, bool store) {
  const StageReaderTexts& tx = r.texts;
  auto& latt = r.st.latt;
  int32_t cards = 0;
  for (;;) {
    const std::string card = next_card(r.deck);
    std::array<float, 8> v{};
    read_card_or_stop(r.deck, tx.lattice_card, card, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]});
    if (v[0] == 0.0f) return cards;
    ++cards;
    if (!store) continue;
    if (cards <= latt.rows()) {
      auto& row = latt.LATT[static_cast<size_t>(cards)];
      for (size_t c = 1; c <= 6; ++c) row[c] = v[c - 1];
      row[kColI20] = 99.0f;
      row[kColMerit] = static_cast<float>(cards);
    } else if (cards == latt.rows() + 1) {
      listing(r, tx.exceeds, {latt.rows()});
    }
    std::vector<halvorin::OutItem> echo{cards};
    for (int32_t c = 0; c < tx.echo_values && c < 8; ++c) echo.emplace_back(v[static_cast<size_t>(c)]);
    for (const auto& rec : tx.echo.write(echo)) r.st.units.put(r.listing, rec);
  }
}

// The trial lattices, then the system preferences and the cell contents; the number of
// lattices kept.
int32_t read_trial_lattices(const StageReader& r) {
  const StageReaderTexts& tx = r.texts;
  own(r, tx.lattices_follow);
  listing(r, tx.to_be_refined);
  const int32_t cards = read_lattices(r, true);
  const int32_t nr = cards < r.st.latt.rows() ? cards : r.st.latt.rows();
  r.st.latt.NLATT = nr;
  listing(r, tx.finished, {nr});
  for (size_t s = 1; s <= 3; ++s)
    if (r.card.NSYST[s] == 1) own(r, tx.extra_chance, {kSystemNames[s]});
  own(r, tx.weight, {r.card.WMOL});
  own(r, tx.density, {r.card.DOBS});
  return nr;
}

}  // namespace

int32_t read_stage_problem(const StageReader& r) {
  for (;;) {
    if (!read_title(r)) {
      listing(r, r.texts.end);
      return -1;
    }
    r.st.sw.MOREOUT = true;
    r.st.sw.TESTOUT = true;
    r.st.sw.LSTOUT = false;
    read_parameter_card(r);
    if (r.card.NR == 0) {
      listing(r, r.texts.no_solutions);
      listing(r, r.texts.end);
      return -1;
    }
    r.title_page();
    set_switches(r);
    read_and_convert_lines(r);
    if (r.st.lines.NOBS < r.min_lines) {
      r.skipped(r.st.lines.NOBS);
      r.st.units.put(kConsoleUnit, kSkippedConsole, {r.st.lines.NOBS});
      read_lattices(r, false);  // the problem's lattice cards, up to its "0" card
      continue;
    }
    set_windows_and_equality_limit(r);
    return read_trial_lattices(r);
  }
}

}  // namespace halvorin::zone
