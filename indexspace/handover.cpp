/*
 * Collects accepted solutions as text records and turns them into a refinement deck at the end of
 * the run. TMPINIT resets the store, SOLWRITE adds one record per solution both in memory and on
 * the TMP unit, and MKDECK rereads the records in memory to build the deck. ENDRUN calls MKDECK
 * first, then GAPKRUN, and closes the listings with the elapsed time.
 */
#include "indexspace/handover.h"

#include <atomic>

#include "indexspace/celleval.h"
#include "indexspace/jarv_refine.h"
#include "lib/runtime/stop.h"
#include "lib/summary/runlog.h"
#include "lib/summary/stamps.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::jarv {

float JOBTIME(float /*unused*/) { return 0.0f; }

// Also clears WMOL and DOBS, so values for the deck must be set after this call.
void TMPINIT(JarvState& st) {
  st.hand.NSOL = 0;
  st.hand.WMOL = 0.0f;
  st.hand.DOBS = 0.0f;
  st.hand.tmp_records.clear();
}

std::string wide_field(float value, int decimals) {
  // Gives up one decimal at a time until the number fits: 12345.5 with 5 decimals needs 11
  // columns, so it comes back as 12345.5000.
  for (int d = decimals; d >= 0; --d) {
    std::string f = format_F(value, 10, d);
    if (f.find('*') == std::string::npos) return f;
  }
  // Beyond every fixed-point form: exponent form, which the readers also take.
  return format_E(value, 10, 3);
}

namespace {
std::string constants_record(const std::array<float, 6>& Q) {
  std::string rec;
  // The fields follow each other without separators, so each must be exactly 10 columns wide for
  // the record to be read back by position.
  for (float v : Q) rec += wide_field(v, 5);
  return rec;
}
}  // namespace

void SOLWRITE(JarvState& st, const std::array<float, 6>& Q) {
  ++st.hand.NSOL;
  std::string rec = constants_record(Q);
  st.hand.tmp_records.push_back(rec);
  st.units.put(TMP, rec);
}

// Scratch records converted by one worker at a time.
constexpr int32_t kCardsPerTake = 256;

// Cards are padded to 80 columns, as with 10 + 70 for a line and 60 + 20 for a lattice. A card
// starting with 0 closes the list of lines, and another closes the lattices.
void MKDECK(JarvState& st) {
  auto& deck = st.hand.deck;
  deck.clear();
  const int32_t NR = st.hand.NSOL > 99 ? 99 : st.hand.NSOL;
  static const Layout kParam("('9',19X,F10.6,3X,'1',6X,I4,3X,'1',2X,F10.3,F10.4,10X)");
  static const Layout kLattice("(6F10.5,20X)");
  deck.push_back(st.run.TITLE);
  deck.push_back(kParam.line({0.0f, NR, st.hand.WMOL, st.hand.DOBS}));
  for (int32_t i = 1; i <= st.lines.NLINE; ++i) deck.push_back(wide_field(st.lines.DINPUT[i], 6) + std::string(70, ' '));
  deck.push_back("0" + std::string(79, ' '));
  // The scratch records are read back with their own explicit points, each
  // on its own, so side by side.
  const auto& tmp = st.hand.tmp_records;
  // Sized beforehand so that each worker fills only its own slot and the cards keep the order of
  // the scratch records.
  std::vector<std::string> cards(tmp.size());
  // Several workers may set this at once. The run is stopped only after on_workers returns, by the
  // calling thread.
  std::atomic<bool> unreadable{false};
  on_workers(st, static_cast<int32_t>(tmp.size()), kCardsPerTake, [&](int32_t i) {
    const size_t k = static_cast<size_t>(i);
    std::array<float, 6> q{};
    const auto r = kLattice.read_record(tmp[k], {&q[0], &q[1], &q[2], &q[3], &q[4], &q[5]});
    if (!r.ok()) {
      unreadable = true;
      return;
    }
    cards[k] = constants_record(q) + std::string(20, ' ');
  });
  if (unreadable) error_stop(read_error("JARV.TMP"));
  for (auto& card : cards) deck.push_back(std::move(card));
  deck.push_back("0" + std::string(79, ' '));
  deck.push_back("END" + std::string(77, ' '));
  st.units.put(REF, deck);
}

// With no solutions the deck is still written and GAPKRUN still called; only the message differs.
void ENDRUN(JarvState& st) {
  MKDECK(st);
  if (st.hand.NSOL == 0) {
    st.units.put(SHT, Layout("(/,'No solutions retained')").write({}));
    st.units.put(CON, Layout("(/,' No solutions retained')").write({}));
  } else {
    st.units.put(SHT, Layout("(/,'Eliminating duplicates, refining & evaluating solutions')").write({}));
    st.units.put(CON, Layout("(/,' Removing duplicate solutions, refining and evaluating')").write({}));
  }
  GAPKRUN(st, st.opa.WLENG);
  const double elapsed = elapsed_seconds(st.run.T0SEC, SECNOW());
  static const Layout kEnd(
      "(/,'End of ',A,' ',A,' indexing run [',A7,' at ',A8,']',/,'   Total elapsed time for run:',F11.2,' sec')");
  static const Layout kEndConsole(
      "(/,' End of ',A,' ',A,' indexing run [',A7,' at ',A8,']',/,'    Total elapsed time for run:',F11.2,' sec',/)");
  const auto& id = st.id;
  st.units.put(OUT, kEnd, {id.PROGNAME, id.VERSION, DATENOW(), TIMENOW(), elapsed});
  st.units.put(SHT, kEnd, {id.PROGNAME, id.VERSION, DATENOW(), TIMENOW(), elapsed});
  st.units.put(CON, kEndConsole, {id.PROGNAME, id.VERSION, DATENOW(), TIMENOW(), elapsed});
  st.units.put(LOG, run_finish_record(id.PROGNAME, id.VERSION, elapsed));
}

}  // namespace halvorin::jarv
