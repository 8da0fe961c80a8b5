/*
 * Takes a run from the deck listing to the closing summary, with all results passed between the
 * steps in the shared state. NEXTR and NERR, as they stand after the dataset is read, decide
 * whether the index limits are set and the search started, in that order. A refusal goes to the
 * listing and is also returned, and PBMAIN turns a non-empty result into an error stop once the
 * files are closed. Refused and searched runs alike pass through the summary, which reads NSOL,
 * STEER and TITLE.
 */
#include "exhaustive/pbdriver.h"

#include <string>
#include <vector>

#include "exhaustive/pbcards.h"
#include "lib/runtime/format.h"
#include "lib/summary/lister.h"

namespace halvorin::pemb {

using halvorin::Layout;

std::vector<std::string> PBDRIVER(PembState& st) {
  st.limits = Limits{};
  list_deck(st);
  std::vector<std::string> refused;
  // The closing slash of each layout adds a blank record: the listing gets it, but only the first
  // record, the message itself, is returned.
  auto refuse = [&st, &refused](const Layout& layout) {
    const std::vector<std::string> records = layout.write({});
    st.io.units.put(st.listu.LUOUT, records);
    refused.push_back(records.front());
  };
  if (read_dataset(st) == DataOutcome::empty) {
    // A deck without a dataset searches nothing: refused, or the run would end as a search
    // that found no cell.
    static const Layout kNoDataset("('***************** NO DATASET IN PEMB.DAT, NO EXECUTION ********',/)");
    refuse(kNoDataset);
  } else {
    static const Layout kTooMany("('TOO MANY POSSIBLY EXTRANEOUS LINES',/)");
    static const Layout kDataErrors("('***************** DATA ERRORS, NO EXECUTION ********',/)");
    if (st.params.NEXTR > 100) {
      refuse(kTooMany);
      refuse(kDataErrors);
    } else if (st.deck.NERR > 0) {
      refuse(kDataErrors);
    } else {
      upper_limits(st);
      search_sequence(st);
    }
  }
  write_summary(st);
  return refused;
}

void write_summary(PembState& st) {
  static const Layout kFoundListing("('Summary:',I4,' solutions found (using steering codes \"',A8,'\")')");
  static const Layout kNoneListing(
      "('Summary:  ** No solutions found **  ','(using steering codes \"',A8,'\")')");
  static const Layout kFoundLog("(I4,' solutions found (using steering codes \"',A8,'\")')");
  static const Layout kNoneLog("('** No solutions found **  (using steering codes \"',A8,'\")')");
  const std::string& steer = st.deck.STEER;
  const int32_t nsol = st.runlog.NSOL;
  if (nsol > 0) {
    st.io.units.put(st.listu.LUOUT, kFoundListing.write({nsol, steer}));
    st.io.units.put(st.runlog.LUHEAD, kFoundLog.write({nsol, steer}));
    // Without a unit bound to LUHEAD there is nothing to list the title on, so the entry is
    // skipped.
    halvorin::Unit* head = st.io.units.at(st.runlog.LUHEAD);
    if (head) {
      const float none[6] = {0, 0, 0, 0, 0, 0};
      std::string title = st.deck.TITLE;
      halvorin::LISTER_C(*head, true, false, 0, 0.0f, 0.0f, 0.0f, ' ', st.runlog.INDXPROG, "      ",
                         halvorin::CellSpan(none), halvorin::CellSpan(none), title);
    }
  } else {
    st.io.units.put(st.listu.LUOUT, kNoneListing.write({steer}));
    st.io.units.put(st.runlog.LUHEAD, kNoneLog.write({steer}));
  }
}

}  // namespace halvorin::pemb
