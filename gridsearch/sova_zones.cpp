/*
 * Turns pairs of observed lines into a table of candidate zones, scores zones under six
 * formulations, then ranks, thins and refines the table. Everything passes through SovaState: a
 * refinement fills the zone grid and a score reads it, so a score is good only straight after its
 * own refinement. find_zones fills the table, and evaluate_zones then works it down in passes that
 * rely on the ones before. With ICRIT 1 the grid holds chance probabilities from the coincidence
 * table, so coincidence_table has to run before the evaluation.
 */
#include "gridsearch/sova_zones.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gridsearch/sova_picture.h"
#include "lib/runtime/numeric.h"
#include "lib/runtime/print_clock.h"
#include "lib/zone/zone_eval.h"
#include "lib/zone/zone_grid.h"

namespace halvorin::sova {
namespace {

using halvorin::Layout;

const Layout kNonStandard(
    "('+',40X,' Non-standard zone search',2F7.1,'  H FROM 1-',I1,', K from 1-',I1,':  Minimum number of "
    "hits',I3)");
const Layout kNormIn("('INPUT OF NORM ',3F10.2)");
const Layout kNormOut("('+',50X,' OUTPUT ',3F10.2)");
const Layout kOriginal("(/,/,'Zone',I4,'  Original values: ',3F10.2)");
const Layout kReformulated("('Zone reformulated  ',3F10.2)");
const Layout kListHead("(/,' NO  NC    Formulation of Zone            Quality ',/)");
const Layout kListLine("(' ',I3,I4,A,F12.2)");
// The '+' is Fortran carriage control for printing over the record before. A kListLine row fills
// 52 columns and this text starts in column 55, so the mark lands to the right of the quality.
const Layout kUsed("('+',53X,'  ** Used ** ')");

const Layout kChanceHeading(
    "(/,'Zone printed out for inspection  ','(*A* up the page, *B* across the page)',/)");
const Layout kChanceNotRefined("(' Not Refined')");
const Layout kChanceRefined("(/,31X,'Q(A)      Q(B)      Q(F)',/,'Zone',I3,' after refinement: ',3F10.3)");
const Layout kChanceIndexed("(/,I3,' lines from the first',I3,' are indexed by this zone')");

const Layout kCommences("('The search for zones commences ')");
const Layout kSearchHead("(/,'  No    Q(A)    Q(B)    Q(F)  Hits',/)");
const Layout kGivenZone("(' ',I3,4F8.1)");
const Layout kFoundZone("(' ',I3,3F8.1,I5)");
const Layout kZonesFull(
    "(/,'Search for zones terminated - storage for',I4,' zones maximum',/,/,'To search further combinations "
    "you will need to submit a ','separate run',/,'with the extra line pairs supplied using the LINCO "
    "facility')");
const Layout kEvaluatedHead(
    "('Zones after evaluation, in descending order of ','reliability',/,/,'NewNo   Q(A)    Q(B)    Q(F)     "
    "Quality    OldNo  Centred ','(1 = yes, 0 = no)',/)");
const Layout kSelectedHead(
    "('Zones selected for further refinement ','(after eliminating duplicates)',/,/,'NewNo   Q(A)    Q(B)    "
    "Q(F)     Quality    OldNo  Centred ','(1 = yes, 0 = no)',/)");
const Layout kZoneRow("(I4,3F8.1,F12.1,I8,I7)");
const Layout kSelectedNote(
    "(/,'Note:  Some of these zones are probably correct, ','even if the program does not',/,'succeed in "
    "building a plausible',' lattice from them')");
const Layout kZonesConsole("(/,' Zone search:',I5,' possible zones found and evaluated')");
const Layout kIndexesLines("(/,'This zone indexes',I3,' lines from the',I3,' used for zone-finding')");
const Layout kBestConsole("(' Best',I3,' zones selected and refined:  first',I3,'  will be used as basis zones')");

// The index is the formulation number, so entry 0 is a filler. The order must match the order of
// the score calls in EVALU8. The texts are padded to one width because a bare A edit prints a
// string at its own length, and the quality column would shift otherwise.
constexpr const char* kFormulation[7] = {
    "",
    "     a  and  b  doubled         ",
    "     b  doubled                 ",
    "     a  doubled                 ",
    "     unchanged zone             ",
    "     a and b doubled, centred   ",
    "     unchanged zone,  centred   ",
};

using ZoneRow = std::array<float, kZoneCols + 1>;

void out(SovaState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(kOutUnit, layout, items);
}

void title_page(SovaState& st, int32_t unit) {
  if (halvorin::Unit* u = st.units.at(unit)) halvorin::TITLEPG(*u, st.title.TITLE);
}

// Bin of the coincidence table that holds Q: a very low line would fall into bin 0, and a
// point beyond the last line past bin 10; both are held to the table.
int32_t coincidence_bin(const Coincidence& c, float q) {
  // Also catches a CBIN that is not a number; without lines there is no bin width to divide by.
  if (!(c.CBIN > 0.0f)) return 1;
  // Adding 0.99 rounds up, but a value within a hundredth of a bin past an edge stays in the lower
  // bin. With CBIN 100, Q 250 gives 3.49 and bin 3, while Q 200.5 gives 2.995 and bin 2.
  return halvorin::trunc_clamped(q / c.CBIN + 0.99f, 1, 10);
}

// The choice made here fixes what the grid holds, Q values or signed probabilities. The score
// lambda in EVALU8 tests the same ICRIT and must stay in step with it.
void refine_zone(SovaState& st, bool P, float& A, float& B, float& F, float QMAX, int32_t J) {
  if (st.par.ICRIT == 1)
    ZONREF1(st, P, A, B, F, QMAX, J);
  else
    ZONREF(st, P, A, B, F, QMAX, J);
}

void zone_table(SovaState& st, std::initializer_list<int32_t> units, int32_t nz) {
  for (int32_t i = 1; i <= nz; ++i) {
    const ZoneRow& z = st.zones.ZONE[static_cast<size_t>(i)];
    // Serial number and centring flag are stored as floats in the row. The clamps keep them within
    // seven characters, which is the width of the I7 field.
    st.units.put(units, kZoneRow,
                 {i, z[kZoneA], z[kZoneB], z[kZoneF], z[kZoneQuality], halvorin::round_clamped(z[kZoneSerial], -999999, 9999999),
                  halvorin::round_clamped(z[kZoneCenter], -999999, 9999999)});
  }
}

}  // namespace

void FINZON(SovaState& st, float A, float B) {
  zone::ZoneHits& hs = st.hits;
  zone::zone_candidates(hs, st.lines, st.par.TOL2, A, B);
  if (st.sw.TESTOUT && hs.nonstandard && !(hs.H == 2 && hs.K == 2))
    out(st, kNonStandard, {A, B, hs.H, hs.K, hs.MINREP});
}

void NORM(SovaState& st, float& A, float& B, float& F) {
  if (st.sw.TESTOUT) out(st, kNormIn, {A, B, F});
  zone::normalise_zone(A, B, F, st.lines.ABCMIN, st.lines.QEQUAL);
  if (st.sw.TESTOUT) out(st, kNormOut, {A, B, F});
}

void ZONREF(SovaState& st, bool P, float& A, float& B, float& F, float QMAX, int32_t J) {
  PictureUnit picture(st.units);
  // Declared after the picture so that it is destroyed before it, as the binding refers to the
  // picture.
  const PictureBinding binding(st.units, picture);
  zone::ZONREF(st, kPictureUnit, st.par.NQ2, P, A, B, F, QMAX, J);
}

void ZONREF1(SovaState& st, bool P, float& A, float& B, float& F, float QMAX, int32_t J) {
  static const zone::ZoneRefTexts texts{&kChanceHeading, false, &kChanceRefined, &kChanceNotRefined,
                                        &kChanceIndexed};
  {
    PictureUnit picture(st.units);
    const PictureBinding binding(st.units, picture);
    zone::ZONREF(st, kPictureUnit, st.par.NQ2, P, A, B, F, QMAX, J, texts);
  }
  // Every computed point away from the origin becomes the chance that a point falls on a
  // line in its tenth of the pattern: indexing points positive, the others negative.
  auto& g = st.grid;
  for (size_t h = 0; h < g.ZGRID.size(); ++h)
    for (size_t k = 0; k < g.ZGRID[h].size(); ++k) {
      float& v = g.ZGRID[h][k];
      // The negated test also sends a value that is not a number to 0, together with the origin
      // and points that were never computed.
      if (!(v >= 1.0f)) {
        v = 0.0f;
        continue;
      }
      // In a tenth of the pattern without lines the density is 0, so the sign is lost and ZONCRIT
      // sees such a point as never computed.
      const float c = st.coin.CDENS[static_cast<size_t>(coincidence_bin(st.coin, v))];
      v = g.ZLINE[h][k] != 0 ? c : -c;
    }
}

void ZONPM(SovaState& st, int32_t K1, int32_t K2, bool CENT, float& SCORE, int32_t& NO, int32_t& NC) {
  const zone::FormulationScore r = zone::pm_score(st.lines, st.grid, st.par.WAVEL, K1, K2, CENT);
  SCORE = r.SCORE;
  NO = r.NO;
  NC = r.NC;
}

void ZONCRIT(SovaState& st, int32_t K1, int32_t K2, bool CENT, float& SCORE, int32_t& NO, int32_t& NC) {
  // A copy, because all six formulations are scored on the same grid and each one clears different
  // points.
  auto grid = st.grid.ZGRID;  // cleared point by point as multiples are counted
  const bool rect = st.grid.ZRECT;
  // Centring is tested with K1 alone, so a centred call needs K1 equal to K2, as EVALU8 passes
  // them.
  const int32_t MULT = CENT ? 2 * K1 : 1;
  const int32_t LK = kGridMultiplier * K1 + 1;
  const int32_t LH = kGridMultiplier * K2 + 1;
  // Points beyond the grid hold no value: they end a walk like a point never computed.
  auto at = [&grid](int32_t h, int32_t k) -> float* {
    // h runs from -kGridH to kGridH and is shifted by kGridH to index the array; k has no negative
    // half.
    if (h < -kGridH || h > kGridH || k < 0 || k > kGridK) return nullptr;
    return &grid[static_cast<size_t>(h + kGridH)][static_cast<size_t>(k)];
  };
  NO = 0;
  NC = 0;
  double P = 1.0;  // a product of chance probabilities
  for (int32_t ik = 0; ik <= 4; ++ik) {
    const int32_t K0 = ik * K1;
    for (int32_t ih = 0; ih <= 4; ++ih) {
      const int32_t H0abs = ih * K2;
      for (int32_t sign = 1; sign >= -1; sign -= 2) {
        // In a rectangular net (h,k) and (-h,k) have the same Q, and for h = 0 they are the same
        // point, so the second sign would count it twice.
        if (sign < 0 && (rect || H0abs == 0)) break;
        const int32_t H0 = sign * H0abs;
        bool observed = false, calculated = false;
        for (int32_t n = 1; n <= 8; ++n) {
          const int32_t Hn = n * H0, Kn = n * K0;
          // Skips points that centring forbids, before the range test. With K1 = K2 = 1 the
          // direction (1,0) is tried only at even n, so (2,0) is its first allowed point. A
          // negative sum is fine, since only a zero remainder matters.
          if (CENT && (Hn + Kn) % MULT != 0) continue;
          if (std::abs(Hn) > LH || Kn > LK) break;
          const float* cell = at(Hn, Kn);
          const float g = cell != nullptr ? *cell : 0.0f;
          // The probability in thousandths, truncated after adding a half. Values between about
          // -0.0015 and 0.0005 become 0 and end the walk as if the point had not been computed.
          const int32_t G = halvorin::trunc_clamped(1000.0f * g + 0.5f, -2000000, 2000000);
          if (G == 0) break;
          if (G < 0) {
            // Computed but indexing no line: the direction counts as calculated, and the walk goes
            // on, since a higher multiple may still be observed.
            calculated = true;
            continue;
          }
          P *= g;
          observed = calculated = true;
          // Clears the whole row of multiples, so that a line explained by (1,0) is not counted
          // again when the direction (2,0) comes up. Starting at 1 also covers the multiples
          // before the observed one.
          for (int32_t m = 1; m <= 8; ++m) {
            if (std::abs(m * H0) > LH || m * K0 > LK) break;
            if (float* c = at(m * H0, m * K0)) *c = 0.0f;
          }
          break;
        }
        if (observed) ++NO;
        if (calculated) ++NC;
      }
    }
  }
  // Takes off one hit for each constant of the net: A and B when rectangular, F as well when
  // oblique. Hits that merely fix the constants prove nothing.
  const int32_t corr = rect ? 2 : 3;
  NO -= corr;
  NC -= corr;
  if (NO <= 0) {
    P = 10.0;
  } else {
    // Multiplies P by the number of ways to choose NO points out of NC, using the smaller of NO
    // and NC - NO to shorten the loop. For NC 10 and NO 8, M is 2 and the factor is 10/1 * 9/2 =
    // 45.
    const int32_t M = NC < 2 * NO ? NC - NO : NO;
    for (int32_t m = 1; m <= M; ++m) P = P * static_cast<double>(NC - m + 1) / static_cast<double>(m);
  }
  // The less likely the hits are by chance, the higher the score. A product that has reached 0
  // gets a huge value, which the next line caps. With no hits left P is 10 and the score 0.1.
  const double score = P > 0.0 ? 1.0 / P : 1.0e30;
  SCORE = score > 1.0e10 ? 9.999e9f : static_cast<float>(score);
}

void ZONLIST(SovaState& st, int32_t NBEST, const std::array<float, 7>& PM, const std::array<int32_t, 7>& NO,
             const std::array<int32_t, 7>& NC) {
  out(st, kListHead, {});
  for (size_t n = 1; n <= 6; ++n) {
    out(st, kListLine, {NO[n], NC[n], kFormulation[n], PM[n]});
    if (static_cast<int32_t>(n) == NBEST) out(st, kUsed, {});
  }
}

// A, B and F are changed in place. Both early returns and MODE 2 leave QUAL and CENTER as they
// were, so callers must test A against ABCMIN to learn of a failure, and a second evaluation keeps
// the quality of the first.
void EVALU8(SovaState& st, int32_t J, float& A, float& B, float& F, float& QUAL, float& CENTER, int32_t MODE) {
  const bool P = st.sw.TESTOUT || (MODE == 2 && st.sw.MOREOUT);
  if (P) out(st, kOriginal, {J, A, B, F});
  NORM(st, A, B, F);
  if (!(A >= st.lines.ABCMIN)) return;  // also a zone gone non-finite
  const float QMAX = zone::evaluation_limit(st.lines, A, B, F);
  refine_zone(st, P, A, B, F, QMAX, J);
  if (MODE == 2) return;
  NORM(st, A, B, F);
  if (st.sw.TESTOUT) out(st, kReformulated, {A, B, F});
  if (!(A >= st.lines.ABCMIN)) return;
  // Doubling both axes quarters the Q constants. An original point (h,k) then sits at (2h,2k): A =
  // 100 gives qA = 25, and index 2 gives 25 * 4 = 100 again. One grid can thus serve every
  // formulation.
  float qA = A / 4.0f, qB = B / 4.0f, qF = F / 4.0f;
  refine_zone(st, P, qA, qB, qF, QMAX, J);
  std::array<float, 7> PM{};
  std::array<int32_t, 7> NO{}, NC{};
  auto score = [&](size_t n, int32_t K1, int32_t K2, bool cent) {
    if (st.par.ICRIT == 1)
      ZONCRIT(st, K1, K2, cent, PM[n], NO[n], NC[n]);
    else
      ZONPM(st, K1, K2, cent, PM[n], NO[n], NC[n]);
  };
  size_t n = 0;
  // A step of 1 in K1 keeps the doubled b and a step of 2 returns to the original b; K2 does the
  // same for a. So n = 2 (K1 1, K2 2) is b doubled, and n = 4 (2, 2) the unchanged zone.
  for (int32_t K1 = 1; K1 <= 2; ++K1)
    for (int32_t K2 = 1; K2 <= 2; ++K2) score(++n, K1, K2, false);
  for (int32_t K = 1; K <= 2; ++K) score(++n, K, K, true);
  const int32_t NBEST = zone::choose_formulation(PM);
  if (st.sw.TESTOUT) ZONLIST(st, NBEST, PM, NO, NC);
  zone::formulation_constants(NBEST, qA, qB, qF, A, B, F, CENTER);
  // Replaces the quarter-constant grid with that of the chosen formulation, so no score may be
  // taken from the grid after this point.
  refine_zone(st, P, A, B, F, QMAX, J);
  QUAL = PM[static_cast<size_t>(NBEST)];
  NORM(st, A, B, F);
}

void coincidence_table(SovaState& st) {
  auto& c = st.coin;
  const auto& ln = st.lines;
  c.CDENS.fill(0.0f);
  // Ten bins reach up to the window edge of the last line: QHIGH 1000 there gives bins of 100.
  // Without lines the width is 0 and the densities stay cleared.
  c.CBIN = ln.NOBS >= 1 ? ln.QHIGH[static_cast<size_t>(ln.NOBS)] / 10.0f : 0.0f;
  if (!(c.CBIN > 0.0f)) return;
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    const size_t u = static_cast<size_t>(i);
    // A window counts in full in the bin of its line, even where it crosses a bin edge.
    c.CDENS[static_cast<size_t>(coincidence_bin(c, ln.QOBS[u]))] += ln.QHIGH[u] - ln.QLOW[u];
  }
  for (int32_t b = 1; b <= 10; ++b) {
    float& v = c.CDENS[static_cast<size_t>(b)];
    // Share of the bin covered by windows, weighted by the root of the bin number and held to 0.5.
    // With CBIN 100, windows totalling 12 in bin 4 give 0.12 * 2 = 0.24; a total of 20 in bin 9
    // gives 0.6, cut to 0.5.
    v = v / c.CBIN * std::sqrt(static_cast<float>(b));
    if (v > 0.5f) v = 0.5f;
  }
}

void find_zones(SovaState& st) {
  auto& zt = st.zones;
  title_page(st, kOutUnit);
  out(st, kCommences, {});
  out(st, kSearchHead, {});
  zt.NZ = 0;
  for (int32_t i = 1; i <= st.NCOMB; ++i) {
    const auto& e = st.COMB[static_cast<size_t>(i)];
    // An entry that already carries a cross term or a quality is a zone in itself and skips the
    // candidate search.
    if (e[3] >= 0.05f || e[4] >= 0.05f) {
      // A given zone takes a row of its own: the table holds 200.
      if (zt.NZ >= kZoneRows) {
        out(st, kZonesFull, {kZoneRows});
        return;
      }
      ++zt.NZ;
      ZoneRow& z = zt.ZONE[static_cast<size_t>(zt.NZ)];
      z = {0.0f, e[1], e[2], e[3], e[4], static_cast<float>(zt.NZ), 0.0f};
      out(st, kGivenZone, {zt.NZ, e[1], e[2], e[3], e[4]});
      continue;
    }
    FINZON(st, e[1], e[2]);
    for (size_t k = 1; k <= 5; ++k) {
      const int32_t IQ = halvorin::trunc_clamped(st.hits.HCAND[k] + 0.5f, 0, 1000000);
      // Candidates are read up to the first one whose hit count rounds to 0.
      if (IQ == 0) break;
      if (zt.NZ >= kZoneRows) {
        out(st, kZonesFull, {kZoneRows});
        return;
      }
      ++zt.NZ;
      ZoneRow& z = zt.ZONE[static_cast<size_t>(zt.NZ)];
      // The quality starts at 0 so that first_evaluation will work on the row. The serial number
      // travels with the row through sorting and is printed as OldNo.
      z = {0.0f, e[1], e[2], st.hits.FCAND[k], 0.0f, static_cast<float>(zt.NZ), 0.0f};
      out(st, kFoundZone, {zt.NZ, e[1], e[2], st.hits.FCAND[k], IQ});
    }
  }
}

namespace {

// The first evaluation of every zone; test output only for the first five zones.
void first_evaluation(SovaState& st) {
  auto& zt = st.zones;
  auto& rows = zt.ZONE;
  const float abcmin = st.lines.ABCMIN;
  const bool testout = st.sw.TESTOUT;
  for (int32_t i = 1; i <= zt.NZ; ++i) {
    if (i >= 6) st.sw.TESTOUT = false;
    ZoneRow& z = rows[static_cast<size_t>(i)];
    // A given zone with a quality above 1.0 keeps its values and is not evaluated.
    if (!(z[kZoneQuality] <= 1.0f)) continue;
    EVALU8(st, i, z[kZoneA], z[kZoneB], z[kZoneF], z[kZoneQuality], z[kZoneCenter], 1);
    // Puts a failed zone below every scored one, yet above the -100 that rank_by_quality starts
    // from.
    if (!(z[kZoneA] >= abcmin)) z[kZoneQuality] = -10.0f;
  }
  st.sw.TESTOUT = testout;
}

// The zones ranked by quality (selection; the first of equal ones) and listed.
void rank_by_quality(SovaState& st) {
  auto& zt = st.zones;
  auto& rows = zt.ZONE;
  for (int32_t i = 1; i <= zt.NZ; ++i) {
    float best = -100.0f;
    int32_t at = i;
    for (int32_t j = i; j <= zt.NZ; ++j)
      if (rows[static_cast<size_t>(j)][kZoneQuality] > best) {
        best = rows[static_cast<size_t>(j)][kZoneQuality];
        at = j;
      }
    if (at != i) std::swap(rows[static_cast<size_t>(i)], rows[static_cast<size_t>(at)]);
  }
  title_page(st, kOutUnit);
  out(st, kEvaluatedHead, {});
  zone_table(st, {kOutUnit}, zt.NZ);
  st.units.put(zone::kConsoleUnit, kZonesConsole, {zt.NZ});
}

// Near duplicates of the best zones lose their quality; the number of zones selected.
int32_t drop_near_duplicates(SovaState& st, int32_t NZ1) {
  auto& zt = st.zones;
  auto& rows = zt.ZONE;
  // The limit is NZ1 + 2 but at least 20, and no more than the table holds: NZ1 5 gives 20, NZ1 30
  // gives 32.
  int32_t nsel = NZ1 > 18 ? NZ1 + 2 : 20;
  if (nsel > zt.NZ) nsel = zt.NZ;
  int32_t count = 0;
  for (int32_t i = 1; i <= zt.NZ - 1; ++i) {
    const ZoneRow& zi = rows[static_cast<size_t>(i)];
    // Passes over the row without ending the loop, because duplicates set to 0 stand among better
    // zones further down.
    if (!(zi[kZoneQuality] > 0.1f)) continue;
    if (++count >= nsel) {
      zt.NZ = i;
      break;
    }
    for (int32_t j = i + 1; j <= zt.NZ; ++j) {
      ZoneRow& zj = rows[static_cast<size_t>(j)];
      // Sum of the differences in the three constants. Zones (100, 150, 20) and (101, 149.5, 21)
      // differ by 2.5, so the lower-ranked one loses its quality.
      const float d = std::fabs(zi[kZoneA] - zj[kZoneA]) + std::fabs(zi[kZoneB] - zj[kZoneB]) +
                      std::fabs(zi[kZoneF] - zj[kZoneF]);
      if (d < 3.0f) zj[kZoneQuality] = 0.0f;
    }
  }
  return nsel;
}

// The zones of quality 1.0 or more, renumbered and listed; their number.
int32_t keep_good_zones(SovaState& st) {
  auto& zt = st.zones;
  auto& rows = zt.ZONE;
  int32_t kept = 0;
  // Packs the rows in place. kept never passes i, so no row is overwritten before it has been
  // read, and the ranking order survives.
  for (int32_t i = 1; i <= zt.NZ; ++i)
    if (rows[static_cast<size_t>(i)][kZoneQuality] >= 1.0f) rows[static_cast<size_t>(++kept)] = rows[static_cast<size_t>(i)];
  for (int32_t i = kept + 1; i <= zt.NZ; ++i) rows[static_cast<size_t>(i)].fill(0.0f);
  zt.NZ = kept;
  title_page(st, kOutUnit);
  title_page(st, kShtUnit);
  st.units.put({kOutUnit, kShtUnit}, kSelectedHead, {});
  zone_table(st, {kOutUnit, kShtUnit}, kept);
  st.units.put({kOutUnit, kShtUnit}, kSelectedNote, {});
  return kept;
}

// The second evaluation of the best; a zone whose axis falls below ABCMIN leaves.
void second_evaluation(SovaState& st, int32_t NZ1, int32_t kept) {
  auto& zt = st.zones;
  auto& rows = zt.ZONE;
  const float abcmin = st.lines.ABCMIN;
  // Refines NZ1 + 2 zones but at least 10, as far as there are that many: spares for zones that
  // drop out. Rows beyond nref do not stay in the table.
  int32_t nref = NZ1 + 2 < 10 ? 10 : NZ1 + 2;
  if (nref > kept) nref = kept;
  int32_t stayed = 0;
  for (int32_t i = 1; i <= nref; ++i) {
    // Works on a copy, so that a zone that fails leaves no half-changed row behind.
    ZoneRow z = rows[static_cast<size_t>(i)];
    EVALU8(st, i, z[kZoneA], z[kZoneB], z[kZoneF], z[kZoneQuality], z[kZoneCenter], 2);
    if (!(z[kZoneA] >= abcmin)) continue;
    rows[static_cast<size_t>(++stayed)] = z;
    // NINDX belongs to the refinement just done and must be printed before the next EVALU8
    // replaces it.
    out(st, kIndexesLines, {st.grid.NINDX, st.par.NQ2});
  }
  for (int32_t i = stayed + 1; i <= kept; ++i) rows[static_cast<size_t>(i)].fill(0.0f);
  zt.NZ = stayed;
}

}  // namespace

void evaluate_zones(SovaState& st, int32_t& NZ1) {
  first_evaluation(st);
  rank_by_quality(st);
  const int32_t nsel = drop_near_duplicates(st, NZ1);
  const int32_t kept = keep_good_zones(st);
  second_evaluation(st, NZ1, kept);
  // Zones may have dropped out, and the caller must not ask for more basis zones than there are
  // rows.
  if (NZ1 > st.zones.NZ) NZ1 = st.zones.NZ;
  st.units.put(zone::kConsoleUnit, kBestConsole, {nsel, NZ1});
}

}  // namespace halvorin::sova
