// The phases of the lower symmetries, as far as the rest of the program sees them: the
// monoclinic phase moves through its three passes and the triclinic phase through its two
// stages exactly as passes that find no cell would, so the end-of-trials control goes on.
// Neither searches yet, and an accepted monoclinic or triclinic cell is not reduced.
#include "druso.h"

namespace halvorin::druso {

namespace {
void end_monoclinic(Druso& st) {
  st.kw.MONOGAM = 0;
  if (st.run.NEGVOL == 1 && st.run.VSTATE == 1) st.run.VSTATE = 2;
}
}  // namespace

void monoclinic_phase(Druso& st) {
  static const Layout kHeader("(' ** MONOCLINIC TEST **************** MAX. VOLUME=',F6.0)");
  static const Layout kBeta("(' MAX BETA ALLOWED=',I5,' DEG.')");
  st.cand.NCAND = 0;
  st.run.MONSTG += 1;
  if (st.run.MONSTG == 1 && st.kw.MONO != 0) {
    put(st, OUT, kHeader, {st.ts.VMAX});
    put(st, CND, kHeader, {st.ts.VMAX});
    put(st, CON, kHeader, {st.ts.VMAX});
    put_both(st, kBeta, {st.kw.MONO});
  }
  if (st.kw.MONO == 0 || st.run.MONSTG >= 3 || st.kw.SHORT == 0) {
    end_monoclinic(st);
    return;
  }
  st.kw.SHORT = 0;  // the dominant-zone pass is done
}

void triclinic_phase(Druso& st) {
  static const Layout kHeader("(' ** TRICLINIC TEST ***************** MAX. VOLUME=',F6.0)");
  RunBlock& r = st.run;
  if (r.TRSTAGE == 1) {
    put(st, OUT, kHeader, {st.kw.VOL});
    put(st, CND, kHeader, {st.kw.VOL});
    put(st, CON, kHeader, {st.kw.VOL});
    r.ISYS = TRICLINIC;
    st.cand.NCAND = 0;
    r.SOLFND = 0;
    r.TRICSW = 2;
    r.TRSTAGE = 2;
    return;
  }
  if (r.TRSTAGE == 2) {
    r.TRSTAGE = 3;
    r.TRICSW = 3;
    r.ISYS = TRICLINIC;
    st.cand.NCAND = 0;
  }
  r.SOLFND = 0;  // the general trials are exhausted
}

void REDCELL(Druso&, std::array<float, 6>&) {}

}  // namespace halvorin::druso
