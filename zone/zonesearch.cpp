// Zone search: from the observed lines of one problem to the trial lattices.
//
// Zones are found from pairs of low lines, evaluated and ranked; the best
// accepted zone may show that the lines used for zone finding all belong to
// one zone, in which case zone finding runs once more with pairs made of
// that zone's points and the lines it leaves unexplained. Pairs of the best
// zones that share a row are combined into lattices, whose sixth constant
// the three-dimensional search supplies.
#include "zone/zonesearch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "zone/evalu8.h"
#include "zone/finzon.h"
#include "zone/zoncomb.h"
#include "lib/runtime/print_clock.h"
#include "zone/hurp6_util.h"
#include "zone/zonref.h"

namespace halvorin::hurp6 {

namespace {

using halvorin::Layout;

const Layout kCommences("(' THE SEARCH FOR ZONES COMMENCES ')");
const Layout kRestartZone("(' ZONE',I3,' INDEXES',I3,' LINES FROM THE',I3,' USED FOR ZONEFINDING ')");
const Layout kRestarted("(/,/,' ZONE-FINDING IS RESTARTED WITH OTHER LINES.  ')");
const Layout kSearchTitles("(' NR     A       B     FMAAS  HITS ')");
const Layout kGivenZone("(I3,4F8.1)");
const Layout kFoundZone("(I3,3F8.1,I4)");
const Layout kZonesFull(
    "(' SEARCH FOR ZONES TERMINATED - STORAGE FOR',I4,' ZONES MAXIMUM',/,/,"
    "' TO SEARCH FURTHER COMBINATIONS YOU WILL HAVE TO SUBMIT A SEPARATE RUN',/,"
    "' WITH THE EXTRA LINE PAIRS SUPPLIED USING THE LINCO FACILITY')");
const Layout kEvaluatedHead("(' ZONES AFTER EVALUATION, IN DESCENDING ORDER OF  RELIABILITY')");
const Layout kZoneTitles("(' NEWNR    A       B     FMAAS     QUALITY  OLDNR  CENTER ')");
const Layout kZoneRow("(I4,3F8.1,F12.1,2F6.0)");
const Layout kSelectedHead("(' ZONES SELECTED FOR FURTHER REFINEMENT')");
const Layout kSelectedNote(
    "(' NOTE--SOME OF THESE ZONES ARE PROBABLY CORRECT EVEN IF THE PROGRAM FAILS TO BUILD A"
    " PLAUSIBLE LATTICE  FROM THEM.')");
const Layout kIndexesLines("(' THIS ZONE INDEXES',I3,' LINES FROM THE',I3,' USED FOR ZONE-FINDING')");
const Layout kCombHead(
    "(' POSSIBLE COMBINATIONS OF ZONES (ON WHICH TO BASE A SEARCH   FOR LATTICES) ',/,"
    "' COMBINATION A       B       C       D       E       F   NEWNR')");
const Layout kCombRow("(2I3,3F8.1,'     ?\?\?',2F8.1,I6)");
const Layout kCombFull(
    "(' LATTICE TABLE FULL -',I3,' ZONE COMBINATIONS KEPT, FURTHER COMBINATIONS NOT TRIED')");
const Layout kLatticeRow("(' ',I5,6F8.1,2F8.0)");

// Combination n lives in lattice row 4n and its lattices in rows 4n..4n+3,
// so the 100-row table holds 24 combinations.
constexpr int32_t kMaxCombinations = (kLattRows - 3) / 4;
constexpr int32_t kSelectedZones = 20;

using ZoneRow = std::array<float, kZoneCols + 1>;

void line_coverage(Hurp6State& st) {
  LineCoverage& cv = st.cover;
  const LineData& ln = st.lines;
  cv.COVER.fill(0.0f);
  cv.W = ln.NOBS >= 1 ? ln.QHIGH[ln.NOBS] / 10.0f : 0.0f;
  if (!(cv.W > 0.0f)) return;
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    // A very low line would fall into bin 0, a rounding slip past the last
    // line into bin 11: both are clamped to the table.
    const int32_t b = trunc_clamped(ln.QOBS[i] / cv.W + 0.99f, 1, 10);
    cv.COVER[b] += ln.QHIGH[i] - ln.QLOW[i];
  }
  for (int32_t b = 1; b <= 10; ++b) cv.COVER[b] = std::min(cv.COVER[b] / cv.W, 0.5f);
}

// One pass of zone finding over the line-combination table.
void search_zones(Hurp6State& st, int32_t restart_zone, int32_t restart_nindx) {
  ZoneTable& zt = st.zones;
  const bool more = st.sw.MOREOUT;
  if (more) {
    st.units.put(Unit::OUT, "");
    st.units.put(Unit::OUT, "");
    if (zt.NRESTART == 0) {
      st.units.put(Unit::OUT, kCommences, {});
    } else {
      st.units.put(Unit::OUT, kRestartZone, {restart_zone, restart_nindx, st.par.NQ2});
      st.units.put(Unit::OUT, kRestarted, {});
    }
    st.units.put(Unit::OUT, kSearchTitles, {});
  }
  ++zt.NRESTART;
  zt.NZ = 0;
  const int32_t ncomb = std::min(st.comb.NCOMB, kCombRows);
  for (int32_t L = 1; L <= ncomb; ++L) {
    const auto& row = st.comb.COMB[L];
    const bool given = row[3] >= 0.05f || row[4] >= 0.05f;
    if (given) {
      if (zt.NZ >= kZoneRows) {
        st.units.put(Unit::OUT, kZonesFull, {kZoneRows});
        return;
      }
      ++zt.NZ;
      zt.ZONE[zt.NZ] = {0.0f, row[1], row[2], row[3], row[4], static_cast<float>(zt.NZ), 0.0f};
      if (more) st.units.put(Unit::OUT, kGivenZone, {zt.NZ, row[1], row[2], row[3], row[4]});
      continue;
    }
    const float A = row[1];
    const float B = row[2];
    FINZON(st, A, B);
    for (int32_t c = 1; c <= 5; ++c) {
      int32_t h = 0;
      if (!trunc_checked(st.hits.HCAND[c] + 0.5f, 0, 1 << 30, h) || h == 0) break;
      if (zt.NZ >= kZoneRows) {
        st.units.put(Unit::OUT, kZonesFull, {kZoneRows});
        return;
      }
      ++zt.NZ;
      const float F = st.hits.FCAND[c];
      zt.ZONE[zt.NZ] = {0.0f, A, B, F, 0.0f, static_cast<float>(zt.NZ), 0.0f};
      if (more) st.units.put(Unit::OUT, kFoundZone, {zt.NZ, A, B, F, h});
    }
  }
}

void print_zones(Hurp6State& st, int32_t count) {
  st.units.put(Unit::OUT, kZoneTitles, {});
  for (int32_t i = 1; i <= count; ++i) {
    const ZoneRow& z = st.zones.ZONE[i];
    st.units.put(Unit::OUT, kZoneRow, {i, z[1], z[2], z[3], z[4], z[5], z[6]});
  }
}

void first_evaluation(Hurp6State& st) {
  ZoneTable& zt = st.zones;
  const bool testout = st.sw.TESTOUT;
  for (int32_t I = 1; I <= zt.NZ; ++I) {
    // Test output of the first five zones is plenty.
    if (I >= 6) st.sw.TESTOUT = false;
    ZoneRow& z = zt.ZONE[I];
    if (z[kZoneQuality] > 1.0f) continue;  // a given zone with its quality figure
    EVALU8(st, I, z[kZoneA], z[kZoneB], z[kZoneF], z[kZoneQuality], z[kZoneCenter], 1);
    if (!(z[kZoneA] >= st.lines.ABCMIN)) z[kZoneQuality] = -10.0f;
  }
  st.sw.TESTOUT = testout;
}

// Descending quality; on equal quality the earlier zone stays ahead.
void order_zones(Hurp6State& st) {
  ZoneTable& zt = st.zones;
  for (int32_t p = 1; p < zt.NZ; ++p) {
    int32_t best = p;
    for (int32_t i = p + 1; i <= zt.NZ; ++i) {
      if (zt.ZONE[i][kZoneQuality] > zt.ZONE[best][kZoneQuality]) best = i;
    }
    if (best != p) std::swap(zt.ZONE[p], zt.ZONE[best]);
  }
  if (st.sw.MOREOUT) {
    st.units.put(Unit::OUT, "");
    st.units.put(Unit::OUT, kEvaluatedHead, {});
    print_zones(st, zt.NZ);
  }
  zt.NZ = std::min(zt.NZ, kSelectedZones);
}

void select_zones(Hurp6State& st, int32_t nz2) {
  ZoneTable& zt = st.zones;
  for (int32_t I = 1; I < zt.NZ; ++I) {
    for (int32_t M = I + 1; M <= zt.NZ; ++M) {
      const float diff = std::fabs(zt.ZONE[I][1] - zt.ZONE[M][1]) +
                         std::fabs(zt.ZONE[I][2] - zt.ZONE[M][2]) +
                         std::fabs(zt.ZONE[I][3] - zt.ZONE[M][3]);
      if (diff < st.lines.QEQUAL) zt.ZONE[M][kZoneQuality] = 0.0f;
    }
  }
  const int32_t limit = std::max(nz2 + 2, 0);
  int32_t kept = 0;
  for (int32_t I = 1; I <= zt.NZ && kept < limit; ++I) {
    if (zt.ZONE[I][kZoneQuality] >= 1.0f) zt.ZONE[++kept] = zt.ZONE[I];
  }
  zt.NZ = kept;
  if (st.sw.MOREOUT) {
    st.units.put(Unit::OUT, "");
    st.units.put(Unit::OUT, kSelectedHead, {});
    print_zones(st, zt.NZ);
    st.units.put(Unit::OUT, kSelectedNote, {});
  }
}

// Second evaluation. Returns true when zone finding is to run again: the
// line-combination table then holds the zones evaluated so far and the new
// pairs.
bool second_evaluation(Hurp6State& st, int32_t& restart_zone, int32_t& restart_nindx) {
  ZoneTable& zt = st.zones;
  const int32_t nz = zt.NZ;
  std::array<ZoneRow, kZoneRows + 1> kept{};
  int32_t accepted = 0;
  bool restart = false;
  for (int32_t I = 1; I <= nz; ++I) {
    ZoneRow& z = zt.ZONE[I];
    EVALU8(st, I, z[kZoneA], z[kZoneB], z[kZoneF], z[kZoneQuality], z[kZoneCenter], 2);
    if (!(z[kZoneA] >= st.lines.ABCMIN)) continue;
    kept[static_cast<size_t>(++accepted)] = z;
    if (st.grid.NINDX >= st.par.NQ2 - 1 && zt.NRESTART == 1) {
      if (st.sw.MOREOUT) st.units.put(Unit::OUT, kIndexesLines, {st.grid.NINDX, st.par.NQ2});
      restart_zone = I;
      restart_nindx = st.grid.NINDX;
      // The zone rows up to this one, as evaluated, become the given zones
      // of the new search; a rejected one is rejected there again.
      CombinationTable& ct = st.comb;
      ct.NCOMB = std::min(I, kCombRows);
      for (int32_t r = 1; r <= ct.NCOMB; ++r) {
        ct.COMB[r] = {0.0f, zt.ZONE[r][1], zt.ZONE[r][2], zt.ZONE[r][3], zt.ZONE[r][4]};
      }
      ZONLINES(st, z[kZoneA], z[kZoneB], z[kZoneF]);
      restart = true;
      break;
    }
  }
  for (int32_t r = 1; r <= accepted; ++r) zt.ZONE[r] = kept[static_cast<size_t>(r)];
  zt.NZ = accepted;
  return restart;
}

// Pairs of the best zones that share a row; returns the number found.
int32_t combine_zones(Hurp6State& st) {
  ZoneTable& zt = st.zones;
  auto& T = st.latt.LATT;
  auto& w = st.latt.WORK;
  const int32_t nzones = zt.NZ;
  int32_t nz1 = std::min(st.par.NZ1, nzones);
  int32_t nz2 = std::min(st.par.NZ2, nzones);
  int32_t n = 0;
  for (;;) {
    if (st.sw.MOREOUT) st.units.put(Unit::OUT, kCombHead, {});
    n = 0;
    bool full = false;
    for (int32_t I = 1; I <= nz1 && !full; ++I) {
      for (int32_t M = I; M <= nz2; ++M) {
        w.fill(0.0f);
        w[1] = zt.ZONE[I][1], w[2] = zt.ZONE[I][2], w[3] = zt.ZONE[I][3];
        w[4] = zt.ZONE[M][1], w[5] = zt.ZONE[M][2], w[6] = zt.ZONE[M][3];
        ZONCOMB(st);
        if (!(w[4] >= 0.1f)) continue;
        // The table holds 24 combinations with their lattice rows: stop
        // combining there rather than write past row 100.
        if (n >= kMaxCombinations) {
          st.units.put(Unit::OUT, kCombFull, {n});
          full = true;
          break;
        }
        ++n;
        auto& row = T[4 * n];
        row.fill(0.0f);
        for (int32_t c = 1; c <= 6; ++c) row[c] = w[c];
        row[8] = static_cast<float>(10 * I + M);
        if (st.sw.MOREOUT) st.units.put(Unit::OUT, kCombRow, {I, M, w[1], w[2], w[3], w[5], w[6], n});
      }
    }
    if (full || n >= 6 || nz1 >= nzones) break;
    nz1 = std::min(std::max(2 * nz1, 1), nzones);
    nz2 = std::min(std::max(2 * nz2, 1), nzones);
  }
  return n;
}

}  // namespace

void find_trial_lattices(Hurp6State& st) {
  line_coverage(st);
  st.zones.NRESTART = 0;
  int32_t restart_zone = 0;
  int32_t restart_nindx = 0;
  for (;;) {
    search_zones(st, restart_zone, restart_nindx);
    first_evaluation(st);
    order_zones(st);
    select_zones(st, st.par.NZ2);
    if (!second_evaluation(st, restart_zone, restart_nindx)) break;
  }

  const int32_t ncomb = combine_zones(st);

  if (st.sw.MOREOUT) {
    if (halvorin::Unit* out = st.units.at(Unit::OUT)) halvorin::TITLEPG(*out, st.title.TITLE);
  }
  st.latt.NLATT = 4 * ncomb;
  THREED(st);

  auto& T = st.latt.LATT;
  int32_t k = 0;
  for (int32_t r = 1; r <= kLattRows; ++r) {
    if (!(T[r][kColI20] >= 1.0f)) continue;
    ++k;
    if (k != r) T[k] = T[r];
    if (st.sw.MOREOUT) {
      st.units.put(Unit::OUT, kLatticeRow, {k, T[k][1], T[k][2], T[k][3], T[k][4], T[k][5], T[k][6],
                                            T[k][7], T[k][8]});
    }
  }
  for (int32_t r = k + 1; r <= kLattRows; ++r) T[r].fill(0.0f);
  st.latt.NLATT = k;
}

}  // namespace halvorin::hurp6
