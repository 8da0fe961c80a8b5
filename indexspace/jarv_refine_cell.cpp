// JARV's reduction, direct cell and symmetry hints of the work lattice.
#include <cmath>

#include "indexspace/jarv_refine.h"
#include "lib/zone/cell.h"
#include "lib/zone/reduction.h"
#include "lib/zone/listing_texts.h"
#include "lib/zone/unit_cell.h"

namespace halvorin::jarv {

// The reduction works directly on WORK: w is a reference, so each trace line shows the constants
// as they stand at that stage, and whoever calls this next reads the reduced lattice from elements
// 1 to 6.
void NORM3(GapkState& gs) {
  auto& w = gs.latt.WORK;
  static const char* kTrace[4] = {"('LATTICE IS',6F8.1)", "('REDUCED   ',6F8.1)", "('REDUCED2  ',6F8.1)",
                                  "('REDUCED3  ',6F8.1)"};
  // Cross terms within the equality limit are always set to zero.
  zone::reduce_lattice(w, gs.lines.QEQUAL, gs.lines.ABCMIN, true, [&](int32_t stage) {
    // The stage number is used as an index into kTrace, so the range test has to come before the
    // layout is built. Stage 2 picks 'REDUCED2', and a number outside 0 to 3 prints nothing.
    if (gs.sw.TESTOUT && stage >= 0 && stage <= 3) gs.units.put(kGOut, Layout(kTrace[stage]), {w[1], w[2], w[3], w[4], w[5], w[6]});
  });
}

// V is output only: its value on entry is never read, and the result of the cell computation
// replaces it.
void UNTCEL(GapkState& gs, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I) {
  static const Layout kRow("(I2,1X,6F9.3,F11.2,F8.2)");
  static const Layout kRowConsole("(I3,1X,6F9.3,F11.2,F8.2)");
  static const Layout kZLine("('+',67X,'   Z=',I2,'   DX=',F7.4,'   DOBS=',F7.4)");
  static const Layout kDcalc("('+',67X,'   DCALC=Z*',F8.4)");
  // The row to both listings, the density record to the listing alone.
  const zone::UnitCellProgram p{
      kRow, kRowConsole, kZLine, kDcalc, zone::DensityRecord::with_volume, false, 5,
      [&gs](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        gs.units.put({kGOut, kGSht}, l, items);
      },
      [&gs](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        gs.units.put(zone::kConsoleUnit, l, items);
      },
      [&gs](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) { gs.units.put(kGOut, l, items); }};
  V = zone::unit_cell(gs.latt, WMOL, DOBS, IPRINT, I, p);
}

void SYMCHK(GapkState& gs, float V) {
  const zone::HintEmitter emit = [&](const Layout& l, std::initializer_list<halvorin::OutItem> items) {
    gs.units.put({kGOut, kGSht}, l, items);
  };
  // One emitter fills both emitter arguments, so a hint sent through either reaches the main
  // listing and the short one.
  zone::symmetry_check(gs.latt.WORK, V, gs.lines, zone::kHintLayouts, emit, emit);
}

}  // namespace halvorin::jarv
