#include "zone/untcel.h"

#include <array>
#include <cmath>
#include <string>

#include "lib/zone/cell.h"
#include "lib/zone/listing_texts.h"
#include "lib/zone/unit_cell.h"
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
  // The row to both listings, the density record to the listing alone.
  const zone::UnitCellProgram p{
      kCellLine, kCellConsole, kZLine, kDcalc, zone::DensityRecord::with_weight, false, kConsoleBest,
      [&st](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        st.units.put(Unit::OUT, l, items);
        st.units.put(Unit::SHT, l, items);
      },
      [&st](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        st.units.put(Unit::CONSOLE, l, items);
      },
      [&st](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        st.units.put(Unit::OUT, l, items);
      }};
  V = zone::unit_cell(st.latt, WMOL, DOBS, IPRINT, I, p);
}

void SYMCHK(Hurp6State& st, float V) {
  // The "Probably X should be" record goes to the listing only.
  zone::symmetry_check(
      st.latt.WORK, V, st.lines, zone::kHintLayouts,
      [&](const Layout& l, std::initializer_list<halvorin::OutItem> items) { both(st, l, items); },
      [&](const Layout& l, std::initializer_list<halvorin::OutItem> items) { st.units.put(Unit::OUT, l, items); });
}

}  // namespace halvorin::hurp6
