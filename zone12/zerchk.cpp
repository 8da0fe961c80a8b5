// The zero-error check: all 2-theta values shifted by -0.10 to +0.10 degrees, and for each
// shift the higher orders of the low-angle lines that fall into the windows.
#include "zone12/zerchk.h"

#include <array>
#include <cmath>
#include <vector>

#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kPurpose(
    "('   The purpose of SUBROUTINE ZERCHK is to find out,',' whether there are specimen "
    "displacement errors or',/,' zero errors in the data.  We try to check these by',' looking for "
    "higher orders of the low-angle lines.',/,'  Therefore we apply a zero-correction to all "
    "lines and',' find the number of higher orders.',/,' The number of higher orders is printed "
    "together with',' their mean deviation. The best zero correction is',/,' probably the one that "
    "gives the largest number of',' higher orders with the smallest mean deviation.',/,' The "
    "program does not apply this correction as it is',' not always meaningful because the amount "
    "of',/,' useful data is so small.')");
const Layout kResponsibility(
    "('  It is entirely your responsability to decide whether',' the best zero correction is a "
    "reasonable one for',/,' your experimental conditions.               ',/,'  You can apply your "
    "chosen correction by entering it as',' the first parameter on the second parameter',/,' card "
    "and rerunning the program.')");
const Layout kShifted(
    "('  All input two theta values were shifted by a number of',' hundredths of a degree two "
    "theta, as',/,' indicated below.  The new values were tested on the',' occurrence of second-and "
    "higher order lines.',/,' The number of fits and the mean deviation are given below.',/,' The "
    "results may give an indication of a specimen displa','cement correction or a zero error.')");
// Each label is 15 characters wide and each number field 5, so the shift, its fit count and its
// mean deviation stand in one column. The three repeat counts of 21 must match the number of
// shifts tried.
const Layout kTable(
    "(' SHIFTS (X0.01)',21I5,/,' NR OF FITS    ',21I5,/,' MEAN DELTA Q  ',21F5.1,/,'  If you  want "
    "to apply a zero correction to all twotheta',' values, you can do this on the second parameter "
    "card.',/,' this is not necessary if you used an internal standard',' correctly.')");
const Layout kWarning(
    "('  WARNING.  MESSING AROUND WITH MEDIOCRE DATA IS NO  (','REPEAT NO) SUBSTITUTE FOR GOOD "
    "EXPERIMENTAL METHODS.',/,'-------------------------------------------------------',"
    "'-------------------------------------------------------')");

}  // namespace

// Reads the corrected angles, the wavelength and TOLG, works on local copies and writes only to
// the listing, so the problem's lines stay as they were. The early exits below rely on the lines
// being in ascending order.
void ZERCHK(Zel12State& st) {
  const LineData& ln = st.lines;
  const int32_t n = ln.NLINE;
  st.units.put(Out::LISTING, kPurpose, {});
  st.units.put(Out::LISTING, kResponsibility, {});
  // The program's own pi/360, and sin(theta) over lambda/200 before squaring: the kernel's
  // q_from_two_theta rounds otherwise.
  const float c = 3.14159265f / 360.0f;
  // Dividing by lambda/200 gives Q = 10000/d^2: with WAVEL 1.5406, 20 degrees 2-theta gives
  // (0.17365/0.007703)^2, about 508.
  const float s = st.par.WAVEL / 200.0f;
  auto q_from_two_theta = [c, s](float tt) {
    const float x = std::sin(tt * c) / s;
    return x * x;
  };
  OneBased<float, kMaxLines + 1> T{}, Q{}, QH{}, QL{};
  // Starts one step below -0.10 because each pass adds 0.01 before using T: pass 1 tests -0.10,
  // pass 11 zero shift (to float rounding) and pass 21 +0.10.
  for (int32_t l = 1; l <= n; ++l) T[l] = ln.TWOTH[l] - 0.11f;
  OneBased<int32_t, 21> shift{}, nfit{};
  OneBased<float, 21> dev{};
  for (int32_t k = 1; k <= 21; ++k) {
    for (int32_t l = 1; l <= n; ++l) {
      T[l] += 0.01f;
      Q[l] = q_from_two_theta(T[l]);
      QH[l] = q_from_two_theta(T[l] + st.par.TOLG);
      // Mirrors the upper limit about Q, so the window is symmetric in Q, not in angle: Q 100 with
      // QH 102 gives QL 98.
      QL[l] = 2.0f * Q[l] - QH[l];
    }
    const float QMAX = QH[n] + 10.0f;
    int32_t NFIT = 0;
    float DEV = 0.0f;
    for (int32_t i = 1; i <= 6 && i <= n; ++i) {
      const float qi = Q[i];
      // If the second order is already past the limit, so are those of all later lines.
      if (4.0f * qi > QMAX) break;
      for (int32_t order = 2; order <= 6; ++order) {
        const auto n2 = static_cast<float>(order * order);
        // Q goes as 1/d^2, so order n lies at n^2 times the base line: Q 50 gives 200, 450, 800,
        // 1250 and 1800.
        const float X = n2 * qi;
        if (X > QMAX) break;
        for (int32_t j = 1; j <= n; ++j) {
          // Skips windows that end below X; the next test stops at the first that starts above it.
          // Where windows overlap, one X counts once for each line it fits.
          if (QH[j] < X) continue;
          if (QL[j] > X) break;
          ++NFIT;
          // Dividing by n^2 brings the miss back to the base line's scale: X 200 against 200.8 at
          // order 2 adds 0.2.
          DEV += std::fabs(X - Q[j]) / n2;
        }
      }
    }
    shift[k] = k - 11;
    nfit[k] = NFIT;
    // A mean of 0 also stands for no fits, so read it together with the count.
    dev[k] = NFIT > 0 ? DEV / static_cast<float>(NFIT) : 0.0f;
  }
  st.units.put(Out::LISTING, kShifted, {});
  std::vector<OutItem> items;
  for (int32_t k = 1; k <= 21; ++k) items.emplace_back(shift[k]);
  for (int32_t k = 1; k <= 21; ++k) items.emplace_back(nfit[k]);
  for (int32_t k = 1; k <= 21; ++k) items.emplace_back(dev[k]);
  st.units.put(Out::LISTING, kTable.write(items));
  st.units.put(Out::LISTING, kWarning, {});
  st.units.put(Out::LISTING, kWarning, {});
}

}  // namespace halvorin::zel12
