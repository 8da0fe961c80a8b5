// JARV's reduction, direct cell and symmetry hints of the work lattice.
#include <cmath>

#include "indexspace/gapk.h"
#include "zone/engine/cell.h"
#include "zone/engine/reduction.h"

namespace halvorin::jarv {

namespace {
using zone::put;
}

// Reduces WORK in place. The callback only traces the stages, and only under TESTOUT.
void NORM3(GapkState& gs) {
  auto& w = gs.latt.WORK;
  static const char* kTrace[4] = {"('LATTICE IS',6F8.1)", "('REDUCED   ',6F8.1)", "('REDUCED2  ',6F8.1)",
                                  "('REDUCED3  ',6F8.1)"};
  // Cross terms within the equality limit are always set to zero.
  zone::reduce_lattice(w, gs.lines.QEQUAL, gs.lines.ABCMIN, true, [&](int32_t stage) {
    // stage indexes the four entries of kTrace, so the range test must come before the Layout is
    // built.
    if (gs.sw.TESTOUT && stage >= 0 && stage <= 3) put(gs.units, kGOut, Layout(kTrace[stage]), {w[1], w[2], w[3], w[4], w[5], w[6]});
  });
}

// Replaces the powder constants in WORK[1..6] by the direct cell, also when nothing is printed.
// Code that still needs the constants, such as SYMCHK, has to run before it or on another copy.
void UNTCEL(GapkState& gs, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I) {
  auto& w = gs.latt.WORK;
  const zone::DirectCell dc = zone::direct_cell(w.data());
  const auto& c = dc.cell;
  V = dc.V;
  for (int i = 1; i <= 6; ++i) w[static_cast<size_t>(i)] = c[static_cast<size_t>(i)];
  if (IPRINT == 0) return;
  // Row 1 sets the reference volume for the rows after it: with V1 = 400, a later cell of 800
  // prints the ratio 2.00. It is set only when printing, so a silent call with I = 1 leaves the
  // old reference.
  if (I == 1) gs.latt.V1 = V;
  const float ratio = gs.latt.V1 > 0.0f ? V / gs.latt.V1 : 0.0f;
  static const Layout kRow("(I2,1X,6F9.3,F11.2,F8.2)");
  static const Layout kRowConsole("(I3,1X,6F9.3,F11.2,F8.2)");
  put(gs.units, {kGOut, kGSht}, kRow, {I, c[1], c[2], c[3], c[4], c[5], c[6], V, ratio});
  if (I <= 5) put(gs.units, zone::kConsoleUnit, kRowConsole, {I, c[1], c[2], c[3], c[4], c[5], c[6], V, ratio});
  // Written as a negation so that a NaN volume stops here too, before the density is computed.
  if (!(V > 0.0f)) return;
  const float dx = zone::formula_density(WMOL, V);
  if (DOBS >= 0.1f && dx > 0.0f) {
    const int32_t z = zone::cell_contents(DOBS, dx);
    // dx belongs to one formula unit, so the printed DX is multiplied by z: 0.4 with z = 4 prints
    // 1.6.
    put(gs.units, kGOut, Layout("('+',67X,'   Z=',I2,'   DX=',F7.4,'   DOBS=',F7.4)"), {z, static_cast<float>(z) * dx, DOBS});
  } else {
    put(gs.units, kGOut, Layout("('+',67X,'   DCALC=Z*',F8.4)"), {dx});
  }
}

void SYMCHK(GapkState& gs, float V) {
  auto& w = gs.latt.WORK;
  const zone::SymmetryHint h = zone::symmetry_hint(w.data(), V, gs.lines, w[zone::kColType]);
  using Kind = zone::SymmetryHint::Kind;
  // Without a hint nothing is printed and WORK stays as it is.
  if (h.kind == Kind::none) return;
  const std::initializer_list<int32_t> both = {kGOut, kGSht};
  put(gs.units, both, Layout("(/,'The solution with powder constants (in QU.): ',/,6F9.2)"),
      {w[1], w[2], w[3], w[4], w[5], w[6]});
  const char* text = zone::hint_level_text(h.level);
  switch (h.kind) {
    case Kind::rhombohedral:
      put(gs.units, both,
          Layout("(A12,' rhombohedral, with (hexagonal) ',/,'   powder constants: X=',F9.2,'  Z=',F9.2,/,"
                 "'   and direct constants  a=',F7.4,'  c=',F7.4)"),
          {text, h.x, h.z, h.a, h.c});
      // Q goes with 1/a², so halving a makes X four times as large: X = 10 with a = 12 becomes 40
      // with 6.
      if (h.probably_x) put(gs.units, both, Layout("('Probably X should be',F10.2,'  and a: ',F8.4)"), {4.0f * h.x, h.a / 2.0f});
      break;
    case Kind::cubic:
      put(gs.units, both, Layout("(A12,' cubic with powder constant',F9.2,/,'   and direct constant  a=',F10.4)"),
          {text, h.q0, h.a});
      break;
    case Kind::tetragonal:
      put(gs.units, both,
          Layout("(A12,' tetragonal with powder constants',2F9.2,/,'   and direct constants  a=',F7.4,', c=',F7.4)"),
          {text, h.x, h.y, h.a, h.c});
      break;
    case Kind::hexagonal:
      put(gs.units, both,
          Layout("(A12,' hexagonal with powder constants',2F9.2,/,'   and direct constants  a=',F7.4,', c=',F7.4)"),
          {text, h.x, h.y, h.a, h.c});
      break;
    case Kind::suspect:
      put(gs.units, both, Layout("(A12,' suspect.  There is a ratio in the powder ',/,'lattice constants of: ',I3)"),
          {text, h.nr});
      break;
    case Kind::head_only:
    case Kind::none:
      break;
  }
  // Comes after the printing, so the heading above shows the constants the hint was drawn from. It
  // also runs for head_only, which prints nothing but that heading.
  zone::apply_hint(h, w);
}

}  // namespace halvorin::jarv
