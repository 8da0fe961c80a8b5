// Monoclinic trials.  For now the phase moves through its three passes exactly as passes
// that find no cell would, so the end-of-trials control goes on.
#include "trialerror/druso.h"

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

}  // namespace halvorin::druso
