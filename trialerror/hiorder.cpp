// Higher-order check of the first lines, and the base-line sets of the trials.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"

namespace halvorin::druso {

namespace {
// Squares of the orders 2, 3 and 4: by Bragg's law the nth order of a line has n squared times its
// sine square theta.
constexpr float kOrders[3] = {4.0f, 9.0f, 16.0f};

// The tolerance goes by the multiplied value, where the match is sought, not by the low line
// itself.
float order_tolerance(const Keywords& kw, float x) { return x < kw.SSQTL ? kw.D1 : kw.D2; }

int32_t default_use(int32_t n) { return n >= 19 ? 19 : n; }
}  // namespace

// Removes from the trial list those of the first seven lines that are 4, 9 or 16 times an earlier
// one. `use` and `iq` change only when a line is removed; otherwise the caller's values stand.
void HIORDER(Druso& st, int32_t& use, int32_t& iq) {
  static const Layout kSkip(
      "(' LINE NUMBER=',I3,' SHOULD NOT BE INCLUDED IN THE DRUSO',/,"
      "' BASE LINE SETS. SINE SQUARE THETA FOR THIS LINE =',I3,/,"
      "' TIMES SINE SQUARE THETA FOR LINE NUMBER =',I3,/,"
      "' LINE NUMBER=',I3,' WILL BE SKIPPED IN THE TRIAL PHASE.')");
  LineBlock& ln = st.ln;
  auto ss = [&ln](int32_t i) -> float& { return ln.SSTOBS[static_cast<size_t>(i - 1)]; };
  int32_t& n = ln.NOBS;
  // L stays fixed while n, a reference to NOBS, shrinks with each removal.
  const int32_t L = std::min(n, 7);
  ln.NSKIP = 0;

  if (st.kw.IDIV != 0) {
    for (float f : kOrders) {
      for (int32_t i = 1; i <= L; ++i) {
        const float x = f * ss(i);
        const float tol = order_tolerance(st.kw, x);
        for (int32_t j = i + 1; j <= n; ++j) {
          if (std::fabs(ss(j) - x) <= tol) {
            ss(i) = ss(j) / f;
            break;
          }
        }
      }
    }
  }

  // The full list, with any values refined above, is saved before lines are removed.
  ln.SSTALL = ln.SSTOBS;
  ln.LINTXO = ln.LINTXT;
  ln.NALL = n;

  bool again = true;
  while (again) {
    again = false;
    for (int32_t fi = 0; fi < 3 && !again; ++fi) {
      const float f = kOrders[fi];
      for (int32_t i = 1; i <= L && !again; ++i) {
        const float x = f * ss(i);
        const float tol = order_tolerance(st.kw, x);
        for (int32_t j = i + 1; j <= L; ++j) {
          if (!(std::fabs(ss(j) - x) <= tol)) continue;
          const int32_t number = j + ln.NSKIP;
          const int32_t factor = static_cast<int32_t>(f);
          st.units.put(CON, kSkip, {number, factor, i, number});
          st.units.put(OUT, kSkip, {number, factor, i, number});
          st.units.put(CND, kSkip, {number, factor, i, number});
          ln.NSKIP += 1;
          for (int32_t m = j; m <= n - 1; ++m) {
            ln.SSTOBS[static_cast<size_t>(m - 1)] = ln.SSTOBS[static_cast<size_t>(m)];
            ln.LINTXT[static_cast<size_t>(m - 1)] = ln.LINTXT[static_cast<size_t>(m)];
          }
          n -= 1;
          use = default_use(n);
          iq = use - 3;
          // start again from the second order of line 1 while the seven lines are there
          again = n >= L;
          // With seven lines or fewer at the start, the first removal already ends the search.
          if (!again) {
            ln.NSKIP = 0;
            return;
          }
          break;
        }
      }
    }
  }
  ln.NSKIP = 0;
}

// `step` is the caller's cursor: start at 1 and stop when it comes back as 0, since the line
// numbers are then left unchanged. With select = 5 the sets are 5,1,2, then 5,1,3 and 5,2,3.
void ORTSETS(int32_t& i1, int32_t& i2, int32_t& i3, int32_t& step, int32_t select) {
  static constexpr int32_t kSets[6][3] = {{1, 2, 3}, {1, 2, 4}, {1, 2, 5},
                                         {1, 3, 4}, {2, 3, 4}, {1, 2, 6}};
  static constexpr int32_t kSelected[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  if (select == 0) {
    if (step < 1 || step > 6) {
      step = 0;
      return;
    }
    const auto& s = kSets[step - 1];
    i1 = s[0];
    i2 = s[1];
    i3 = s[2];
  } else {
    if (step < 1 || step > 3) {
      step = 0;
      return;
    }
    i1 = select;
    i2 = kSelected[step - 1][0];
    i3 = kSelected[step - 1][1];
  }
  step += 1;
}

// Steps 1 to 3 always give a set; steps 4 to 7 only as far as `monoset`, so 5 gives two added
// sets. As in ORTSETS, a returned step of 0 means no set.
void MONSETS(Druso& st, int32_t& i1, int32_t& i2, int32_t& i3, int32_t& i4, int32_t& step,
             int32_t select, int32_t monoset) {
  static const Layout kSet("(' SELECTED BASE LINES=',4I3)");
  static constexpr int32_t kFirst[3][4] = {{1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 4, 5}};
  static constexpr int32_t kSelected[3][3] = {{1, 2, 3}, {1, 2, 4}, {1, 3, 4}};
  static constexpr int32_t kAdded[4][4] = {{1, 3, 4, 5}, {1, 2, 3, 6}, {2, 3, 4, 5}, {1, 2, 3, 7}};
  if (step >= 1 && step <= 3) {
    // Lines up to 5 already occur in the standard sets, so only a higher selected line replaces
    // them.
    if (select > 5) {
      i1 = select;
      i2 = kSelected[step - 1][0];
      i3 = kSelected[step - 1][1];
      i4 = kSelected[step - 1][2];
    } else {
      i1 = kFirst[step - 1][0];
      i2 = kFirst[step - 1][1];
      i3 = kFirst[step - 1][2];
      i4 = kFirst[step - 1][3];
    }
    step += 1;
    return;
  }
  if (step >= 4 && step <= 7 && step <= monoset) {
    const auto& s = kAdded[step - 4];
    i1 = s[0];
    i2 = s[1];
    i3 = s[2];
    i4 = s[3];
    st.units.put({OUT, CND}, kSet, {i1, i2, i3, i4});
    step += 1;
    return;
  }
  step = 0;
}

}  // namespace halvorin::druso
