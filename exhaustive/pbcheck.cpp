// The checks of the line table: the lines sorted by Q, and zero, duplicate and
// deviation-less lines dropped as data errors.
#include <utility>

#include "exhaustive/pbcards_stages.h"
#include "lib/runtime/format.h"

namespace halvorin::pemb {

using halvorin::Layout;

namespace {

// The nine columns move together because IGIV is the line's position in the table of given indices
// and IORIG its number before sorting; a column left behind would mix two lines.
void move_line(Lines& L, int32_t to, int32_t from) {
  L.TTH[to] = L.TTH[from];
  L.DTTH[to] = L.DTTH[from];
  L.WL[to] = L.WL[from];
  L.QOBS[to] = L.QOBS[from];
  L.DOBS[to] = L.DOBS[from];
  L.ER[to] = L.ER[from];
  L.SURE[to] = L.SURE[from];
  L.IORIG[to] = L.IORIG[from];
  L.IGIV[to] = L.IGIV[from];
}

void clear_line(Lines& L, int32_t i) {
  L.TTH[i] = L.DTTH[i] = L.WL[i] = L.QOBS[i] = L.DOBS[i] = L.ER[i] = 0.0f;
  L.SURE[i] = false;
  L.IORIG[i] = L.IGIV[i] = 0;
}

void swap_lines(Lines& L, int32_t a, int32_t b) {
  std::swap(L.TTH[a], L.TTH[b]);
  std::swap(L.DTTH[a], L.DTTH[b]);
  std::swap(L.WL[a], L.WL[b]);
  std::swap(L.QOBS[a], L.QOBS[b]);
  std::swap(L.DOBS[a], L.DOBS[b]);
  std::swap(L.ER[a], L.ER[b]);
  std::swap(L.SURE[a], L.SURE[b]);
  std::swap(L.IORIG[a], L.IORIG[b]);
  std::swap(L.IGIV[a], L.IGIV[b]);
}

// Here n refers to NLINE itself, so the decrement also shortens the caller's loop. Closing the gap
// leaves a stale copy of the last line in slot n, which is cleared before the count falls.
void drop_line(PembState& st, int32_t i) {
  Lines& L = st.lines;
  int32_t& n = st.params.NLINE;
  for (int32_t j = i; j < n; ++j) move_line(L, j, j + 1);
  clear_line(L, n);
  --n;
}

}  // namespace

void sort_and_check(PembState& st) {
  static const Layout kDuplicate(
      "('THE LINE D =',E14.6,', 1/D**2 =',E14.6,' IS ZERO OR','DUPLICATE: DROPPED FOR FURTHER LISTING.')");
  static const Layout kNoDeviation(
      "('THE LINE D =',E14.6,', 1/D**2 =',E14.6,' HAS ZERO OR','INCONSISTENT MAXIMUM DEVIATION STATED: DROPPED')");
  Lines& L = st.lines;
  bool changed = true;
  while (changed && st.params.NLINE > 0) {
    changed = false;
    for (int32_t i = 1; i <= st.params.NLINE; ++i) {
      // The negated comparison also rejects a NaN.
      const bool zero_or_same = !(L.QOBS[i] > 0.0f) || (i > 1 && L.QOBS[i] == L.QOBS[i - 1]);
      if (zero_or_same || !(L.ER[i] > 0.0f)) {
        const Layout& message = zero_or_same ? kDuplicate : kNoDeviation;
        // The message must come before the drop, which overwrites slot i with the next line.
        st.io.units.put(st.listu.LUOUT, message.write({L.DOBS[i], L.QOBS[i]}));
        drop_line(st, i);
        data_error(st);
        changed = true;
        break;
      }
      if (i > 1 && L.QOBS[i] < L.QOBS[i - 1]) {
        swap_lines(L, i, i - 1);
        changed = true;
      }
    }
  }
}

}  // namespace halvorin::pemb
