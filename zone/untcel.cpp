#include "zone/untcel.h"

#include <array>
#include <cmath>
#include <string>

#include "lib/zone/cell.h"
#include "lib/zone/listing_texts.h"
#include "zone/hurp6_util.h"

namespace halvorin::hurp6 {
namespace {

using halvorin::Layout;

const Layout kCellLine("(I2,1X,6F9.3,F11.2,F8.2)");
const Layout kCellConsole("(I3,1X,6F9.3,F11.2,F8.2)");
const Layout kZLine("('+',68X,'   Z=',I2,'   DX=',F7.4,'   DOBS=',F7.4)");
const Layout kDcalc("('+',68X,'   DCALC=Z*',F8.4)");

// Writes a hint's records to the listing and the short listing.
void both(Hurp6State& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(Unit::OUT, layout, items);
  st.units.put(Unit::SHT, layout, items);
}

}  // namespace

void UNTCEL(Hurp6State& st, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I) {
  auto& w = st.latt.WORK;
  const zone::DirectCell dc = zone::direct_cell(w.data());
  const auto& cell = dc.cell;
  V = dc.V;
  for (int i = 1; i <= 6; ++i) w[i] = cell[i];
  if (IPRINT == 0) return;
  if (I == 1) st.latt.V1 = V;
  const float ratio = st.latt.V1 > 0.0f ? V / st.latt.V1 : 0.0f;
  st.units.put(Unit::OUT, kCellLine, {I, cell[1], cell[2], cell[3], cell[4], cell[5], cell[6], V, ratio});
  st.units.put(Unit::SHT, kCellLine, {I, cell[1], cell[2], cell[3], cell[4], cell[5], cell[6], V, ratio});
  if (I <= kConsoleBest)
    st.units.put(Unit::CONSOLE, kCellConsole, {I, cell[1], cell[2], cell[3], cell[4], cell[5], cell[6], V, ratio});
  if (WMOL >= 0.1f && V > 0.0f) {
    const float dx = zone::formula_density(WMOL, V);
    if (DOBS >= 0.1f) {
      const int32_t z = zone::cell_contents(DOBS, dx);
      st.units.put(Unit::OUT, kZLine, {z, static_cast<float>(z) * dx, DOBS});
    } else {
      st.units.put(Unit::OUT, kDcalc, {dx});
    }
  }
}

void SYMCHK(Hurp6State& st, float V) {
  // The "Probably X should be" record goes to the listing only.
  zone::symmetry_check(
      st.latt.WORK, V, st.lines, zone::kHintLayouts,
      [&](const Layout& l, std::initializer_list<halvorin::OutItem> items) { both(st, l, items); },
      [&](const Layout& l, std::initializer_list<halvorin::OutItem> items) { st.units.put(Unit::OUT, l, items); });
}

}  // namespace halvorin::hurp6
