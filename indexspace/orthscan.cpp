/*
 * Searches for orthorhombic cells that explain the observed lines, with Q = 1/d^2 = h^2 A1 + k^2
 * A2 + l^2 A3. ORTHSCAN turns the d-values into sorted Q values and tolerances, lets PLANETST
 * choose the third base lines, and runs ORTHGRID for each of them. ORTHGRID gives small indices to
 * the three base lines, solves for the constants, and sends cells inside the volume windows
 * through the net test in batches. Survivors collect in st.cand, counted from 1 by NCAND, and
 * CANDTEST evaluates them when the table fills and once more at the end. QOBS and DQ must be set
 * before any net test.
 */
#include "indexspace/orthscan.h"

#include <algorithm>
#include <cmath>

#include "indexspace/candtest.h"
#include "indexspace/celleval.h"
#include "indexspace/handover.h"
#include "indexspace/lineprep.h"
#include "lib/runtime/numeric.h"

namespace halvorin::jarv {

namespace {

constexpr int32_t kMaxIndex = 9;  // indices of the net test

// True when some h, k, l = 0..9 (l = 0 only when `plane`) puts a point within DQ of line J.
bool explained(const JarvState& st, float A1, float A2, float A3, int32_t J, bool plane) {
  const float q = st.lines.QOBS[J], tol = st.lines.DQ[J];
  const float top = q + tol;
  const int32_t lmax = plane ? 0 : kMaxIndex;
  for (int32_t l = 0; l <= lmax; ++l) {
    const float rl = static_cast<float>(l * l) * A3;
    // The constants are not negative, so higher indices only raise the sum and the loop can end
    // here.
    if (rl > top) break;
    for (int32_t k = 0; k <= kMaxIndex; ++k) {
      const float rk = rl + static_cast<float>(k * k) * A2;
      if (rk > top) break;
      // h^2 A1 near the remainder: the nearest one or two h.
      const float rest = q - rk;
      // The remainder may be slightly negative and still within tolerance; h = 0 and 1 are tried
      // then.
      const float hr = rest > 0.0f ? std::sqrt(rest / A1) : 0.0f;
      // A remainder beyond the last index is taken at that index (no conversion out of range).
      const int32_t hc = hr >= static_cast<float>(kMaxIndex) ? kMaxIndex : static_cast<int32_t>(hr);
      // Truncation can land one below the right index: a root of 2.97 gives hc = 2, and h = 3 is
      // reached through hc + 1.
      for (int32_t h = std::max(0, hc - 1); h <= std::min(kMaxIndex, hc + 1); ++h)
        if (std::fabs(q - (rk + static_cast<float>(h * h) * A1)) <= tol) return true;
    }
  }
  return false;
}

// The three-dimensional net test: at most LUFM of lines NFIRST..NTOP stay
// unexplained. Reads the state only.
bool net_fits(const JarvState& st, float A1, float A2, float A3, int32_t NFIRST, int32_t NTOP) {
  // Positive constants are needed for the division by A1 and for the early exits in explained(); a
  // NaN fails here too.
  if (!(A1 > 0.0f) || !(A2 > 0.0f) || !(A3 > 0.0f)) return false;
  int32_t missing = 0;
  for (int32_t J = NFIRST; J <= NTOP; ++J)
    if (!explained(st, A1, A2, A3, J, false) && ++missing > st.opa.LUFM) return false;
  return true;
}

// Floor and volume windows of ORTHCELL: DET = A1 A2 A3 (set once the floor
// passes) lies in one of the windows. The net test gives the same answer in
// every window, so one that holds DET decides.
bool in_window(const OrthWindows& win, float A1, float A2, float A3, float& DET) {
  // A3 has no floor here; net_fits later asks that it be positive. When the floor fails, DET keeps
  // the caller's value.
  if (!(A1 >= win.FLOOR) || !(A2 >= win.FLOOR)) return false;
  DET = A1 * A2 * A3;
  for (int32_t Zw = 1; Zw <= win.MZ; ++Zw) {
    // The windows rise in DET, so a value below this one is below all that follow. THI is the
    // lower DET bound, from the high volume, and TLO the upper one.
    if (DET < win.THI[Zw]) return false;
    if (DET > win.TLO[Zw]) continue;
    return true;
  }
  return false;
}

// Cells that passed the windows, waiting for the net test, in call order.
struct OrthCell {
  float A1, A2, A3, DET;
};
// At four floats a cell, a full batch takes 1 MiB.
constexpr size_t kOrthBatch = 65536;
constexpr int32_t kOrthCellsPerTake = 64;

void store_orth(JarvState& st, const OrthCell& c, int32_t& NSTART, int32_t& NCAND, int32_t ITA) {
  ++NCAND;
  st.cand.U[NCAND] = c.DET;
  st.cand.T[NCAND] = make_constants(c.A1, c.A2, c.A3, 0.0f, 0.0f, 0.0f);
  if (NCAND >= kMaxCand) {
    // Rows from NSTART on are not printed yet, and the table is about to be reused, so they must
    // go out before CANDTEST and the reset.
    if (ITA == 1) CANDPRT(st, NSTART, NCAND);
    CANDTEST(st, NCAND, kOrtho);
    NCAND = 0;
    NSTART = 1;
  }
}

}  // namespace

// With MODE other than 0, NFIT returns 1 or -1 for the three-dimensional test. With MODE 0 only
// the plane A1, A2 is tested, A3 is ignored, and NFIT goes in and out as the best line count so
// far.
void NET2D(JarvState& st, float A1, float A2, float A3, int32_t /*NLAST*/, int32_t NFIRST, int32_t NTOP, int32_t MODE,
           int32_t& NFIT) {
  if (!(A1 > 0.0f) || !(A2 > 0.0f) || (MODE != 0 && !(A3 > 0.0f))) {
    if (MODE != 0) NFIT = -1;
    return;
  }
  if (MODE != 0) {
    NFIT = net_fits(st, A1, A2, A3, NFIRST, NTOP) ? 1 : -1;
    return;
  }
  std::array<int32_t, kMaxLines + 1> list{};
  int32_t NF = 0;
  for (int32_t J = NFIRST; J <= NTOP; ++J) {
    if (!explained(st, A1, A2, 0.0f, J, true)) continue;
    // HIT adds up over all trial planes, so it tells in how many of them line J fits.
    if (J >= 1 && J <= 9) ++st.plane.HIT[J];
    list[++NF] = J;
  }
  // Only a strictly better plane replaces LISTB, so the first of equal planes stays.
  if (NF > NFIT) {
    for (int32_t i = 1; i <= std::min(NF, 8); ++i) st.plane.LISTB[i] = list[i];
    NFIT = NF;
  }
  if (NF - NTOP + NFIRST >= 1) {
    static const Layout kNet("('A*=',D16.6,10X,'B*=',D16.6)");
    st.units.put(OUT, kNet, {A1, A2});
  }
}

std::vector<int32_t> PLANETST(JarvState& st, int32_t NFIRST, int32_t NTOP) {
  st.plane.HIT.fill(0);
  st.plane.LISTB.fill(0);
  const float P1 = st.lines.QOBS[1], P2 = st.lines.QOBS[2];
  const float FLOOR = 0.01f * P1;
  int32_t NBEST = 0;
  auto test = [&](float A, float B) {
    if (A >= FLOOR && B >= FLOOR) NET2D(st, A, B, -1.0f, st.opa.NQ, NFIRST, NTOP, 0, NBEST);
  };
  for (int32_t i = 1; i <= 3; ++i) {
    const float A = P1 / static_cast<float>(i * i);
    for (int32_t j = 1; j <= 3; ++j) {
      test(A, P2 / static_cast<float>(j * j));
      for (int32_t m = 1; m <= 3; ++m) test(A, (P2 - static_cast<float>(m * m) * A) / static_cast<float>(j * j));
    }
  }
  for (int32_t j = 1; j <= 3; ++j) {
    const float B = P2 / static_cast<float>(j * j);
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t k = 1; k <= 3; ++k) test((P1 - static_cast<float>(k * k) * B) / static_cast<float>(i * i), B);
  }
  // Both lines general: P1 = i1^2 A + k1^2 B and P2 = i2^2 A + k2^2 B, solved by determinants.
  for (int32_t i1 = 1; i1 <= 3; ++i1)
    for (int32_t k1 = 1; k1 <= 3; ++k1)
      for (int32_t i2 = 1; i2 <= 3; ++i2)
        for (int32_t k2 = 1; k2 <= 3; ++k2) {
          const float det = static_cast<float>(i1 * i1 * k2 * k2 - k1 * k1 * i2 * i2);
          // The determinant is a whole number, so below 0.5 means zero, as for (1 1) with (2 2).
          if (std::fabs(det) < 0.5f) continue;
          test((static_cast<float>(k2 * k2) * P1 - static_cast<float>(k1 * k1) * P2) / det,
               (static_cast<float>(i1 * i1) * P2 - static_cast<float>(i2 * i2) * P1) / det);
        }
  if (NBEST >= NTOP - NFIRST + 1) {
    static const Layout kPlane("(/,'THE FIRST',I2,' D-VALUES CAN BE ASSIGNED TO A COMMON LATTICE PLANE')");
    st.units.put(OUT, kPlane, {NTOP});
    return {NTOP - 1, NTOP};
  }
  // A line that fits none of the trial planes is enough by itself.
  for (int32_t J = NFIRST; J <= NTOP; ++J)
    if (st.plane.HIT[J] == 0) return {J};
  for (int32_t i = 1; i <= NBEST; ++i) {
    const int32_t L = st.plane.LISTB[i];
    if (L >= 1 && L <= 9 && st.plane.HIT[L] == 1) {
      for (int32_t J = NFIRST; J <= NTOP; ++J) {
        bool in_best = false;
        for (int32_t b = 1; b <= NBEST; ++b) in_best = in_best || st.plane.LISTB[b] == J;
        if (!in_best) return {L, J};
      }
    }
  }
  std::vector<int32_t> all;
  for (int32_t J = NFIRST; J <= NTOP; ++J) all.push_back(J);
  return all;
}

// Prints the three axes and the volume as inverse roots, since T holds squared reciprocal axes and
// U their product. A value that is not positive prints as 0.
void CANDPRT(JarvState& st, int32_t N1, int32_t N2) {
  static const Layout kRow("(1X,3D15.6,10X,D15.6)");
  auto inv_root = [](float v) { return v > 0.0f ? 1.0 / std::sqrt(static_cast<double>(v)) : 0.0; };
  for (int32_t i = N1; i <= N2; ++i) {
    const auto& c = st.cand.T[i];
    st.units.put(OUT, kRow, {inv_root(c[1]), inv_root(c[2]), inv_root(c[3]), inv_root(st.cand.U[i])});
  }
}

// Handles one cell from window to store, with the same tests ORTHGRID applies in batches. DET is
// also set for a cell that fails later, so the caller can steer by it.
void ORTHCELL(JarvState& st, float A1, float A2, float A3, int32_t& NSTART, int32_t& NCAND, int32_t ITA,
              const OrthWindows& win, int32_t NQ, float& DET) {
  if (!in_window(win, A1, A2, A3, DET)) return;
  if (!net_fits(st, A1, A2, A3, 3, std::min(6, NQ)) || !net_fits(st, A1, A2, A3, 3, NQ)) return;
  store_orth(st, OrthCell{A1, A2, A3, DET}, NSTART, NCAND, ITA);
}

bool ORTHGRID(JarvState& st, int32_t NQ, float Q1, float Q2, float Q3, float VHI, float VLO, int32_t MZ,
              int32_t& NSTART, int32_t& NCAND, int32_t ITA) {
  OrthWindows win;
  // A negative count becomes 0, which means no window and no search.
  win.MZ = std::max(0, MZ);
  win.TLO.assign(static_cast<size_t>(win.MZ) + 1, 0.0f);
  win.THI.assign(static_cast<size_t>(win.MZ) + 1, 0.0f);
  // Window J covers J formula units and is stored in reverse, so that DET = 1/V^2 rises with the
  // index. With MZ = 2, VLO = 90 and VHI = 110, entry 1 covers volumes 180 to 220 (DET about
  // 2.07e-5 to 3.09e-5) and entry 2 covers 90 to 110 (8.26e-5 to 1.23e-4). A volume of 141 falls
  // between them and is dropped.
  for (int32_t J = 1; J <= win.MZ; ++J) {
    const float lo = static_cast<float>(J) * VLO, hi = static_cast<float>(J) * VHI;
    // The smallest volume is that of the base lines' own cell: the bound
    // carries a margin of a few roundings, so that this cell is not dropped
    // by the last bit of its product.
    win.TLO[win.MZ - J + 1] = 1.0f / (lo * lo) * (1.0f + 1.0e-5f);
    win.THI[win.MZ - J + 1] = 1.0f / (hi * hi);
  }
  if (win.MZ == 0) return true;
  win.FLOOR = 0.01f * Q1;
  const int32_t IM = st.opa.IM;
  auto sq = [](int32_t i) { return static_cast<float>(i) * static_cast<float>(i); };
  // Larger than any usable window bound: a cell that fails the floor leaves DET at this value and
  // so does not end the index loop around it.
  constexpr float kNoDet = 3.0e38f;

  // The time limit of the searches, checked as in the monoclinic search.
  auto time_up = [&] { return JOBTIME(0.0f) > st.run.TLIM; };

  // ORTHCELL in two halves: the windows at once (their DET steers the walk),
  // the net tests of a batch side by side, then the stores in call order.
  std::vector<OrthCell> batch;
  // One byte per cell, not vector<bool>, whose packed bits would make workers write to the same
  // byte.
  std::vector<uint8_t> fits;
  batch.reserve(kOrthBatch);
  auto flush = [&] {
    const int32_t n = static_cast<int32_t>(batch.size());
    fits.assign(batch.size(), 0);
    const JarvState& shared = st;
    // Workers read the state and write only their own fits[i]. store_orth changes the state, so it
    // stays outside.
    on_workers(st, n, kOrthCellsPerTake, [&](int32_t i) {
      const OrthCell& c = batch[i];
      fits[i] = net_fits(shared, c.A1, c.A2, c.A3, 3, std::min(6, NQ)) && net_fits(shared, c.A1, c.A2, c.A3, 3, NQ);
    });
    // Storing in batch order keeps the candidate numbers independent of which worker finishes
    // first.
    for (int32_t i = 0; i < n; ++i)
      if (fits[i]) store_orth(st, batch[i], NSTART, NCAND, ITA);
    batch.clear();
  };
  auto cell = [&](float A1, float A2, float A3, float& DET) {
    if (!in_window(win, A1, A2, A3, DET)) return;
    batch.push_back(OrthCell{A1, A2, A3, DET});
    if (batch.size() >= kOrthBatch) flush();
  };

  // First family: lines 1 and 2 in the hk0 zone, line 3 completes the cell.
  for (int32_t k1 = 0; k1 <= IM - 1; ++k1)
    for (int32_t h1 = k1; h1 <= IM + 1; ++h1) {
      if (time_up()) {
        flush();
        return false;
      }
      for (int32_t h2 = 0; h2 <= IM + 1; ++h2)
        for (int32_t k2 = 0; k2 <= IM + 1; ++k2) {
          if (h1 > h2 && k2 < k1) continue;
          const float DETAB = sq(h1) * sq(k2) - sq(k1) * sq(h2);
          if (std::fabs(DETAB) < 0.5f) continue;
          const float A1 = (sq(k2) * Q1 - sq(k1) * Q2) / DETAB;
          const float A2 = (sq(h1) * Q2 - sq(h2) * Q1) / DETAB;
          if (!(A1 >= win.FLOOR) || !(A2 >= win.FLOOR)) continue;
          for (int32_t h3 = 0; h3 <= IM + 1; ++h3) {
            const float R1 = Q3 - sq(h3) * A1;
            if (R1 < 0.0f) break;
            for (int32_t k3 = 0; k3 <= IM + 1; ++k3) {
              const float R2 = R1 - sq(k3) * A2;
              if (R2 < 0.0f) break;
              for (int32_t l3 = 1; l3 <= IM - 1; ++l3) {
                float DET = kNoDet;
                cell(A1, A2, R2 / sq(l3), DET);
                // A higher l3 makes A3 and DET smaller still, so once below the lowest window no
                // later l3 can fit.
                if (DET < win.THI[1]) break;
              }
            }
          }
        }
    }

  // Second family: line 1 on an axis, lines 2 and 3 general.
  for (int32_t h3 = 0; h3 <= IM - 2; ++h3)
    for (int32_t k3 = h3; k3 <= IM - 1; ++k3)
      for (int32_t l3 = std::max(k3, 1); l3 <= IM + 1; ++l3) {
        if (time_up()) {
          flush();
          return false;
        }
        // Renaming the axes gives the same cell, so h3 <= k3 <= l3 is kept. When h3 equals k3 the
        // first two axes can still be exchanged, and k2 then starts at h2.
        for (int32_t h2 = 0; h2 <= IM - 1; ++h2)
          for (int32_t k2 = (h3 == k3 ? h2 : 0); k2 <= IM - 1; ++k2) {
            const int32_t l2top = (h3 <= h2 && k3 <= k2) ? l3 - 1 : IM - 1;
            for (int32_t l2 = 0; l2 <= l2top; ++l2) {
              const float DET1 = sq(h3) * sq(k2) - sq(k3) * sq(h2);
              const float M1 = sq(h2) * sq(l3) - sq(h3) * sq(l2);
              const float M2 = sq(k3) * sq(l2) - sq(k2) * sq(l3);
              const float E1 = sq(h2) * Q3 - sq(h3) * Q2;
              const float E2 = sq(k2) * Q3 - sq(k3) * Q2;
              const float E3 = sq(l2) * Q3 - sq(l3) * Q2;
              for (int32_t axis = 3; axis >= 1; --axis) {
                // Each axis divides by its own determinant, so one that is zero rules out that
                // axis alone.
                if (axis == 3 && !(std::fabs(DET1) >= 0.5f)) continue;
                if (axis == 2 && !(std::fabs(M1) > 0.5f)) continue;
                if (axis == 1 && !(std::fabs(M2) > 0.5f)) continue;
                for (int32_t n = 1; n <= IM - 1; ++n) {
                  const float An = Q1 / sq(n);
                  float A1 = 0.0f, A2 = 0.0f, A3 = 0.0f;
                  if (axis == 3) {
                    A3 = An;
                    A2 = (M1 * A3 - E1) / DET1;
                    A1 = (E2 + M2 * A3) / DET1;
                  } else if (axis == 2) {
                    A2 = An;
                    A3 = (E1 + DET1 * A2) / M1;
                    A1 = (M2 * A2 - E3) / M1;
                  } else {
                    A1 = An;
                    A3 = (DET1 * A1 - E2) / M2;
                    A2 = (E3 + M1 * A1) / M2;
                  }
                  float DET = kNoDet;
                  cell(A1, A2, A3, DET);
                  if (DET < win.THI[1]) break;
                }
              }
            }
          }
      }
  // Without this the last, partly filled batch would be lost.
  flush();
  return true;
}

void ORTHSCAN(JarvState& st, float V1Z, float VD1Z, int32_t NZMAX, int32_t ITA) {
  auto& D = st.opa.D;
  auto& Q = st.lines.QOBS;
  auto& DQ = st.lines.DQ;
  const int32_t NQ = st.opa.NQ;
  const float FEHL = st.lines.FEHL;
  // Overwrites the d-values in st.opa with their reciprocals, which are then also reordered; code
  // running later finds no d-values there.
  for (int32_t i = 1; i <= NQ; ++i) D[i] = 1.0f / D[i];
  static const Layout kHead("(/,/,20X,'*** SEARCH FOR ORTHORHOMBIC CELLS ***',/)");
  st.units.put(OUT, kHead, {});
  QSORTR(NQ, &D[0], kMaxLines, 1);
  // Lines at 1.5 or 2 times the reciprocal spacing of line 1 (then line 2)
  // are taken out of the first ten, so that no half order becomes a base line.
  if (NQ >= 11) {
    // D goes with the root of Q, so its relative error is half of FEHL.
    const float F = FEHL / 2.0f;
    int32_t J = 11;
    bool ended = false;
    for (int32_t pass = 1; pass <= 2 && !ended; ++pass) {
      const float H = D[pass] / 2.0f;
      for (int32_t I = pass + 1; I <= 10; ++I) {
        // The two values differ when a multiple of H lies inside the error band. With D[1] = 0.1,
        // H = 0.05 and F = 0.0015, a line at 0.1501 gives 3 and 2 and is moved out; one at 0.13
        // gives 2 twice and stays.
        const int32_t up = trunc_clamped(D[I] * (1.0f + F) / H, -1000000, 1000000);
        const int32_t down = trunc_clamped(D[I] * (1.0f - F) / H, -1000000, 1000000);
        if (up != down) {
          std::swap(D[I], D[J]);
          ++J;
          if (J >= NQ) {
            ended = true;
            break;
          }
        }
      }
      // The lines swapped in must be in order before the second pass takes D[2] as its base.
      QSORTR(10, &D[0], kMaxLines, 1);
    }
  }
  for (int32_t i = 1; i <= NQ; ++i) {
    Q[i] = D[i] * D[i];
    DQ[i] = FEHL * Q[i];
  }
  const float Q1 = Q[1], Q2 = Q[2];
  const std::vector<int32_t> planes = PLANETST(st, 3, std::min(8, NQ));
  std::vector<float> third;
  // Q values are copied, not line numbers, because the next sort can move the lines.
  for (int32_t j : planes) third.push_back(Q[j]);
  QSORTR(NQ, &Q[0], kMaxLines, 3);
  // DQ belongs to positions, so it is set again after the sort.
  for (int32_t i = 1; i <= NQ; ++i) DQ[i] = FEHL * Q[i];
  const int32_t N20 = std::min(NQ, 20);
  // Volume estimate from the line density: it grows with the number of lines and falls with Q to
  // the power 1.5. Twenty lines up to Q = 0.1 give about 9660.
  const float VEST = 8.0f * static_cast<float>(N20) / (0.524f * Q[N20] * std::sqrt(Q[N20]));
  for (auto& c : st.cand.T) c[4] = c[5] = c[6] = 0.0f;
  int32_t NCAND = 0, NSTART = 1;
  static const Layout kBase("('BASELINES',5X,'Q1=',F8.5,5X,'Q2=',F8.5,5X,'Q3=',F8.5)");
  static const Layout kV("('V1=',F10.4,10X,'V2=',F10.4)");
  for (float Q3 : third) {
    // Candidates of earlier base lines stay in the table; only those from here on belong to this
    // pass and its printout.
    NSTART = NCAND + 1;
    st.units.put(OUT, kBase, {Q1, Q2, Q3});
    float VHI = 0.0f, VLO = 0.0f;
    int32_t MZ = 1;
    if (V1Z > 0.0f) {
      const float VTOL = VD1Z + 1.5f * FEHL * V1Z;
      VHI = V1Z + VTOL;
      VLO = V1Z - VTOL;
      // With VEST = 450 and VLO = 89.7 the quotient 5.02 gives five windows, unless NZMAX is
      // lower. An estimate below VLO gives 0, and ORTHGRID returns at once.
      MZ = std::min(trunc_clamped(VEST / VLO, -1, 1000000), NZMAX);
    } else {
      VHI = 0.75f * VEST;
      // Volume of the cell with each base line as first order on its own axis. For Q values 0.01,
      // 0.02 and 0.04 it is about 354.
      VLO = 1.0f / std::sqrt(Q1 * Q2 * Q3);
      st.units.put(OUT, kV, {VHI, VLO});
    }
    const bool finished = ORTHGRID(st, NQ, Q1, Q2, Q3, VHI, VLO, MZ, NSTART, NCAND, ITA);
    if (ITA == 1 && NSTART <= NCAND) CANDPRT(st, NSTART, NCAND);
    if (!finished) {
      // Time is up: what was found so far is evaluated, and the run goes on.
      st.units.put(CON, " Timelimit applied in ORTHSCAN");
      break;
    }
  }
  // Evaluates what is left since the table last filled, also after the time limit.
  if (NCAND > 0) CANDTEST(st, NCAND, kOrtho);
}

}  // namespace halvorin::jarv
