// The zone part: zones from pairs of lines, three rounds of evaluation, the zone tables and
// the roster of zone combinations.
#include "zone12/zonpart.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "lib/runtime/numeric.h"
#include "zone12/driver.h"
#include "zone12/evalu8.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kTitleBar("('1',20X,A80,/,' ',60('--'))");
const Layout kRegions(
    "('0UPPER BOUNDARIES FOR THE REGIONS OF THE PROBABILITIES',' GIVEN BELOW',/,(' ',10F12.2))");
const Layout kProbabilities(
    "('0PROBABILITIES OF FINDING A CALCULATED LINE IN THE ',' PARTS OF THE Q-RANGE AS SHOWN  ABOVE "
    "',/,(' ',10D12.3))");
const Layout kCommences("('0THE SEARCH FOR ZONES COMMENCES ')");
const Layout kSearchHead("('0 NR     A       B     FMAAS  HITS ')");
const Layout kGivenZone("(' ',I3,4F8.1)");
const Layout kFoundZone("(' ',I3,3F8.1,I4)");
const Layout kTerminated(
    "(/,' SEARCH FOR ZONES TERMINATED - STORAGE FOR',I4,' ZONES MAXIMUM',/,'0TO SEARCH FURTHER "
    "COMBINATIONS YOU WILL HAVE TO SUBMIT A SEPARATE RUN',/,' WITH THE EXTRA LINE PAIRS SUPPLIED "
    "USING THE LINCO FACILITY')");
const Layout kEvalu8Test("('0TEST OUTPUT, MAINLY FROM SUBROUTINE  ** EVALU8 **')");
const Layout kZoneTest("(' ZONE ',I2,5X,8F12.1,F8.4)");
const Layout kIndexesLines("('0THIS ZONE INDEXES',I3,' LINES FROM THE',I3,' USED FOR ZONE-FINDING')");
const Layout kRestart(
    "('0',70('*'),/,' *     ZONE',I3,' INDEXES',I3,' LINES FROM THE',I3,' USED FOR ZONEFINDING      "
    "*',/,' *     ZONE-FINDING IS RESTARTED WITH OTHER LINES.  ',18X,'*',/,' ',70('*'),/,/,/)");
const Layout kAfterTwotheta(
    "('0ZONES AFTER REFINEMENT ON TWOTHETA, ONLY THE',' ZEROSHIFT IS USED',/,/,' NEWNR    A       B     "
    "FMAAS       QUALITY   OLDNR CENTER ',' NOBS  NCALC  ZEROSHIFT',/)");
const Layout kZoneRow("(' ',I4,3F8.1,2X,F14.1,4F6.0,F10.4)");
const Layout kShiftNote(
    "(/,/,/,' THE ZEROSHIFTS ARE NOT YET REALLY USED IN THE',' PROGRAM.',/,' IF YOU SEE A CONVINCING "
    "ZERO SHIFT, YOU COULD',' ENTER THE ZEROSHIFT (WITH THE OPPOSITE SIGN) ',/,' IN COL. 1-10 OF THE "
    "SECOND PARAMETER CARD, AND RERUN THE ',' PROBLEM')");
const Layout kShortZonesHead(
    "('0',A70,/,/,35('--'),/,' ZONES AFTER EVALUATION AND REFINEMENT ON TWOTHETA',/,/,' NEWNR   A    "
    "   B     FMAAS   QUALITY  OLDNR CNTR',' NOBS NCALC ZERSHFT',/)");
const Layout kShortZoneRow("(' ',I3,3F8.1,F12.0,4F5.0,F8.3)");
const Layout kRosterHead(
    "('0',' POSSIBLE COMBINATIONS OF ZONES (ON WHICH TO BASE A SEARCH  ',' FOR LATTICES) ',/,' "
    "COMBINATION A       B       C       D       E       F   NEWNR','  ZEROSHIFT')");
// The fourth column prints a fixed XXX, since the cross term between the two non-common rows does
// not follow from a pair of zones. The values passed therefore skip CEL(4).
const Layout kRosterRow("(' ',2I3,3F8.1,'     XXX',2F8.1,I6,F8.4)");
const Layout kRosterFull(
    "('0',78('*'),/,' MAXIMUM CAPACITY OF ROSTER IS REACHED',/,' NUMBER OF COMBINATIONS IS ',I3,'   "
    "THE LAST COMBINATION WAS  ',I2,'-',I2,/,'0',78('*'))");
const Layout kRerun(
    "(/,/,/,' ',63('*'),/,' **  NO REALLY SATISFACTORY LATTICE HAS BEEN FOUND','           ***',/,' **  "
    "PROBLEM IS RERUN WITH A DIFFERENT',' SORTING OF THE ZONES  ***',/,' ',63('*'))");
const Layout kArrayTooSmall("('0ARRAY ITL TOO SMALL, SIZE SHOULD BE ',I4)");
const Layout kNonStandard(
    "('+',40X,' NON-STANDARD ZONE SEARCH ',2F7.1,' /H/ FROM 1-',I1,' K FROM 1-',I1,' MINIMUM NUMBER "
    "OF HITS',I3)");
const Layout kZonTabHead(
    "('1',20X,A80,/,' ',40('---'),/,'0ZONES AFTER EVALUATION, IN DESCENDING ORDER OF ',' "
    "RELIABILITY',/,/,/,' NEWNR    A       B     FMAAS       QUALITY   OLDNR CENTER ',' NOBS  NCALC  "
    "ZEROSHIFT',/)");
const Layout kSelectedHead(
    "('1',20X,A80,/,' ',40('---'),/,'0ZONES SELECTED FOR FURTHER REFINEMENT',/,/,/,' NEWNR    A       B "
    "    FMAAS       QUALITY   OLDNR CENTER ',' NOBS  NCALC  ZEROSHIFT ')");
const Layout kSelectedNote(
    "(/,/,/,/,' NOTE--SOME OF THESE ZONES ARE PROBABLY CORRECT',' EVEN IF THE PROGRAM FAILS TO BUILD A "
    "PLAUSIBLE LATTICE ',' FROM THEM.')");

using ZoneRow = OneBased<float, kZoneCols>;

ZoneRow& zrow(Zel12State& st, int32_t i) { return st.zones.ZTAB[i]; }

// Columns 1 to 8 print as stored. The zero shift is multiplied by ZSFAC only here, so the table
// itself keeps the unscaled value.
void put_zone_row(Zel12State& st, Out unit, const Layout& layout, int32_t i) {
  const ZoneRow& z = zrow(st, i);
  st.units.put(unit, layout,
      {i, z[1], z[2], z[3], z[4], z[5], z[6], z[7], z[8], z[kZShift] * st.par.ZSFAC});
}

// Probability regions of the lines for the zone criterion.
void probability_regions(Zel12State& st) {
  LineData& ln = st.lines;
  const int32_t n = ln.NLINE;
  // QL is QOBS with an artificial neighbour at both ends, so the first and last lines need no
  // special case below. Lines at 100, 200 and 300 give QL(0) = 50 and QL(4) = 400.
  OneBased<float, kMaxLines + 1> QL{};
  QL[0] = ln.QOBS[1] / 2.0f;
  for (int32_t l = 1; l <= n; ++l) QL[l] = ln.QOBS[l];
  QL[n + 1] = 2.0f * ln.QOBS[n] - ln.QOBS[n - 1];
  ln.QREG.fill(0.0f);
  ln.PROB.fill(0.0f);
  for (int32_t l = 1; l <= n; ++l) {
    // A region ends halfway to the next line: 150, 250 and 350 for lines at 100, 200 and 300.
    ln.QREG[l] = (QL[l] + QL[l + 1]) / 2.0f;
    // Half the span is the width of the region belonging to the line, so p is the share of that
    // region covered by the window QLOW to QHIGH. For a line at 100 with a window of 99 to 101,
    // the span is 200 - 50 = 150 and p = 2 * 2 / 150 = 0.027.
    const float span = QL[l + 1] - QL[l - 1];
    // Lines are distinct and ascending, so the span is positive; a degenerate one counts as
    // the largest probability.
    const float p = span > 0.0f ? 2.0f * (ln.QHIGH[l] - ln.QLOW[l]) / span : 0.5f;
    ln.PROB[l] = std::min(p, 0.5f);
  }
  if (st.sw.TESTOUT) {
    std::vector<OutItem> reg, prob;
    for (int32_t l = 1; l <= kMaxLines; ++l) {
      reg.emplace_back(ln.QREG[l]);
      prob.emplace_back(ln.PROB[l]);
    }
    st.units.put(Out::LISTING, kRegions.write(reg));
    st.units.put(Out::LISTING, kProbabilities.write(prob));
  }
}

// The zone search over the rows of TRIAL.
void search_zones(Zel12State& st, int32_t& NZ, int32_t MAXZON) {
  const bool more = st.sw.MOREOUT;
  if (more) {
    st.units.put(Out::LISTING, kTitleBar, {st.card.TITLE});
    if (st.zones.NSEARCH == 0) st.units.put(Out::LISTING, kCommences, {});
    st.units.put(Out::LISTING, kSearchHead, {});
  }
  // ZONPART restarts only while this counter is below 2, so it must go up once for each pass
  // through the search.
  ++st.zones.NSEARCH;
  NZ = 0;
  // Tested before a row is taken. When the table is full the callers leave the whole search, and
  // the zones stored so far remain valid.
  auto full = [&]() {
    if (NZ < MAXZON) return false;
    st.units.put(Out::LISTING, kTerminated, {MAXZON});
    return true;
  };
  for (int32_t J = 1; J <= st.trial.NCOMB; ++J) {
    const auto& t = st.trial.TRIAL[J];
    // A row with a value in column 3 or 4 is already a complete zone and is copied as it stands.
    // Rows from ZONLINES have zeros there and go to FINZON as a bare pair of lines.
    if (t[3] >= 0.05f || t[4] >= 0.05f) {
      if (full()) return;
      ++NZ;
      ZoneRow& z = zrow(st, NZ);
      z = {};
      for (int c = 1; c <= 4; ++c) z[c] = t[c];
      // The number before sorting stays with the row, so the later tables can show both the old
      // and the new number.
      z[kZOldNr] = static_cast<float>(NZ);
      if (more) st.units.put(Out::LISTING, kGivenZone, {NZ, z[1], z[2], z[3], z[4]});
      continue;
    }
    const float q1 = t[1], q2 = t[2];
    FINZON(st, q1, q2);
    const auto& cel = st.hits.CEL;
    for (int32_t i = 1; i <= 5; ++i) {
      // The hit count comes back from a float, and the half guards against truncation to one less.
      // FINZON fills its candidates from the front, so the first zero count ends the list.
      const int32_t hits = trunc_clamped(cel[5 + i] + 0.5f, 0, 1 << 30);
      if (hits == 0) break;
      if (full()) return;
      ++NZ;
      ZoneRow& z = zrow(st, NZ);
      z = {};
      z[kZA] = q1;
      z[kZB] = q2;
      z[kZF] = cel[i];
      z[kZOldNr] = static_cast<float>(NZ);
      if (more) st.units.put(Out::LISTING, kFoundZone, {NZ, z[1], z[2], z[3], hits});
    }
  }
}

}  // namespace

// Combines zones pairwise through ZONCOMB and writes the results to TRIAL. NZ1 and NZ2 are changed
// for the caller too: they are cut to NZ, and may be doubled when too few combinations turn up.
// NZ1 must start at 1 or more when there are zones, because doubling is what brings it up to NZ.
void roster(Zel12State& st, int32_t& NZ1, int32_t& NZ2, int32_t NZ, int32_t NTST) {
  auto& T = st.trial.TRIAL;
  auto& CEL = st.hits.CEL;
  int32_t NROST = 0;
  for (;;) {
    NZ1 = std::min(NZ1, NZ);
    TESTON(st, NTST, 4);
    NZ2 = std::min(NZ2, NZ);
    NROST = 0;
    if (st.sw.MOREOUT) {
      st.units.put(Out::LISTING, kTitleBar, {st.card.TITLE});
      st.units.put(Out::LISTING, kRosterHead, {});
    }
    bool capacity = false;
    for (int32_t J = 1; J <= NZ1 && !capacity; ++J) {
      // K starts at J, so a pair is tried in one order only and a zone also meets itself.
      for (int32_t K = J; K <= NZ2 && !capacity; ++K) {
        const ZoneRow& zj = zrow(st, J);
        const ZoneRow& zk = zrow(st, K);
        int32_t found = 0;
        for (int32_t attempt = 1; attempt <= (K == J ? 2 : 1); ++attempt) {
          // A zone combined with itself: first with its axes exchanged, then as stored. The
          // second try reloads only the first zone: the second is what the first
          // combination left in CEL(4..6) (Q(D) as it was, its Q(E) and Q(F)).
          const bool swapped = K == J && attempt == 1;
          CEL[1] = swapped ? zj[kZB] : zj[kZA];
          CEL[2] = swapped ? zj[kZA] : zj[kZB];
          CEL[3] = zj[kZF];
          if (attempt == 1) {
            CEL[4] = zk[kZA];
            CEL[5] = zk[kZB];
            CEL[6] = zk[kZF];
          }
          ZONCOMB(st);
          // ZONCOMB leaves CEL(4) alone on success and sets it to zero when the zones share no
          // row, so this test must come straight after the call.
          if (CEL[4] < 0.1f) {
            if (attempt == 1) break;
            continue;
          }
          ++found;
          ++NROST;
          // A combination takes every fourth row, so TRIAL must hold at least 4 * kRosterMax rows.
          // Nothing is written here to the three rows in front of it.
          auto& row = T[4 * NROST];
          row = {};
          for (int c = 1; c <= 6; ++c) row[c] = CEL[c];
          // Both zone numbers packed into one value: zones 2 and 5 give 25. They are positions in
          // the sorted table, not the old numbers.
          row[8] = static_cast<float>(10 * J + K);
          row[9] = (zj[kZShift] + zk[kZShift]) / 2.0f;
          if (st.sw.MOREOUT)
            st.units.put(Out::LISTING, kRosterRow,
                {J, K, CEL[1], CEL[2], CEL[3], CEL[5], CEL[6], 10 * J + K, row[9] * st.par.ZSFAC});
          // The combination that reaches the limit is kept. The flag then ends both zone loops and
          // also prevents another round with doubled limits.
          if (NROST == kRosterMax) {
            st.units.put(Out::LISTING, kRosterFull, {NROST, J, K});
            capacity = true;
            break;
          }
          if (found > 1) break;
        }
      }
    }
    // With fewer than six combinations the roster is rebuilt from nothing with more zones. For NZ
    // = 7, limits of 3 and 5 become 6 and 7, then 7 and 7, after which NZ1 equals NZ and the loop
    // ends.
    if (!capacity && NROST < 6 && NZ1 != NZ) {
      NZ1 *= 2;
      NZ2 *= 2;
      continue;
    }
    break;
  }
  st.trial.NCOMB = 4 * NROST;
}

bool append_trial(Zel12State& st, float c1, float c2, float c3, float c4) {
  TrialTable& t = st.trial;
  if (t.NCOMB >= kTrialRows) return false;
  ++t.NCOMB;
  auto& row = t.TRIAL[t.NCOMB];
  // Cleared first, so that columns 5 and up keep nothing from an earlier use of the row.
  row = {};
  row[1] = c1;
  row[2] = c2;
  row[3] = c3;
  row[4] = c4;
  return true;
}

// Finds cross terms F for which many lines fit Q = h*h*A + k*k*B ± h*k*F. The F implied by a line
// and an index pair is counted in a histogram, a sliding window picks the crowded places, the best
// nine are ranked, and near-equal ones are merged. When nothing is found CEL stays zero, which
// search_zones reads as no zone.
void FINZON(Zel12State& st, float A, float B) {
  HitSearch& hs = st.hits;
  const LineData& ln = st.lines;
  hs.ITL.fill(0);
  hs.NHIT.fill(0);
  hs.FVAL.fill(0.0f);
  for (int i = 1; i <= 10; ++i) hs.CEL[i] = 0.0f;
  // Two lines below the origin give no zone.
  if (!(A > 0.0f) || !(B > 0.0f) || ln.NLINE < 1) return;
  const float TOL2 = st.par.TOL2;
  // A bin is one sixth of TOL2 wide, so the window of six bins used below spans exactly TOL2.
  const float SCALE = 6.0f / TOL2;
  const float BIN = TOL2 / 6.0f;
  // F is 2 * sqrt(A * B) times the cosine of the angle between the rows. The factor 1.95 limits
  // that cosine to 0.975, which leaves out nearly parallel rows.
  const float FMAX = 1.95f * std::sqrt(A * B);
  int32_t NBIN = trunc_clamped(FMAX * SCALE, 0, kHistMax + 1);
  if (NBIN > kHistMax) {
    if (st.sw.MOREOUT) st.units.put(Out::LISTING, kArrayTooSmall, {trunc_clamped(FMAX * SCALE, 0, 1 << 30)});
    NBIN = kHistMax;
  }
  const float QN = ln.QOBS[ln.NLINE];
  int32_t HMAX = 2, KMAX = 2, MINHITS = 2;
  // The left side is Q of index (2,2) at the largest F. If it lies beyond the last line, the index
  // ranges follow from the data instead. With QN = 1000, A = 100 and B = 250, HMAX is 3 and KMAX
  // is 2.
  if (4.0f * (A + B + FMAX) > QN) {
    HMAX = trunc_clamped(std::sqrt(QN / A), 0, 4);
    // Index range from data: a line far below the others would give an unbounded range.
    KMAX = trunc_clamped(std::sqrt(QN / B), 0, 1000);
    MINHITS = (4 * HMAX * KMAX) / 5;
    if ((HMAX != 2 || KMAX != 2) && st.sw.TESTOUT)
      st.units.put(Out::LISTING, kNonStandard, {A, B, HMAX, KMAX, MINHITS});
  }
  for (int32_t h = 1; h <= HMAX; ++h)
    for (int32_t k = 1; k <= KMAX; ++k) {
      const auto hf = static_cast<float>(h), kf = static_cast<float>(k);
      for (int32_t l = 1; l <= ln.NLINE; ++l) {
        // The absolute value folds +F and -F together, as they describe the same zone. With A =
        // 100, B = 250 and TOL2 = 3 the scale is 2, so a line at 500 taken as (1,1) gives F = 150
        // and bin 300.
        const float v =
            std::fabs(ln.QOBS[l] - hf * hf * A - kf * kf * B) * SCALE / (hf * kf);
        // Values beyond the range are clamped to NBIN + 1 and then dropped, so the last bin does
        // not collect them.
        const int32_t bin = trunc_clamped(v, 0, NBIN + 1);
        if (bin <= NBIN) ++hs.ITL[bin];
      }
    }
  // Keeps the window b to b + 5 inside the filled part of the histogram. For a very short range
  // NBIN goes negative and the window loop does not run.
  NBIN -= 6;
  const int32_t IW = std::min(std::max(trunc_clamped(ln.QEQUAL * SCALE, 0, kHistMax), 1), kHistMax);
  int32_t sum0 = 0;
  for (int32_t b = 0; b <= IW; ++b) sum0 += hs.ITL[b];
  // The bins around F = 0 form the first candidate, with their count doubled: 3 entries score 6.
  // Overwriting bin 0 is harmless to the windows, which start at IW, at least 1.
  hs.ITL[0] = 2 * sum0;
  hs.NHIT[1] = hs.ITL[0];
  hs.FVAL[1] = 0.0f;
  int32_t T = 1, NRANK = 1;
  // Windows overlap because the step is 2 and the width 6, so one peak can enter the ranking
  // several times. The merge further down brings those entries together.
  for (int32_t b = IW; b <= NBIN; b += 2) {
    int32_t S = 0, W = 0;
    for (int32_t i = b; i <= b + 5; ++i) {
      S += hs.ITL[i];
      W += i * hs.ITL[i];
    }
    // T starts at 1, so a window needs at least two hits. Once nine entries are ranked, T rises to
    // the ninth count and a window must beat it to get in.
    if (S <= T) continue;
    int32_t p = NRANK + 1;
    for (int32_t q = 1; q <= NRANK + 1; ++q)
      if (hs.NHIT[q] < S) {
        p = q;
        break;
      }
    // Moves lower entries down one place, last first so that none is overwritten. An entry pushed
    // out of place nine lands in place ten, so both arrays need that element.
    for (int32_t q = std::min(NRANK, 9); q >= p; --q) {
      hs.NHIT[q + 1] = hs.NHIT[q];
      hs.FVAL[q + 1] = hs.FVAL[q];
    }
    hs.NHIT[p] = S;
    // The mean bin, weighted by hits and turned back into F. Two hits in bin 300 and one in 301
    // give W = 901, and with BIN = 0.5 F is 150.17.
    hs.FVAL[p] = static_cast<float>(W) * BIN / static_cast<float>(S);
    if (hs.NHIT[9] > T) T = hs.NHIT[9];
    NRANK = std::min(NRANK + 1, 9);
  }
  int32_t out = 0;
  for (int32_t m = 1; m <= NRANK - 1 && out < 5; ++m) {
    float F0 = hs.FVAL[m];
    for (int32_t n = m + 1; n <= NRANK; ++n) {
      // Merging moves F to the average but keeps the hit count of the better-ranked entry. The
      // value 100000 marks an entry as used up, and the test against 10000 below passes over it.
      if (std::fabs(hs.FVAL[n] - F0) < ln.QEQUAL) {
        F0 = (hs.FVAL[n] + F0) / 2.0f;
        hs.FVAL[n] = 100000.0f;
      }
    }
    if (F0 < 10000.0f) {
      ++out;
      hs.CEL[out] = F0;
      hs.CEL[5 + out] = static_cast<float>(hs.NHIT[m]);
    }
  }
}

// Pairs the short rows of the zone with the first four lines not marked 1 in LINDX, giving at most
// 16 pairs. LINDX is read as it stands, so the call has to come before another zone is evaluated.
void ZONLINES(Zel12State& st, float A, float B, float F) {
  const float v[4] = {A, B, A + B + F, A + B - F};
  // When F is nearly zero the sum and difference rows coincide, and the fourth is left out to
  // avoid duplicate pairs.
  const int nv = (A + B + F) - (A + B - F) < 0.01f ? 3 : 4;
  for (int i = 0; i < nv; ++i) {
    int32_t taken = 0;
    for (int32_t l = 1; l <= st.lines.NLINE && taken < 4; ++l) {
      if (st.grid.LINDX[l] == 1) continue;
      ++taken;
      // A full trial table keeps the pairs it holds.
      if (!append_trial(st, v[i], st.lines.QOBS[l], 0.0f, 0.0f)) return;
    }
  }
}

// On success CEL(1) is the common row, CEL(2) and CEL(3) the other rows of the first and second
// zone, CEL(6) and CEL(5) their cross terms with the common row. CEL(4) is not touched.
void ZONCOMB(Zel12State& st) {
  auto& CEL = st.hits.CEL;
  auto rows = [](float A, float B, float F, float R[8]) {
    R[1] = A;
    R[2] = B;
    R[3] = A + B + F;
    R[4] = A + B - F;
    R[5] = F;
    // Entries 5 to 7 are the cross terms of rows 2 to 4 with row 1, which explains the index p + 3
    // below. For the row a + b, the cross term with a is 2A + F.
    R[6] = 2.0f * A + F;
    R[7] = 2.0f * A - F;
  };
  float R1[8], R2[8];
  rows(CEL[1], CEL[2], CEL[3], R1);
  rows(CEL[4], CEL[5], CEL[6], R2);
  int32_t p = 0, q = 0;
  // The first match wins, so the basis rows take precedence over the sum and difference rows.
  // Zones (100, 250, 50) and (400.5, 180, 20) meet at p = 3, q = 1: the common row is 400.25, with
  // other rows 100 and 180 and cross terms 250 and 20.
  for (int32_t i = 1; i <= 4 && p == 0; ++i)
    for (int32_t j = 1; j <= 4; ++j)
      if (std::fabs(R1[i] - R2[j]) < 1.0f) {
        p = i;
        q = j;
        break;
      }
  if (p == 0) {
    CEL[4] = 0.0f;
    return;
  }
  CEL[1] = (R1[p] + R2[q]) / 2.0f;
  // The other direction of each zone and its cross term with the common row.
  CEL[2] = p == 1 ? R1[2] : R1[1];
  CEL[6] = p == 1 ? R1[5] : R1[p + 3];
  CEL[3] = q == 1 ? R2[2] : R2[1];
  CEL[5] = q == 1 ? R2[5] : R2[q + 3];
}

void ZONTAB(Zel12State& st, int32_t KZ, int32_t& NZ, int32_t NZ2) {
  auto& Z = st.zones.ZTAB;
  const bool more = st.sw.MOREOUT;
  if (more) st.units.put(Out::LISTING, kZonTabHead, {st.card.TITLE});
  // Selection sort, largest first, printing a row as soon as its place is settled. Values must
  // exceed -100 to be picked, which the -10 given to rejected zones does.
  for (int32_t I = 1; I <= NZ; ++I) {
    float best = -100.0f;
    int32_t at = 0;
    for (int32_t r = I; r <= NZ; ++r)
      if (Z[r][KZ] > best) {
        best = Z[r][KZ];
        at = r;
      }
    if (at != 0 && at != I) std::swap(Z[I], Z[at]);
    if (more) put_zone_row(st, Out::LISTING, kZoneRow, I);
  }
  // After the sort on quality, a zone whose A, B and F together differ by less than QEQUAL from a
  // kept one is dropped. The better of two near-equal zones survives because it comes first.
  if (KZ != 7) {
    int32_t kept = 0;
    const float T = st.lines.QEQUAL;
    for (int32_t r = 1; r <= NZ; ++r) {
      const ZoneRow z = Z[r];
      bool keep = true;
      for (int32_t k = 1; k <= kept && keep; ++k) {
        const ZoneRow& y = Z[k];
        if (std::fabs(z[1] - y[1]) + std::fabs(z[2] - y[2]) + std::fabs(z[3] - y[3]) < T) keep = false;
      }
      if (!keep) continue;
      Z[++kept] = z;
    }
    // The end marker stays inside the table when every row is kept.
    if (kept < kMaxZones) Z[kept + 1][kZA] = 0.0f;
    NZ = kept;
  } else {
    for (bool exchanged = true; exchanged;) {
      exchanged = false;
      for (int32_t I = 1; I < NZ; ++I) {
        auto& a = Z[I];
        auto& b = Z[I + 1];
        // A zone moves up when it has at least as many observed lines as the one above but fewer
        // calculated ones. A swap requires a real drop in the calculated count, so the passes come
        // to an end.
        if (a[kZNobs] - b[kZNobs] <= 0.1f && a[kZNcalc] - b[kZNcalc] > 0.1f) {
          std::swap(a, b);
          exchanged = true;
        }
      }
    }
  }
  // Keeps two zones more than the roster limit, as some can still fall out in the second
  // evaluation.
  NZ = std::min(NZ, NZ2 + 2);
  st.units.put(Out::LISTING, kSelectedHead, {st.card.TITLE});
  for (int32_t I = 1; I <= NZ; ++I) put_zone_row(st, Out::LISTING, kZoneRow, I);
  st.units.put(Out::LISTING, kSelectedNote, {});
}

// Runs search, first evaluation, sorting, second evaluation with a possible restart, refinement
// and finally the roster. With NRUN = 2 the zones of the previous run are reused: the search and
// first evaluation are skipped and the sort is on column 7 instead of quality.
void ZONPART(Zel12State& st, int32_t& NZ1, int32_t& NZ2, int32_t& NZ, int32_t MAXZON, int32_t NTST,
             int32_t NRUN) {
  const LineData& ln = st.lines;
  auto& Z = st.zones.ZTAB;
  const int32_t NQ2 = st.trial.NQ2;
  MAXZON = std::min(MAXZON, kMaxZones);
  bool search = NRUN != 2;
  if (search) {
    for (auto& r : Z) r.fill(0.0f);
    st.zones.NSEARCH = 0;
    probability_regions(st);
    TESTON(st, NTST, 2);
  } else {
    st.trial.TRIAL = {};
    st.trial.NCOMB = 0;
    // Counts rows up to the end marker, so zones that the NZ2 + 2 limit cut off in the previous
    // run can take part again.
    NZ = 0;
    while (NZ < kMaxZones && Z[NZ + 1][kZA] >= 0.1f) ++NZ;
    NZ1 += 2;
    NZ2 += 2;
    st.units.put({Out::LISTING, Out::SHORT}, kRerun, {});
  }
  for (;;) {
    if (search) {
      search_zones(st, NZ, MAXZON);
      TIMHOOK(2);
      if (st.sw.TESTOUT) st.units.put(Out::LISTING, kEvalu8Test, {});
      for (int32_t I = 1; I <= NZ; ++I) {
        if (I >= 6) st.sw.TESTOUT = false;
        // Found zones start with quality 0 and are evaluated here. Zones carried over a restart
        // with a quality above 1 skip this round.
        if (Z[I][kZQuality] <= 1.0f) {
          EVALU8(st, I, 1);
          // A zone whose A falls below ABCMIN is not removed yet; the quality of -10 sends it to
          // the end of the sort.
          if (Z[I][kZA] < ln.ABCMIN) Z[I][kZQuality] = -10.0f;
        }
        if (st.sw.TESTOUT) {
          const ZoneRow& z = Z[I];
          st.units.put(Out::LISTING, kZoneTest,
              {I, z[1], z[2], z[3], z[4], z[5], z[6], z[7], z[8], z[kZShift] * st.par.ZSFAC});
        }
      }
    }
    TESTON(st, NTST, 2);
    ZONTAB(st, search ? 4 : 7, NZ, NZ2);
    NZ = std::min(NZ, NZ2 + 2);
    // Second evaluation with compaction, and the restart test after each kept zone.
    TESTON(st, NTST, 3);
    int32_t NGOOD = 0;
    bool restart = false;
    for (int32_t I = 1; I <= NZ; ++I) {
      EVALU8(st, I, 2);
      if (Z[I][kZA] < ln.ABCMIN) continue;
      ++NGOOD;
      // NGOOD never exceeds I, so the copy cannot overwrite a zone still waiting for evaluation.
      Z[NGOOD] = Z[I];
      // Restart when at most one line is left unindexed: with NQ2 = 20, from 19 indexed lines on.
      // NSEARCH keeps a second search from leading to a third.
      if (st.grid.NINDX >= NQ2 - 1 && st.zones.NSEARCH < 2) {
        if (st.sw.MOREOUT) st.units.put(Out::LISTING, kIndexesLines, {st.grid.NINDX, NQ2});
        // The trial table is rebuilt from empty: first the zones kept so far as complete rows,
        // then new pairs from the zone just evaluated. The order matters when the table fills,
        // since the pairs are then the ones lost.
        st.trial.NCOMB = 0;
        for (int32_t g = 1; g <= NGOOD; ++g) {
          const ZoneRow& z = Z[g];
          if (!append_trial(st, z[1], z[2], z[3], z[4])) break;
        }
        const ZoneRow& z = Z[NGOOD];
        ZONLINES(st, z[kZA], z[kZB], z[kZF]);
        st.units.put(Out::LISTING, kRestart, {I, st.grid.NINDX, NQ2});
        restart = true;
        break;
      }
    }
    if (restart) {
      // Needed on a rerun as well, where the first pass did not search; the new pairs would
      // otherwise never be tried.
      search = true;
      continue;
    }
    NZ = NGOOD;
    break;
  }
  // Third evaluation: refinement in 2-theta with a zero shift.
  for (int32_t I = 1; I <= NZ; ++I)
    if (Z[I][kZNobs] > 3.0f) EVALU8(st, I, 3);
  st.units.put(Out::LISTING, kTitleBar, {st.card.TITLE});
  st.units.put(Out::LISTING, kAfterTwotheta, {});
  for (int32_t I = 1; I <= NZ; ++I) put_zone_row(st, Out::LISTING, kZoneRow, I);
  st.units.put(Out::LISTING, kShiftNote, {});
  st.units.put(Out::SHORT, kShortZonesHead, {std::string_view(st.card.TITLE).substr(0, 70)});
  for (int32_t I = 1; I <= NZ; ++I) put_zone_row(st, Out::SHORT, kShortZoneRow, I);
  TIMHOOK(3);
  // Must follow the third evaluation, because the roster averages the zero shifts of the two
  // zones.
  roster(st, NZ1, NZ2, NZ, NTST);
  TIMHOOK(4);
}

}  // namespace halvorin::zel12
