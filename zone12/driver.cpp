/*
 * Runs the problem loop: READER fills the state and the problem arguments, ZONPART looks for zones
 * when NR is 0, and LATPART goes on from there. The phases share one Zel12State. ZONEMAIN has no
 * exit of its own: the END card, the end of the input or a bad field stops the program inside
 * CARDIN or read_card. read_card works on the card that CARDIN stored last, so a CARDIN call must
 * come first.
 */
#include "zone12/driver.h"

#include <array>
#include <string>
#include <string_view>

#include "lib/runtime/stop.h"
#include "zone12/latpart.h"
#include "zone12/reader.h"
#include "zone12/zel12_io.h"
#include "zone12/zonpart.h"

namespace halvorin::zel12 {

namespace {

const Layout kVerifHead(
    "(' ON THIS PAGE THE CARD IMAGES OF THE INPUT CARDS',' ARE PRINTED. ',/,/,'  NR     CONTENTS   ',"
    "/,/,7X,' 0',8X,'10',8X,'20',8X,'30',8X,'40',8X,'50',8X,'60',8X,'70',8X,'80',/,8X,"
    "8('I....|....'),'I')");
const Layout kVerifCard("(' ',I3,5X,A80)");
const Layout kUnexpectedEnd("('0UNEXPECTED END OF INPUT, PROGRAM STOPS')");
const Layout kInputError("('0ERROR IN INPUT, PROGRAM STOPS.')");
const Layout kNormalEnd("('0END OF INPUT,  NORMAL END OF PROGRAM')");
const Layout kTestOutput("('0TEST OUTPUT **',I3,' **   MAINLY FROM SUBROUTINE  **',A8,'**')");
const Layout kBiblio(
    "('0',42('=='),/,' ==   A RESTRICTED BIBLIOGRAPHY IS GIVEN IN THE TEXT OF ',"
    "'THE SUBROUTINE  *BIBLIO*   ==',/,' ',42('=='),/,/)");

// The name of test position 1..9.
std::string_view position_name(int32_t IPOS) {
  constexpr std::string_view kNames[] = {" READER ", " FINZON ", " EVALU8 ", "  REAR  ", " THREED ",
                                         "  NORM3 ", " REFPAR ", " REFPAR2", " UNTCEL "};
  return IPOS >= 1 && IPOS <= 9 ? kNames[IPOS - 1] : "        ";
}

}  // namespace

bool is_end_card(const std::string& card) {
  // The whole word: a title such as ENDOTHERMIC is a problem, not the end of the deck.
  std::string t = card.substr(0, 5);
  // Pads a short card with blanks, so that t[3] and t[4] exist and a bare END still counts as the
  // whole word.
  t.resize(5, ' ');
  return (t.compare(0, 3, "END") == 0 && t[3] == ' ') ||
         (t[0] == ' ' && t.compare(1, 3, "END") == 0 && t[4] == ' ');
}

void CARDIN(Zel12State& st) {
  CardBlock& cb = st.card;
  ++cb.NCARD;
  if (cb.NCARD == 1) st.units.put(Out::VERIF, kVerifHead, {});
  RecordSource& src = input_unit(st, cb.INUNIT);
  std::string record;
  if (!src.next(record)) {
    st.units.put(Out::LISTING, kUnexpectedEnd, {});
    error_stop("UNEXPECTED END OF INPUT, PROGRAM STOPS");
  }
  record.resize(80, ' ');
  cb.CARD = record;
  cb.CARD_FILE = src.name();
  cb.CARD_RECORD = src.record_number();
  // Echoed before the END test, so the END card is in the card listing too.
  st.units.put(Out::VERIF, kVerifCard, {cb.NCARD, cb.CARD});
  if (is_end_card(cb.CARD)) {
    st.units.put(Out::LISTING, kNormalEnd, {});
    // A deck whose every problem was skipped, or that holds none, searched nothing: no normal end.
    if (st.problems.searched == 0)
      refused_stop(st.problems.skipped > 0 ? "EVERY PROBLEM WAS SKIPPED, PROGRAM STOPS" : "NO PROBLEM WAS RUN, PROGRAM STOPS");
    stop_run();
  }
}

void read_card(Zel12State& st, const Layout& layout, std::initializer_list<InItem> items) {
  const ReadResult r = layout.read_record(st.card.CARD, items);
  if (!r.ok()) {
    st.units.put(Out::LISTING, kInputError, {});
    error_stop(read_error(st.card.CARD_FILE, st.card.CARD_RECORD));
  }
}

// MOREOUT is saved at position 1 and restored at each call, so position 1 must come first. An NTST
// of 20 or more switches on a tail of positions: 44 / 11 = 4 gives 4 to 9, while 99 gives all
// nine.
void TESTON(Zel12State& st, int32_t NTST, int32_t IPOS) {
  Switches& sw = st.sw;
  if (IPOS == 1) sw.MOREOUT_KEPT = sw.MOREOUT;
  sw.TESTOUT = false;
  sw.MOREOUT = sw.MOREOUT_KEPT;
  if (NTST == IPOS || NTST == 99 || (NTST >= 20 && IPOS >= NTST / 11)) {
    sw.TESTOUT = true;
    sw.MOREOUT = true;
    st.units.put(Out::LISTING, kTestOutput, {IPOS, position_name(IPOS)});
  }
}

void TIMHOOK(int32_t) {}

void BIBLIO(Zel12State& st) { st.units.put(Out::LISTING, kBiblio, {}); }

void ZONEMAIN(Zel12State& st) {
  st.par.ZMULT = 4;
  st.par.MAXZON = kMaxZones;
  for (;;) {
    int32_t NRUN = 0;
    st.trial.TRIAL = {};
    st.trial.NCOMB = 0;
    TIMHOOK(0);
    ProblemArgs pa;
    READER(st, pa);
    // A problem with too few lines is not counted as searched, which matters for the check at the
    // END card.
    if (st.lines.NLINE < 11) continue;
    ++st.problems.searched;
    TIMHOOK(1);
    for (;;) {
      bool FLAG = true;
      if (pa.NR == 0) {
        ++NRUN;
        FLAG = false;
        ZONPART(st, pa.NZ1, pa.NZ2, pa.NR, st.par.MAXZON, pa.NTST, NRUN);
      }
      LATPART(st, FLAG, pa.NR, pa, NRUN);
      // NRUN counts the zone searches of this problem: 1 allows a rerun, while 0 (NR given, no
      // search) or 2 ends the loop.
      if (NRUN != 1) break;
      pa.NR = 0;  // the rerun with resorted zones
    }
  }
}

}  // namespace halvorin::zel12
