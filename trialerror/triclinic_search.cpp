// Triclinic trials.  For now the phase moves through its two stages exactly as stages that
// find no cell would, so the end-of-trials control goes on.
#include "trialerror/druso.h"

namespace halvorin::druso {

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

}  // namespace halvorin::druso
