// The listing of the dataset: the list of experimental lines, the parameter echo and the
// largest reasonable cell volume.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "exhaustive/pbcards_stages.h"
#include "lib/runtime/format.h"

namespace halvorin::pemb {

using halvorin::Layout;
using halvorin::OutItem;

void list_lines(PembState& st) {
  static const Layout kHeading(
      "(/,/,29X,20A3,/,/,45X,'LIST OF EXPERIMENTAL LINES',/,"
      "3(3X,'2-THETA  1/D**2      D    ER(1/D**2)   '),/)");
  static const Layout kTitle("(20A3)");
  static const Layout kRow(
      "(1X,2(F9.3,F9.6,F9.4,E11.3,1X,A1,' *'),F9.3,F9.6,F9.4,E11.3,1X,A1)");
  // The items view the groups: the groups must outlive them.
  const std::vector<std::string> groups = halvorin::words(st.deck.TITLE, 20, 3);
  std::vector<OutItem> title(groups.begin(), groups.end());
  st.io.units.put(st.listu.LUOUT, kHeading.write(title));
  st.io.units.put(st.runlog.LUHEAD, kTitle.write(title));

  const int32_t n = st.params.NLINE;
  // Fewer than three lines count as a data error, and the table is left out; the heading and the
  // run-log title have been written by then.
  if (n <= 2) {
    static const Layout kInsufficient("('INSUFFICIENT NUMBER OF LINES',/)");
    st.io.units.put(st.listu.LUOUT, kInsufficient.write({}));
    data_error(st);
    return;
  }
  const Lines& L = st.lines;
  // Lines run down the columns, not across. Seven lines give 3 rows: 1, 4, 7, then 2, 5, then 3,
  // 6. Rounding up keeps a row within the three groups that kRow has room for.
  const int32_t rows = (n + 2) / 3;
  for (int32_t r = 1; r <= rows; ++r) {
    std::vector<OutItem> items;
    for (int32_t i = r; i <= n; i += rows) {
      items.emplace_back(L.TTH[i]);
      items.emplace_back(L.QOBS[i]);
      items.emplace_back(L.DOBS[i]);
      items.emplace_back(L.ER[i]);
      // The sure flag as the digit of its byte.
      items.emplace_back(L.SURE[i] ? '1' : '0');
    }
    st.io.units.put(st.listu.LUOUT, kRow.write(items));
  }
}

void echo_parameters(PembState& st) {
  static const Layout kEcho(
      "('NUMBER OF EXPERIMENTAL LINES .......= ',I10,/,"
      "'MAXIMUM NUMBER OF EXTRANEOUS LINES .= ',I10,/,"
      "'DEGENERESCENCE INDEX ...............= ',I10,/,"
      "'MAXIMUM FOR H**2+K**2+L**2(1ST LINES) ',I10,/,"
      "'MAXIMUM C.P.U. TIME (MINUTES) ......= ',F10.2,/,"
      "'MAXIMUM GIVEN UNIT CELL VOLUME .....= ',F10.2,/,"
      "'MINIMUM QUELMO ''FIGURE OF MERIT'' ...= ',F10.2,/,"
      "'SPECIFIED WAVELENGTH ...............= ',F10.5,/)");
  static const Layout kMolecular(
      "('MOLECULAR VOLUME (ANGSTROM**3) .....= ',F10.4,/,"
      "'MOLECULAR MASS .....................= ',F10.2,/,"
      "'EXPERIMENTAL DENSITY ...............= ',F10.4,/,"
      "'ESTIMATED ERROR ON DENSITY .........= ',E10.3,/)");
  Params& P = st.params;
  const auto& V = st.deck.PVAL;
  // The clamp is stored in the state and not just printed, so code that runs after the echo sees 0
  // as well.
  if (P.NEXTR < 0) P.NEXTR = 0;
  // WL[0] belongs to no line, since lines count from 1; convert_line hands it to PICKVAL for a
  // card without its own wavelength.
  st.io.units.put(st.listu.LUOUT, kEcho.write({P.NLINE, P.NEXTR, P.NDEG, P.MAXH1, V[5], P.VMAX, P.FMMIN, st.lines.WL[0]}));
  if (P.FLAG[kFlagV]) st.io.units.put(st.listu.LUOUT, kMolecular.write({P.MOLVOL, V[8], V[9], V[10]}));
}

// QLIM is a lower bound on 1/V**2, so the larger of the two terms means the smaller volume. With
// an error of 0.01 and VMAX 2000 the terms are 1.0e-6 and 2.5e-7, and the volume listed is 1000;
// with VMAX 500 the second term is 4.0e-6 and the volume stays 500.
void reasonable_volume(PembState& st) {
  static const Layout kReasonable("('MAX. REASONABLE VOL. FOR UNIT CELL ..=',F10.2)");
  // After sort_and_check the last line is the one with the largest Q, so the lines must be sorted
  // before this error is taken.
  const float er = st.lines.ER[st.params.NLINE];
  const float vmax = st.params.VMAX;
  st.lines.QLIM = std::max(er * er * er, 1.0f / (vmax * vmax));
  // Both terms can underflow to 0 for extreme decks: the volume is then beyond any field.
  const float vreas = st.lines.QLIM > 0.0f ? 1.0f / std::sqrt(st.lines.QLIM) : HUGE_VALF;
  st.io.units.put(st.listu.LUOUT, kReasonable.write({vreas}));
}

}  // namespace halvorin::pemb
