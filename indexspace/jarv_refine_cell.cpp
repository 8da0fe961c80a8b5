// JARV's reduction, direct cell and symmetry hints of the work lattice.
#include <cmath>

#include "indexspace/jarv_refine.h"
#include "lib/zone/cell.h"
#include "lib/zone/reduction.h"
#include "lib/zone/listing_texts.h"

namespace halvorin::jarv {

void NORM3(GapkState& gs) {
  auto& w = gs.latt.WORK;
  static const char* kTrace[4] = {"('LATTICE IS',6F8.1)", "('REDUCED   ',6F8.1)", "('REDUCED2  ',6F8.1)",
                                  "('REDUCED3  ',6F8.1)"};
  // Cross terms within the equality limit are always set to zero.
  zone::reduce_lattice(w, gs.lines.QEQUAL, gs.lines.ABCMIN, true, [&](int32_t stage) {
    if (gs.sw.TESTOUT && stage >= 0 && stage <= 3) gs.units.put(kGOut, Layout(kTrace[stage]), {w[1], w[2], w[3], w[4], w[5], w[6]});
  });
}

void UNTCEL(GapkState& gs, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I) {
  auto& w = gs.latt.WORK;
  const zone::DirectCell dc = zone::direct_cell(w.data());
  const auto& c = dc.cell;
  V = dc.V;
  for (int i = 1; i <= 6; ++i) w[i] = c[i];
  if (IPRINT == 0) return;
  if (I == 1) gs.latt.V1 = V;
  const float ratio = gs.latt.V1 > 0.0f ? V / gs.latt.V1 : 0.0f;
  static const Layout kRow("(I2,1X,6F9.3,F11.2,F8.2)");
  static const Layout kRowConsole("(I3,1X,6F9.3,F11.2,F8.2)");
  gs.units.put({kGOut, kGSht}, kRow, {I, c[1], c[2], c[3], c[4], c[5], c[6], V, ratio});
  if (I <= 5) gs.units.put(zone::kConsoleUnit, kRowConsole, {I, c[1], c[2], c[3], c[4], c[5], c[6], V, ratio});
  if (!(V > 0.0f)) return;
  const float dx = zone::formula_density(WMOL, V);
  if (DOBS >= 0.1f && dx > 0.0f) {
    const int32_t z = zone::cell_contents(DOBS, dx);
    gs.units.put(kGOut, Layout("('+',67X,'   Z=',I2,'   DX=',F7.4,'   DOBS=',F7.4)"), {z, static_cast<float>(z) * dx, DOBS});
  } else {
    gs.units.put(kGOut, Layout("('+',67X,'   DCALC=Z*',F8.4)"), {dx});
  }
}

void SYMCHK(GapkState& gs, float V) {
  const zone::HintEmitter emit = [&](const Layout& l, std::initializer_list<halvorin::OutItem> items) {
    gs.units.put({kGOut, kGSht}, l, items);
  };
  zone::symmetry_check(gs.latt.WORK, V, gs.lines, zone::kHintLayouts, emit, emit);
}

}  // namespace halvorin::jarv
