// The lattice part: trial lattices from the roster, reduction and duplicates, refinement,
// the accepted lattices, the detailed print of the best, the most probable solutions with
// their direct constants and high-symmetry hints, and the rerun decision.
#include "zone12/latpart.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "lib/runtime/numeric.h"
#include "zone12/driver.h"
#include "zone12/hisym.h"
#include "zone12/listing_layouts.h"
#include "zone12/refine.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kPossibleHead(
    "('1',20X,A80,/,40('---'),/,/,' POSSIBLE LATTICES BASED ON THE ABOVE COMBINATION OF ZONES  ',/,/,' "
    "SERIAL    A       B       C        D       E       F     ','HITS  PEDIGREE ')");
const Layout kPossibleRow("(' ',I5,6F8.1,2F8.0)");
const Layout kNoneShort("(/,' NOT ONE ACCEPTABLE LATTICE HAS BEEN FOUND. ')");
const Layout kNoLattices(
    "(' NO LATTICES HAVE BEEN FOUND. TRY AGAIN WITH E.G. ','LARGER TOL3 (COL. 16-20).  THIS PROBLEM IS "
    "SKIPPED')");
const Layout kWillRefine("(/,/,' LATTICE NR.',I3,'  WILL NOW BE REFINED AND',' NORMALISED',20('=='))");
const Layout kReducedHead(
    "('1',20X,A80,/,40('---'),/,'0               LATTICES REDUCED AND PUT INTO STANDARD FORM ',/,/,56X,"
    "'LINES  FIGURE    BRAVAIS',/,' SERIAL   A       B       C        D       E       F    ','INDXD  OF "
    "MERIT  LATTICE  PEDIGREE')");
const Layout kDiscarded("(' ',I5,6F8.1,24X,F8.0,' DISCARDED BY NORM3 ')");
const Layout kSameAs("(' ',I5,6F8.1,F8.0,16X,F8.0,' IS THE SAME AS LATTICE',F6.0)");
const Layout kTooFewLines("(' ',I5,6F8.1,4F8.0,' NOT ENOUGH LINES INDEXED')");
const Layout kMeritLow("(' ',I5,6F8.1,4F8.0,' FIGURE OF MERIT IS TOO LOW.')");
const Layout kAccepted("(' ',I5,6F8.1,4F8.0,' LATTICE ACCEPTED.  ')");
const Layout kNotes1(
    "(/,/,/,'0***  NOTES  ***    THE SUBROUTINE ** THREED **','COLLECTS TOO MANY LATTICES (BETTER TOO "
    "MANY THAN T','OO LITTLE). ',/,' SOME OF THESE MUST BE DISCARDED BECAUSE THE LATTI','CE IS IMPOSSIBLE "
    "(E.G.CONTAINS NEGATIVE Q-VALUES),',/,' OTHERS MUST BE DISCARDED BECAUSE THE ALLEGED SYMM','ETRY "
    "REDUCES THE RECIPROCAL CELL EDGES BELOW THE  ',/,' MINIMUM ALLOWED.                                 ')");
const Layout kNotes2(
    "('     AFTER NORMALISING, SOME LATTICES TURN OUT TO ','BE THE SAME. ONLY ONE OF THESE IS RETAINED. "
    "THESE ',/,' LATTICES ARE INDICATED.                          ',/,'     FINALLY, THE PROGRAM TRIES TO "
    "INDEX THE PATTE','RN WITH THESE LATTICES AND REFINES THEIR PARAMETERS.',/,' IF A LATTICE DOES NOT "
    "INDEX ENOUGH LINES OR IF IT','S FIGURE OF MERIT IS BELOW ALL HOPE FOR IMPROVEMENT',/,' THAT LATTICE "
    "IS DROPPED TOO.                     ')");
const Layout kNoneAccepted(
    "(/,' NOT ONE ACCEPTABLE LATTICE HAS BEEN FOUND FOR THIS ',' PROBLEM. USUALLY THIS MEANS THAT YOUR "
    "DATA ARE NOT ',/,' GOOD ENOUGH. YOU MIGHT ALSO TRY OTHER PARAMETERS.',/,'0THIS PROBLEM IS SKIPPED.   "
    "                      ')");
const Layout kTrialHead(
    "('1',20X,A80,/,40('---'))");
const Layout kTrialHead2(
    "('0',14X,'TRIAL LATTICES AFTER INDEXING AND LS REFINEMENT',/,/,14X,'ONLY THE FIRST 20 LINES ARE "
    "CONSIDERED FOR INDEXING ',/,/,59X,'LINES  FIGURE    BRAVAIS',/,'      A        B        C        D    "
    "     E        F    INDEXED  OF MERIT  LATTICE  PEDIGREE  ','VOLUME  ZEROSHIFT ')");
const Layout kTrialHeadShort(
    "(/,/,/,/,' ',A70,/,35('--'),/,/,' ',14X,'TRIAL LATTICES AFTER INDEXING AND LS REFINEMENT',/,/,14X,"
    "'ONLY THE FIRST 20 LINES ARE CONSIDERED FOR INDEXING ',/,/,55X,'LINES FIGUR LAT',/,'      A        B"
    "        C        D         E        F  INDXD',' MERIT TYP')");
const Layout kTrialRow("(' ',6F9.1,F9.0,F9.1,8X,A1,F9.0,F8.1,F10.4)");
const Layout kTrialRowShort("(' ',6F9.1,F6.0,F6.1,2X,A1)");
const Layout kMeritNotes(
    "('0NOTES ',/,/,'  1. *LINES INDEXED* REFERS TO THE NUMBER OF LINES FROM THE ','FIRST 20 OBSERVED "
    "LINES THAT HAVE BEEN ACCEPTED AS INDEXED  ',/,'     BY THIS LATTICE, UP TO A MAXIMUM OF 20, WHICH "
    "WOULD REP','RESENT COMPLETE SUCCESS.                                    ',/,/,'  2. *FIGURE OF "
    "MERIT* IS DEFINED AS QOBS(20)/(2*MEANDIFF*NC','ALC) WHERE DIFFERENCES ARE TAKEN FOR INDEXED LINES "
    "ONLY     ',/,'     AND *NCALC* IS THE NUMBER OF LINES GENERATED UP TO Q=1.','003*Q(20),REGARDLESS OF "
    "WHETHER OR NOT THEY CONTRIBUTE TO   ',/,'     THE INDEXINGS, BUT EXCLUDING SYSTEMATIC ABSENCES DUE "
    "TO',' THE BRAVAIS LATTICE TYPE. ',/,'     IT IS CLOSELY RELATED TO  M20 ,DE WOLFF(J.APPL.CRYST.19',"
    "'68,1972), ALLOWING FOR LESS THAN 20 SUCCESSFUL INDEXINGS.   ')");
const Layout kBestPrinted("('0THE',I3,' BEST SOLUTIONS ARE NOW PRINTED MORE EXTENSIVELY. ')");
const Layout kEnhanced(
    "('0THE CHANCES FOR SOME LATTICES ARE ENHANCED. ONLY ','THOSE ARE PRINTED OUT.                   "
    "         ')");
const Layout kSuppressed("('0 THE PRINTING OF SOME  LATTICES IS SUPPRESSED    ')");
const Layout kDoubled(
    "('0FOR THE LATTICES IN THE CRYSTAL SYSTEMS THAT ARE ','TREATED PREFERENTIALLY, THE TOLERANCE HAS "
    "BEEN    ',/,' DOUBLED AND TWO ROUNDS OF LEAST SQUARES ARE EXECUTED.',' AFTERWARDS, THESE SOLUTIONS "
    "ARE SORTED WITH      ',/,' THE OTHER SOLUTIONS ON LINES INDEXED AND FIGURE  ','OF MERIT.          "
    "                               ',/,' IF YOUR PREFERRED SYSTEM DOES NOT COME OUT ON TOP',' THERE "
    "MIGHT BE SOMETHING AMISS WITH YOUR ASSUMPTIONS.')");
const Layout kSameSolution("('0SOLUTION',I3,' IS NOT PRINTED, IT IS THE SAME AS ','SOLUTION ',I2)");
const Layout kSolution1Short("(/,/,'    SOLUTION NR. 1  ',/,1X,6F9.2,F6.0,F6.1)");
const Layout kAttention(
    "('0',/,/,/,40X,' ****   ATTENTION   ****',/,/,' 1. ANY *SOLUTION* WITH A FIGURE OF MERIT LESS "
    "THAN 4.0 IS W','ORTHLESS AND SHOULD BE REJECTED RIGHT AWAY.                 ',/,/,' 2. ANY "
    "*SOLUTION*THAT LEAVES MORE THAN TWO VERY WEAK LINES ','UNEXPLAINED  IS WORTHLESS.   HOWEVER, IF THE "
    "FIGURE OF MERIT',/,'    IS GREATER THAN 10.0 IT MIGHT BE WORTHWHILE TO EXAMINE  ','THE INPUT DATA  "
    "AND THE *SOLUTION* MORE CLOSELY.            ',/,/,' 3. EVEN *SOLUTIONS* THAT INDEX ALL LINES WITH A "
    "FIGURE OF M','ERIT GREATER THAN 10.0 SHOULD NOT BE ACCEPTED UNCRITICALLY  ',/,'    WITHOUT FURTHER "
    "INVESTIGATION',/,/)");
const Layout kResponsibility(
    "(/,/,1X,23('***'),/,' *',67X,'*',/,' * THIS PROGRAM GIVES A NUMBER OF SUGGESTIONS THAT MAY HELP',' "
    "YOU TO   *',/,' * FIND THE UNIT CELL THAT EXPLAINS YOUR',' EXPERIMENTAL DATA. HOWEVER  *',/,' *',"
    "67X,'*',/,' *',5X,19('WWW'),'     *',/,' *     W',55X,'W     *',/,' *     W','  IT IS ENTIRELY THE "
    "USERS RESPONSIBILITY TO DECIDE    W     *',/,' *     W','  WHETHER ANY OF THE SUGGESTED UNIT CELLS IS "
    "THE',7X,'W     *',/,' *     W   CORRECT CELL. ',38X,'W     *',/,' *     W',55X,'W     *',/,' *     "
    "',19('WWW'),'     *',/,' *',67X,'*',/,' ',23('***'))");
const Layout kTitleLine("('0',A80)");
const Layout kZeroShift("(' ZEROSHIFT=',F9.4,/)");
const Layout kTitle70("(/,1X,A70)");

const Layout kThreedFactor("('0TEST OUTPUT FROM  ** THREED ** ','THE FACTOR F3=',F6.3)");
const Layout kThreedZone("('0ZONE COMBINATION ',I2,3F8.2,5X,'XXX',2F8.2,5X,'LIMH=',I4)");
const Layout kThreedPosition("('0POSITION NR')");
const Layout kThreedHit("(' ',I8,I3)");
const Layout kThreedArrays("('0ARRAYS SOM AND ISOM',/,(F11.2,I4))");

const Layout kProbableHead{std::string(listing::kProbableHead)};
const Layout kProbableRow{std::string(listing::kProbableRow)};
const Layout kProbableHeadShort{std::string(listing::kProbableHeadShort)};
const Layout kProbableRowShort{std::string(listing::kProbableRowShort)};
const Layout kDirectHead{std::string(listing::kDirectHead)};
const Layout kDirectRowShort{std::string(listing::kDirectRowShort)};

constexpr std::string_view kBravais = "ABCIFP";

using Row = OneBased<float, kTrialCols>;

Row& trow(Zel12State& st, int32_t i) { return st.trial.TRIAL[i]; }

char bravais(float type) {
  const int32_t t = round_clamped(type, 0, 7);
  return t >= 1 && t <= 6 ? kBravais[t - 1] : 'P';
}

int32_t lines_of(const Row& r) { return trunc_clamped(r[7] + 0.5f, -1000, 1000); }

float distance6(const Row& a, const Row& b) {
  float s = 0.0f;
  for (int k = 1; k <= 6; ++k) s += std::fabs(a[k] - b[k]);
  return s;
}

void load(Zel12State& st, int32_t i, int32_t n) {
  for (int k = 1; k <= n; ++k) st.hits.CEL[k] = trow(st, i)[k];
}
void save(Zel12State& st, int32_t i, int32_t n) {
  for (int k = 1; k <= n; ++k) trow(st, i)[k] = st.hits.CEL[k];
}

void short_solution1(Zel12State& st) {
  const auto& c = st.hits.CEL;
  st.units.put(Out::SHORT, kSolution1Short, {c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]});
}

// The accepted lattices ranked on lines indexed, then merit.
void trial_table(Zel12State& st, int32_t NR, const ProblemArgs& pa) {
  st.units.put(Out::LISTING, kTrialHead, {st.card.TITLE});
  st.units.put(Out::LISTING, kTrialHead2, {});
  st.units.put(Out::SHORT, kTrialHeadShort, {std::string_view(st.card.TITLE).substr(0, 70)});
  int32_t group = 100;
  for (int32_t I = 1; I <= NR; ++I) {
    int32_t best = I;
    for (int32_t r = I + 1; r <= NR; ++r) {
      const int32_t lr = lines_of(trow(st, r)), lb = lines_of(trow(st, best));
      if (lr > lb || (lr == lb && trow(st, r)[8] > trow(st, best)[8])) best = r;
    }
    if (best != I) std::swap(trow(st, I), trow(st, best));
    const Row& row = trow(st, I);
    if (lines_of(row) < group) {
      st.units.put(Out::LISTING, " ");
      st.units.put(Out::SHORT, " ");
    }
    group = lines_of(row);
    load(st, I, 10);
    float VOL = 0.0f;
    UNTCEL(st, pa.WMOL, pa.DOBS, VOL, 0);
    st.units.put(Out::LISTING, kTrialRow,
        {row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8], bravais(row[9]), row[10], VOL,
         row[11] * st.par.ZSFAC});
    st.units.put(Out::SHORT, kTrialRowShort,
        {row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8], bravais(row[9])});
  }
}

// The detailed print of the best solutions, with the preferred crystal systems.
void detailed_print(Zel12State& st, int32_t NR, int32_t NSOLMX) {
  const auto& NSYST = st.par.NSYST;
  LineData& ln = st.lines;
  const bool prefs = NSYST[1] != 0 || NSYST[2] != 0 || NSYST[3] != 0;
  int32_t MINSYS = -2;
  if (prefs) {
    int32_t K1 = 0, K2 = 0;
    for (int i = 1; i <= 3; ++i) {
      if (NSYST[i] == 1) ++K1;
      if (NSYST[i] == -1) ++K2;
    }
    if (K1 > 0) {
      MINSYS = 1;
      st.units.put(Out::LISTING, kEnhanced, {});
    }
    if (K2 > 0) {
      MINSYS = 0;
      st.units.put(Out::LISTING, kSuppressed, {});
    }
    // The windows are doubled once per problem; the rerun keeps them as they are.
    if (!st.lat.WINDOWS_DOUBLED) {
      for (int32_t l = 1; l <= ln.NLINE; ++l) {
        const float X = ln.QOBS[l] - ln.QLOW[l];
        ln.QLOW[l] -= X;
        ln.QHIGH[l] += X;
      }
      st.lat.WINDOWS_DOUBLED = true;
    }
    st.units.put(Out::LISTING, kDoubled, {});
  }
  int32_t N = 0;
  for (int32_t I = 1; I <= NR && N < NSOLMX; ++I) {
    if (prefs) {
      int32_t sys = 1;
      for (int k = 4; k <= 6; ++k)
        if (std::fabs(trow(st, I)[k]) > ln.QEQUAL) ++sys;
      sys = std::min(sys, 3);
      if (NSYST[sys] < MINSYS) continue;
    }
    ++N;
    if (I > 1 && distance6(trow(st, I - 1), trow(st, I)) <= ln.QEQUAL) {
      st.units.put(Out::LISTING, kSameSolution, {I, I - 1});
      continue;
    }
    load(st, I, 10);
    if (N == 1) short_solution1(st);
    ln.ZSHIFT = trow(st, I)[11];
    REFPAR(st, N, false);
    if (N == 1) short_solution1(st);
    save(st, I, 10);
    trow(st, I)[11] = ln.ZSHIFT;
  }
}

}  // namespace

void merge_d_places(PlaceHits& hits, PlaceD& D, int32_t ncand, float qequal) {
  for (int32_t m = 1; m <= ncand; ++m)
    for (int32_t n = m + 1; n <= ncand; ++n) {
      // A place already merged away (no hits) still takes a later one within QEQUAL, whose
      // hits are then dropped with it.
      if (hits[n] < 1) continue;
      if (std::fabs(D[m] - D[n]) <= qequal) {
        D[m] = (D[m] * static_cast<float>(hits[m]) + D[n] * static_cast<float>(hits[n])) /
               static_cast<float>(hits[m] + hits[n]);
        hits[n] = 0;
      }
    }
}

namespace {

// Bin b (-2500..2500) of THREED's histogram over the trial Q(D).
int32_t& threed_bin(Zel12State& st, int32_t b) { return st.lat.ITL3[b + kThreedHalf]; }

// One combination of the roster: the constants of its row (Q(D) is sought), the bin
// factor F3 and the histogram range LIMH.
struct Combination {
  float A = 0, B = 0, C = 0, E = 0, F = 0;
  float F3 = 0, SQ = 0;
  int32_t LIMH = 0;
};

// THREED's ranked list of D values with their hits, and the threshold a window must pass.
struct RankedD {
  PlaceHits hits{};
  PlaceD D{};
  int32_t NCAND = 1;
  int32_t T = 0;
};

// The common row perpendicular to both others (|E| + |F| <= 1): |Q - h^2 A - m^2 B - n^2 C|
// binned, the bins at D = 0 gathered into bin 0; returns the first window's bin.
int32_t perpendicular_histogram(Zel12State& st, const Combination& cb, RankedD& list) {
  const LineData& ln = st.lines;
  for (int32_t m = 1; m <= 2; ++m)
    for (int32_t n = 1; n <= 2; ++n)
      for (int32_t h = 0; h <= 2; ++h) {
        const auto hf = static_cast<float>(h), mf = static_cast<float>(m), nf = static_cast<float>(n);
        for (int32_t l = 1; l <= ln.NLINE; ++l) {
          const float v = std::fabs(ln.QOBS[l] - hf * hf * cb.A - mf * mf * cb.B - nf * nf * cb.C) *
                          cb.F3 / (mf * nf);
          const int32_t b = trunc_clamped(v, 0, kThreedHalf);
          if (b < cb.LIMH) ++threed_bin(st, b);
        }
      }
  int32_t& zero = threed_bin(st, 0);
  zero = 2 * (zero + threed_bin(st, 1) + threed_bin(st, 2));
  if (zero >= list.T) {
    list.hits[1] = zero;
    list.D[1] = 0.0f;
  }
  return 2;
}

// Any other combination: the signed trial D of every line and index triple binned within
// +-LIMH2; returns LIMH2.
int32_t general_histogram(Zel12State& st, const Combination& cb) {
  const LineData& ln = st.lines;
  const int32_t LIMH2 = trunc_clamped((cb.E * cb.F + cb.SQ) * cb.F3 / (2.05f * cb.A), 0, kThreedHalf);
  for (int32_t n = 1; n <= 2; ++n)
    for (int32_t m = -2; m <= 2; ++m) {
      if (m == 0) continue;
      for (int32_t h = -2; h <= 2; ++h) {
        const auto hf = static_cast<float>(h), mf = static_cast<float>(m), nf = static_cast<float>(n);
        const float b0 = hf * hf * cb.A + mf * mf * cb.B + nf * nf * cb.C + hf * (mf * cb.F + nf * cb.E);
        for (int32_t l = 1; l <= ln.NLINE; ++l) {
          const float v = (ln.QOBS[l] - b0) * cb.F3 / (mf * nf);
          const int32_t b = trunc_clamped(v, -kThreedHalf - 1, kThreedHalf + 1);
          if (std::abs(b) <= LIMH2) ++threed_bin(st, b);
        }
      }
    }
  return LIMH2;
}

// Windows of six bins from blo to bhi: one with more hits than the threshold takes its place
// in the ranked list, with D the hits-weighted mean of its bins.
void rank_windows(Zel12State& st, int32_t blo, int32_t bhi, RankedD& list) {
  const float TOL3 = st.par.TOL3;
  const bool test = st.sw.TESTOUT;
  auto& hits = list.hits;
  auto& D = list.D;
  if (test) st.units.put(Out::LISTING, kThreedPosition, {});
  for (int32_t b = blo; b <= bhi; ++b) {
    int32_t S = 0, W = 0;
    for (int32_t i = b; i <= b + 5; ++i) {
      S += threed_bin(st, i);
      W += i * threed_bin(st, i);
    }
    if (S <= list.T) continue;
    if (test) st.units.put(Out::LISTING, kThreedHit, {b, S});
    int32_t p = list.NCAND + 1;
    for (int32_t q = 1; q <= list.NCAND + 1; ++q)
      if (hits[q] < S) {
        p = q;
        break;
      }
    for (int32_t q = std::min(list.NCAND, 8); q >= p; --q) {
      hits[q + 1] = hits[q];
      D[q + 1] = D[q];
    }
    // The list has 8 places: an entry that would take place 9 is not kept.
    if (p <= 8) {
      hits[p] = S;
      D[p] = static_cast<float>(W) / static_cast<float>(S) * TOL3 / 6.0f;
    }
    hits[9] = 0;
    list.NCAND = std::min(list.NCAND + 1, 8);
    if (hits[4] > list.T) list.T = hits[4];
  }
  if (test) {
    std::vector<OutItem> items;
    for (int32_t i = 1; i <= list.NCAND; ++i) {
      items.emplace_back(D[i]);
      items.emplace_back(hits[i]);
    }
    st.units.put(Out::LISTING, kThreedArrays.write(items));
  }
}

// Up to four lattices from the merged list, in rows R.. of the table: the combination's
// constants with a D of the list, its hits and its pedigree (plus 5 for the second
// combination of a zone with itself).
void store_lattices(Zel12State& st, int32_t R, const Row& base, int32_t P, bool twin, RankedD& list) {
  auto& hits = list.hits;
  merge_d_places(hits, list.D, list.NCAND, st.lines.QEQUAL);
  const int32_t H1 = hits[1];
  int32_t out = 0;
  for (int32_t m = 1; m <= list.NCAND && out < 4; ++m) {
    if (hits[m] <= H1 - 5 || hits[m] < 1) continue;
    ++out;
    Row& row = trow(st, R + out - 1);
    row = {};
    for (int k = 1; k <= 6; ++k) row[k] = base[k];
    row[4] = list.D[m];
    row[7] = static_cast<float>(hits[m]);
    row[8] = static_cast<float>(10 * P + out + (twin ? 5 : 0));
  }
}

}  // namespace

void THREED(Zel12State& st) {
  const float F3 = 6.0f / st.par.TOL3;
  const bool test = st.sw.TESTOUT;
  if (test) st.units.put(Out::LISTING, kThreedFactor, {F3});
  int32_t previous = -1;
  for (int32_t R = 4; R <= st.trial.NCOMB && R + 3 <= kTrialRows; R += 4) {
    const Row base = trow(st, R);
    Combination cb;
    cb.A = base[1];
    cb.B = base[2];
    cb.C = base[3];
    cb.E = base[5];
    cb.F = base[6];
    cb.F3 = F3;
    const int32_t P = trunc_clamped(base[8], 0, 1000000);
    const bool twin = P == previous;
    previous = P;
    const float prod = (4.0f * cb.A * cb.C - cb.E * cb.E) * (4.0f * cb.A * cb.B - cb.F * cb.F);
    // A combination whose two zones span no plane pair gives no lattice.
    if (!(cb.A > 0.0f) || !(prod >= 0.0f)) continue;
    cb.SQ = std::sqrt(prod);
    cb.LIMH = trunc_clamped((cb.SQ - cb.E * cb.F) * F3 / (2.05f * cb.A), -1, kThreedHalf);
    if (test) st.units.put(Out::LISTING, kThreedZone, {P, cb.A, cb.B, cb.C, cb.E, cb.F, cb.LIMH});
    st.lat.ITL3.fill(0);
    RankedD list;
    list.T = st.lines.NLINE / 10 + 4;
    int32_t blo = 0, bhi = 0;
    if (std::fabs(cb.E) + std::fabs(cb.F) <= 1.0f) {
      blo = perpendicular_histogram(st, cb, list);
      bhi = cb.LIMH - 5;
    } else {
      const int32_t LIMH2 = general_histogram(st, cb);
      blo = -LIMH2;
      bhi = LIMH2 - 5;
    }
    rank_windows(st, blo, bhi, list);
    if (list.hits[1] < list.T) continue;
    store_lattices(st, R, base, P, twin, list);
  }
}

void BESTSOL(Zel12State& st) {
  auto& HS = st.lat.HSTAB;
  int32_t best = 0, score = 0;
  for (int32_t K = 1; K <= kHsRows; ++K) {
    const auto& r = HS[K];
    if (r[3] < 0.1f) continue;
    const int32_t s = trunc_clamped(r[4], -1000000, 1000000);
    if (s > score || (s == score && (best == 0 || r[6] < HS[best][6]))) {
      best = K;
      score = s;
    }
  }
  if (best > 0)
    for (int c = 1; c <= 6; ++c) HS[1][c] = HS[best][c];
}

namespace {

// The candidate lattices that THREED's combinations left (a count of indexed lines
// CEL(7) of at least 1), moved to the top of the trial table and listed; returns their number.
int32_t possible_lattices(Zel12State& st) {
  THREED(st);
  st.units.put(Out::LISTING, kPossibleHead, {st.card.TITLE});
  int32_t K = 0;
  const int32_t last = std::min(st.trial.NCOMB + 4, kTrialRows);
  for (int32_t I = 1; I <= last; ++I) {
    if (trow(st, I)[7] < 1.0f) continue;
    ++K;
    Row moved{};
    for (int c = 1; c <= 8; ++c) moved[c] = trow(st, I)[c];
    trow(st, K) = moved;
    const Row& r = trow(st, K);
    st.units.put(Out::LISTING, kPossibleRow, {K, r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]});
  }
  return K;
}

// Reduction of each candidate, and of two that reduce to the same constants the one with
// fewer indexed lines is dropped (its column 9 names the one kept).
void reduce_and_drop_duplicates(Zel12State& st, int32_t NLAT) {
  const float QEQUAL = st.lines.QEQUAL;
  for (int32_t I = 1; I <= NLAT; ++I) {
    load(st, I, 8);
    NORM3(st);
    save(st, I, 8);
    for (int32_t J = 1; J < I; ++J) {
      if (distance6(trow(st, J), trow(st, I)) > QEQUAL) continue;
      if (trow(st, J)[7] >= trow(st, I)[7]) {
        trow(st, I)[7] = 0.0f;
        trow(st, I)[9] = trow(st, J)[8];
      } else {
        trow(st, J)[7] = 0.0f;
        trow(st, J)[9] = trow(st, I)[8];
      }
    }
  }
}

// Each candidate refined, and reduced again after each refinement, until a round leaves the
// constants as they were (or the lattice falls below the print limits).
void refine_candidates(Zel12State& st, int32_t NLAT, bool FLAG, const ProblemArgs& pa) {
  LineData& ln = st.lines;
  auto& CEL = st.hits.CEL;
  for (int32_t I = 1; I <= NLAT; ++I) {
    if (trow(st, I)[1] < ln.QEQUAL || trow(st, I)[7] < ln.QEQUAL) continue;
    if (st.sw.TESTOUT) st.units.put(Out::LISTING, kWillRefine, {I});
    load(st, I, 10);
    CEL[10] = CEL[8];
    for (int32_t round = 0; round < kRefineMaxRounds; ++round) {
      CEL[7] = 0.0f;
      ln.ZSHIFT = 0.0f;
      REFPAR(st, I, FLAG);
      if (CEL[7] < pa.PRNTLN || CEL[8] < pa.PRNTMR) break;
      const auto copy = CEL;
      NORM3(st);
      if (CEL[1] < ln.ABCMIN) break;
      float s = 0.0f;
      for (int k = 1; k <= 6; ++k) s += std::fabs(CEL[k] - copy[k]);
      if (!(s > 0.1f)) break;
    }
    save(st, I, 10);
    trow(st, I)[11] = ln.ZSHIFT;
  }
}

// The refined lattices that pass the print limits, moved to the top of the table (the
// others listed with the reason when MOREOUT); returns their number NR.
int32_t accept_lattices(Zel12State& st, int32_t NLAT, const ProblemArgs& pa) {
  const float QEQUAL = st.lines.QEQUAL;
  int32_t NR = 0;
  const bool more = st.sw.MOREOUT;
  if (more) st.units.put(Out::LISTING, kReducedHead, {st.card.TITLE});
  for (int32_t I = 1; I <= NLAT; ++I) {
    const Row r = trow(st, I);
    if (r[1] <= QEQUAL) {
      if (more) st.units.put(Out::LISTING, kDiscarded, {I, r[1], r[2], r[3], r[4], r[5], r[6], r[8]});
    } else if (r[7] <= QEQUAL) {
      if (more) st.units.put(Out::LISTING, kSameAs, {I, r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]});
    } else if (r[7] <= pa.PRNTLN) {
      if (more)
        st.units.put(Out::LISTING, kTooFewLines, {I, r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]});
    } else if (r[8] <= pa.PRNTMR) {
      if (more)
        st.units.put(Out::LISTING, kMeritLow, {I, r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]});
    } else {
      ++NR;
      trow(st, NR) = r;
      if (more)
        st.units.put(Out::LISTING, kAccepted, {I, r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]});
    }
  }
  if (more) {
    st.units.put(Out::LISTING, kNotes1, {});
    st.units.put(Out::LISTING, kNotes2, {});
  }
  return NR;
}

// The most probable solutions: the first NMP accepted lattices ordered by the merit over the
// lines missing from 21 (column 12); returns NMP.
int32_t rank_most_probable(Zel12State& st, int32_t NR, int32_t NSOLMX) {
  const int32_t NMP = std::min({NSOLMX, NR, kHsRows});
  for (int32_t i = 1; i <= NMP; ++i) {
    Row& r = trow(st, i);
    r[12] = r[8] / std::max(21.0f - r[7], 1.0f);
  }
  for (int32_t i = 1; i <= NMP; ++i) {
    int32_t best = i;
    for (int32_t j = i + 1; j <= NMP; ++j)
      if (trow(st, j)[12] > trow(st, best)[12]) best = j;
    if (best != i) std::swap(trow(st, i), trow(st, best));
  }
  return NMP;
}

// The tables the post-processor reads: the most probable solutions in both listings, then
// their direct cells.
void print_probable_tables(Zel12State& st, int32_t NMP, const ProblemArgs& pa) {
  const std::string& TITLE = st.card.TITLE;
  auto& CEL = st.hits.CEL;
  st.units.put(Out::LISTING, kProbableHead, {TITLE, NMP});
  st.units.put(Out::SHORT, kProbableHeadShort, {std::string_view(TITLE).substr(0, 70), NMP});
  for (int32_t i = 1; i <= NMP; ++i) {
    const Row& r = trow(st, i);
    st.units.put(Out::LISTING, kProbableRow,
        {r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[10], bravais(r[9]), r[11] * st.par.ZSFAC});
  }
  for (int32_t i = 1; i <= NMP; ++i) {
    const Row& r = trow(st, i);
    st.units.put(Out::SHORT, kProbableRowShort, {r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], bravais(r[9])});
  }
  TESTON(st, pa.NTST, 9);
  st.units.put({Out::LISTING, Out::SHORT}, kDirectHead, {});
  for (int32_t i = 1; i <= NMP; ++i) {
    load(st, i, 10);
    float VOL = 0.0f;
    UNTCEL(st, pa.WMOL, pa.DOBS, VOL, 1);
    st.units.put(Out::SHORT, kDirectRowShort, {CEL[1], CEL[2], CEL[3], CEL[4], CEL[5], CEL[6], CEL[7]});
  }
}

// A good best solution is refined once more on all lines (FLAG set for the next pass) unless
// it shows a higher symmetry, which HISYMP takes up instead.  Returns whether a pass follows.
bool rerun_best_solution(Zel12State& st, bool& FLAG, const ProblemArgs& pa) {
  LineData& ln = st.lines;
  auto& CEL = st.hits.CEL;
  const Row& first = trow(st, 1);
  if (first[7] < 17.9f || first[8] < 10.0f) return false;
  BESTSOL(st);
  const auto& hs = st.lat.HSTAB[1];
  if (hs[3] > 0.1f && hs[4] > 0.9f * static_cast<float>(ln.NLINE)) {
    HISYMP(st);
  } else {
    FLAG = true;
    load(st, 1, 10);
    ln.ZSHIFT = trow(st, 1)[11];
    short_solution1(st);
    REFPAR(st, 1, FLAG);
    short_solution1(st);
    st.units.put(Out::SHORT, kZeroShift, {ln.ZSHIFT * st.par.ZSFAC});
    trow(st, 1)[11] = ln.ZSHIFT;
    st.units.put({Out::LISTING, Out::SHORT}, kDirectHead, {});
    float VOL = 0.0f;
    UNTCEL(st, pa.WMOL, pa.DOBS, VOL, 1);
    st.units.put(Out::SHORT, kDirectRowShort, {CEL[1], CEL[2], CEL[3], CEL[4], CEL[5], CEL[6], CEL[7]});
    st.units.put(Out::SHORT, kTitle70, {std::string_view(st.card.TITLE).substr(0, 70)});
  }
  return true;
}

}  // namespace

void LATPART(Zel12State& st, bool& FLAG, int32_t& NR, ProblemArgs& pa, int32_t& NRUN) {
  // Candidates of an earlier problem or run are never refined against these lines.
  st.lat.HSTAB.fill({});
  int32_t NLAT = 0;
  if (FLAG) {
    NLAT = NR;
    TIMHOOK(6);
    FLAG = false;
    TESTON(st, pa.NTST, 7);
  } else {
    TESTON(st, pa.NTST, 5);
    NLAT = possible_lattices(st);
    TIMHOOK(5);
    TESTON(st, pa.NTST, 6);
    if (NLAT == 0) {
      st.units.put(Out::SHORT, kNoneShort, {});
      st.units.put(Out::LISTING, kNoLattices, {});
      return;
    }
    reduce_and_drop_duplicates(st, NLAT);
  }
  refine_candidates(st, NLAT, FLAG, pa);
  NR = accept_lattices(st, NLAT, pa);
  TIMHOOK(7);
  if (NR == 0) {
    st.units.put(Out::SHORT, kNoneShort, {});
    st.units.put(Out::LISTING, kNoneAccepted, {});
    return;
  }
  // The trial lattices and the notes.
  trial_table(st, NR, pa);
  st.units.put(Out::LISTING, kMeritNotes, {});
  TESTON(st, pa.NTST, 8);
  pa.NSOLMX = std::min(pa.NSOLMX, NR);
  st.units.put(Out::LISTING, kBestPrinted, {pa.NSOLMX});
  detailed_print(st, NR, pa.NSOLMX);
  const int32_t NMP = rank_most_probable(st, NR, pa.NSOLMX);
  TIMHOOK(8);
  print_probable_tables(st, NMP, pa);
  // High-symmetry hints.
  for (int32_t i = 1; i <= NMP; ++i) {
    load(st, i, 10);
    st.lat.KSOL = i;
    SYMCHK(st);
  }
  st.units.put(Out::LISTING, kAttention, {});
  st.units.put({Out::LISTING, Out::SHORT}, kResponsibility, {});
  st.units.put(Out::LISTING, kTitleLine, {st.card.TITLE});
  TIMHOOK(9);
  if (!rerun_best_solution(st, FLAG, pa)) return;
  TIMHOOK(9);
  NRUN = 2;
}

}  // namespace halvorin::zel12
