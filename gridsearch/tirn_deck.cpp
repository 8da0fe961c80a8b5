/*
 * Carries the trial cells from the search to the GAPK stage as fixed-width text. SOLWRITE stores
 * each cell as a scratch record, and MKDECK later reads the records back and writes them behind
 * the title, parameter and line cards. Each card goes both to the deck in memory and to the
 * reference unit. deck_misfit formats the problem's values beforehand, to find one its card cannot
 * hold.
 */
#include "gridsearch/tirn_deck.h"

#include <cmath>

#include "lib/runtime/format.h"
#include "lib/zone/units.h"

namespace halvorin::tirngapk {
namespace {

using halvorin::Layout;

const Layout kScratch("(6F13.5)");
const Layout kScratchRead("(6F13.5,20X)");
const Layout kTitle("(A)");
const Layout kParameter("('9',19X,F10.6,3X,'1',6X,I4,3X,'1',2X,F10.3,F10.4,10X)");
const Layout kLineCard("(F10.6,70X)");
const Layout kZeroCard("('0',79X)");
const Layout kLatticeCard("(6F13.5,20X)");
const Layout kEndCards("('0',79X,/,'END',77X)");

void card(TirnState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  // One layout can give several records: the slash in kEndCards makes two cards.
  for (const auto& rec : layout.write(items)) {
    st.deck.push_back(rec);
    st.units.put(kRefUnit, rec);
  }
}

// A value too wide for its field is written as asterisks, which the stage could not read back.
bool misfits(const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  return layout.line(items).find('*') != std::string::npos;
}

}  // namespace

std::string deck_misfit(const Problem& p) {
  // The solution count is not known yet, so its upper limit is tried.
  if (misfits(kParameter, {p.WAVEL, kMaxSolutions, p.WMOL, p.DOBS})) return "the wavelength";
  for (int32_t i = 1; i <= p.N; ++i)
    if (misfits(kLineCard, {p.D[static_cast<size_t>(i)]})) return "the d-spacing of line " + std::to_string(i);
  // The search's Q(D) and Q(E) lie within these bounds, the negative ones the widest to write.
  const float qd = 2.0f * std::sqrt(p.QB * p.QC), qe = 2.0f * std::sqrt(p.QA * p.QC);
  if (misfits(kLatticeCard, {p.QA, p.QB, p.QC, -qd, -qe, p.QF})) return "the basis set";
  return {};
}

void SOLWRITE(TirnState& st, const std::array<float, 6>& Q) {
  ++st.prob.NSOL;
  const std::string rec = kScratch.line({Q[0], Q[1], Q[2], Q[3], Q[4], Q[5]});
  st.scratch.push_back(rec);
  st.units.put(kTmpUnit, rec);
}

void MKDECK(TirnState& st) {
  const auto& p = st.prob;
  // NSOL counts every cell written; the deck stops at the limit.
  const int32_t nr = p.NSOL < kMaxSolutions ? p.NSOL : kMaxSolutions;
  st.deck.clear();
  card(st, kTitle, {p.TITLE});
  card(st, kParameter, {p.WAVEL, nr, p.WMOL, p.DOBS});
  for (int32_t i = 1; i <= p.NDECK; ++i) card(st, kLineCard, {p.D[static_cast<size_t>(i)]});
  card(st, kZeroCard, {});
  for (int32_t i = 0; i < nr && static_cast<size_t>(i) < st.scratch.size(); ++i) {
    std::array<float, 6> q{};
    kScratchRead.read_record(st.scratch[static_cast<size_t>(i)], {&q[0], &q[1], &q[2], &q[3], &q[4], &q[5]});
    card(st, kLatticeCard, {q[0], q[1], q[2], q[3], q[4], q[5]});
  }
  card(st, kEndCards, {});
  // Built last, once all cards are in st.deck.
  st.gapk_deck = zone::Deck(st.deck, "TIRN.REF");
}

}  // namespace halvorin::tirngapk
