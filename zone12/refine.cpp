// The refinement of one trial lattice in theta, with a zero shift of the 2-theta scale.
#include "zone12/refine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "lib/cell/kernel.h"
#include "lib/runtime/numeric.h"
#include "lib/zone/matrix.h"
#include "lib/zone/refine.h"
#include "zone12/evalu8.h"
#include "zone12/reader.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kEntering("(2X,/,' AT ENTERING REFINE, CEL= ',6F10.3,4F8.2)");
const Layout kGap("(2X,/,2X)");
const Layout kPictureHead(
    "('0LATTICE PRINTED OUT FOR INSPECTION ',/,/,' DISPLAYED IN LAYERS UP --K-- ,    --L-- ACROSS "
    "THE PAGE',' --H-- DOWN THE PAGE. ',/,/)");
const Layout kLayer("(' ***  H ',I2,'  L  ***',/,/)");
const Layout kIndexHead("(2X,/,' TWOTHETA     D       Q       H    K    L')");
const Layout kObserved("(2X,/,' ',F8.2,F8.3,F9.1,'    *OBSERVED**   ',A2)");
const Layout kNotIndexed("(2X,/,' ',F8.2,F8.3,F9.1,'    *OBSERVED**   ',A2,'  NOT INDEXED')");
const Layout kCalculated("(' ',F8.2,F8.3,F9.1,3I5)");
const Layout kUsedBefore("(' ',F8.2,F8.3,F9.1,3I5,'   HKL-COMBINATION WAS USED BEFORE')");
const Layout kSingular("(' ',14X,'MATRIX IS SINGULAR ')");
const Layout kShiftNow("(' ','ZEROSHIFT IS',F10.4,'  CELL IS NOW:',6F9.2,4F5.0)");
const Layout kFinalShift("(2X,/,' ZEROSHIFT IS ',F10.4,'  DEGREES TWOTHETA')");
const Layout kAtEnd("(' ',' AT END OF SUBROUTINE REFINE, CEL =  ',/,6F9.2,F9.0,F9.1,2F9.0)");
const Layout kNoCell(
    "(' A LATTICE CONSTANT FELL TO ZERO OR BELOW (OR GAVE AN INDEX RANGE TOO LARGE);',' THE "
    "LATTICE IS DROPPED')");
const Layout kNoN20(
    "(' NO CALCULATED LINE LIES BELOW THE 20TH OBSERVED LINE; THE LATTICE IS DROPPED')");
const Layout kStoreFull(
    "(/,/,1X,30('YY'),/,' ARRAY INSTORE WAS FULL',/,' GENERATION OF Q-VALUES WAS DISCONTINUED AT 200 "
    "LINES.',/,1X,30('YY'),/,/)");

const Layout kSolutionHead("('1',10X,A80,20X,'SOLUTION NR',I3,/,40('---'))");
const Layout kCel10("(' ',6F9.2,F9.0,F9.1,2F9.0)");
const Layout kAfterRefinement(
    "('0',/,/,' RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT',/,' ',6F9.2,/,' LINES INDEXED',F4.0,'   "
    "FIGURE OF MERIT',F5.1,'    LATTICE TYPE',F4.0,'    PEDIGREE',F5.0,/,' ',A80,'   SOLUTION NR',I3)");
const Layout kN20TooLarge(
    "(/,' THE NUMBER OF CALCULATED LINES (N20) IS ',I4,/,' NO LISTING IS PRINTED WHEN N20 IS MORE "
    "THAN 100 ')");
const Layout kAllLinesHead(
    "('1',20X,A80,/,40('---'),/,'0THE BEST SOLUTION IS NOW USED TO TRY AND INDEX AL','L LINES. ')");
const Layout kTwoCycles(
    "('0TWO CYCLES OF REFINEMENT WITH ALL LINES HAVE BEEN',' CARRIED OUT.                            "
    "         ',/,' THE FIGURE OF MERIT IS  ',F7.1,/,' THE NUMBER OF UNINDEXED LINES AMONG THE FIRST 20 "
    "',' INDEXED LINES IS ',I3,'=X20',/,' THE NUMBER OF LINES CALCULATED UP TO THE 20ST. IN','DEXED "
    "LINE IS  ',I3,'=N20',/,' THE TOTAL NUMBER OF LINES CALCULATED IS  ',I4)");
const Layout kNoListing(
    "(/,' THE NUMBER OF CALCULATED LINES IS ',I3,/,' NO LISTING IS PRINTED IF THIS NUMBER IS "
    "GREATER THAN',/,' 4 * THE NUMBER OF OBSERVED LINES. ')");
const Layout kUnindexed("(/,' THERE ARE ',I2,' UNINDEXED LINES AMONGST THE',' FIRST 20 INDEXED LINES. ')");

const Layout kListHead(
    "('0LIST OF ALL OBSERVED AND CALCULATED LINES UP TO AND',' INCLUDING THE',I4,'ST.',/,' IF THE "
    "TWOTHETAS DIFFER MORE THAN',F6.3,'  DEGREES, A BLANK LINE IS INSERTED. ')");
const Layout kListColumns("('0  TWOTHETA       D       H   K   L     Q    ')");
const Layout kListHeadShort(
    "(/,/,/,5X,16('***'),/,5X,'*   USE THE LIST TO FIND SYSTEMATIC ABSENCES   *',/,5X,16('***'),/,/,"
    "' LIST OF ALL OBSERVED AND CALCULATED LINES UP TO THE',I4,'ST.',/,' IF THE TWOTHETAS DIFFER MORE "
    "THAN',F6.3,'  DEGREES, ',/,' A BLANK LINE IS INSERTED. ',/,/,'   TWOTHETA       D       H   K   L "
    "    Q    ')");
const Layout kListCalc("(' ',F10.2,F10.3,2X,3I4,F8.1)");
const Layout kListObs("(' ',F10.2,F10.3,'     *OBSERVED',F8.1,5X,A2)");
const Layout kListObsX("(' ',F10.2,F10.3,'     *OBSERVED',F8.1,5X,A2,'  XXXXXXXX')");
const Layout kBlank("(3X)");

// Largest index range of one axis; a constant so small that it needs more has no use.
constexpr int32_t kMaxIndex = 60;

int32_t type_of(float cel9) {
  const int32_t t = round_clamped(cel9, 0, 7);
  return t >= 1 && t <= 6 ? t : 6;
}

}  // namespace

namespace {

using Cel = OneBased<float, 12>;
// Lines matched per Bravais type 1..5 (A, B, C, I, F), line by line: the absences.
using TypeCounts = OneBased<OneBased<int32_t, kMaxLines + 1>, 5>;

// Cross terms within QEQUAL of zero become 0; returns NPAR, 3 + the cross terms left. A
// lone Q(D) or Q(F) stays where it is: the index range and the fit follow it.
int32_t drop_small_cross_terms(const LineData& ln, Cel& CEL) {
  int32_t NPAR = 3;
  for (int i = 4; i <= 6; ++i) {
    if (std::fabs(CEL[i]) <= ln.QEQUAL) CEL[i] = 0.0f;
    else ++NPAR;
  }
  // mend: no axis exchange for a lone cross term, or a lattice rated as A, B or C in an
  // earlier cycle keeps a letter that no longer fits its axes and loses lines.
  return NPAR;
}

// The constants of the work cell as the shared stage's lattice row.
zone::LatticeRow row_of(const Cel& CEL) {
  zone::LatticeRow w{};
  for (int32_t i = 1; i <= zone::kLattCols; ++i) w[static_cast<size_t>(i)] = CEL[i];
  return w;
}

// The cycle's window in theta around each corrected line.
void set_theta_windows(LineData& ln, int32_t nlim, float W) {
  for (int32_t l = 1; l <= nlim; ++l) {
    ln.THIGH[l] = ln.TCOR[l] + W;
    ln.TLOW[l] = ln.TCOR[l] - W;
  }
}

// One cycle's walk through the index box of the current constants.
struct IndexBox {
  int32_t NPAR = 3, HMAX = 0, KMAX = 0, LMAX = 0, LT = 6;
  float QLIM = 0.0f;
  int32_t twenty = 0;  // the 20th line (or the last), for N20
};

// Index ranges from the constants: a constant at or below zero, or one that would need a
// huge range, ends the lattice (constants only shrink the range when they grow).
bool set_index_ranges(const Cel& CEL, IndexBox& box) {
  return CEL[1] > 0.0f && CEL[2] > 0.0f && CEL[3] > 0.0f &&
         trunc_checked(std::sqrt(box.QLIM / CEL[1]) + 1.0f, 0, kMaxIndex, box.HMAX) &&
         trunc_checked(std::sqrt(box.QLIM / CEL[2]) + 1.0f, 0, kMaxIndex, box.KMAX) &&
         trunc_checked(std::sqrt(box.QLIM / CEL[3]) + 1.0f, 0, kMaxIndex, box.LMAX);
}

// A calculated line inside the windows: stored as an indexing of every line it falls on,
// counted for the absences of each centring, and marked on the lattice picture.
void match_calculated_line(Zel12State& st, int32_t h, int32_t k, int32_t l, float Q, int32_t& COL,
                           bool PICTURE, TypeCounts& CT) {
  LineData& ln = st.lines;
  RefineBlock& rb = st.ref;
  const float th = TETCAL(st, Q);
  int32_t matched = 0;
  for (int32_t li = 1; li <= rb.NLIM; ++li) {
    if (ln.THIGH[li] < th) continue;
    if (ln.TLOW[li] > th) break;
    ++matched;
    if (PICTURE) GRIDROW(st, COL, Q, 1);
    if (st.hits.CEL[7] <= 0.9f)
      for (int32_t t = 1; t <= 5; ++t)
        if (zone::allowed(t, h, k, l)) ++CT[t][li];
    if (rb.NM[li] < kIndexings) {
      ++rb.NM[li];
      rb.IDX[li][rb.NM[li]] = {h, k, l, Q, matched > 1};
    }
  }
}

// The points of one cycle in the shared stage's order: each counted (NCALC, N20), and either
// put in the listing's calculated-line list or matched to the lines; drawn with PICTURE.
struct BoxVisitor {
  Zel12State& st;
  const IndexBox& box;
  bool PICTURE, LISTING;
  TypeCounts& CT;
  bool rows_from_minus;  // some rows start at l = -LMAX
  bool list_full = false;
  bool row_open = false;
  int32_t COL = 1;
  float Q = 0.0f;

  void layer(int32_t k) {
    if (PICTURE) st.units.put(Out::LISTING, kLayer, {k});
  }
  void point(int32_t h, int32_t k, int32_t l, float q) {
    LineData& ln = st.lines;
    RefineBlock& rb = st.ref;
    if (!row_open) {
      row_open = true;
      if (PICTURE) {
        st.units.put(Out::LISTING, kGap, {});
        // a row from l = 0 among rows from -LMAX starts in the middle: equal l in one column
        COL = (l == 0 && rows_from_minus) ? 1 + box.LMAX : 1;
      }
    }
    Q = q;
    bool counted = false;
    if (Q < 1.0f) {
      if (PICTURE) GRIDROW(st, COL, 0.0f, 0);
    } else if (Q < box.QLIM && (st.hits.CEL[7] < 1.0f || zone::allowed(box.LT, h, k, l))) {
      counted = true;
    }
    if (counted) {
      if (Q < ln.QHIGH[box.twenty]) ++rb.N20;
      ++rb.NCALC;
      if (LISTING) {
        // The list holds 200 lines; the rest are counted but not listed.
        if (rb.NLIST < kCalcMax) {
          rb.CALC[++rb.NLIST] = {h, k, l, Q, false};
        } else {
          list_full = true;
        }
      } else {
        if (PICTURE) GRIDROW(st, COL, Q, 0);
        match_calculated_line(st, h, k, l, Q, COL, PICTURE, CT);
      }
    }
    if (PICTURE) ++COL;
  }
  void row_end() {
    if (PICTURE) GRIDROW(st, COL, Q, 2);
    row_open = false;
  }
};

// Every point of the index box; returns whether the calculated-line list overflowed.
bool visit_index_box(Zel12State& st, const IndexBox& box, bool PICTURE, bool LISTING, TypeCounts& CT) {
  const zone::LatticeRow w = row_of(st.hits.CEL);
  // With no cross term, or a lone Q(F), every row starts at l = 0.
  const bool rows_from_minus = box.NPAR != 3 && zone::lone_cross_term(w, box.NPAR) != 6;
  if (PICTURE) st.units.put(Out::LISTING, kPictureHead, {});
  if (LISTING) st.ref.NLIST = 0;
  BoxVisitor v{st, box, PICTURE, LISTING, CT, rows_from_minus};
  zone::for_each_point(w, zone::IndexRanges{box.HMAX, box.KMAX, box.LMAX}, box.NPAR, v);
  return v.list_full;
}

// Normal equations in theta: parameters 1..NPAR the constants (their derivatives in the order
// `der` gives), NPAR+1 the zero shift.  Each indexing of a line is weighted by its closeness
// in Q among the line's indexings.  Adds the closest misfit of each of the first 20 lines to
// SUMD.
void normal_equations(Zel12State& st, int32_t NPAR, const std::array<int32_t, 6>& der, bool PRINT,
                      float (&A)[8][8], float (&R)[8], float& SUMD) {
  LineData& ln = st.lines;
  RefineBlock& rb = st.ref;
  const Parameters& p = st.par;
  if (PRINT) st.units.put(Out::LISTING, kIndexHead, {});
  for (int32_t li = 1; li <= rb.NLIM; ++li) {
    const float sc = std::sin(ln.TCOR[li]) / p.WL200;
    const float Qcorr = sc * sc;
    const float dobs = Qcorr > 0.0f ? cell::d_from_q(Qcorr) : 0.0f;
    const int32_t nm = rb.NM[li];
    if (PRINT)
      st.units.put(Out::LISTING, nm == 0 ? kNotIndexed : kObserved,
          {ln.TCOR[li] * p.ZSFAC, dobs, Qcorr, std::string_view(ln.INTCODE[li])});
    if (nm == 0) continue;
    float x[kIndexings + 1], w[kIndexings + 1];
    float DMIN = 0.0f, WS = 0.0f;
    for (int32_t m = 1; m <= nm; ++m) {
      x[m] = std::fabs(Qcorr - rb.IDX[li][m].Q);
      if (m == 1 || x[m] < DMIN) DMIN = x[m];
      const float xm = std::min(x[m], 9.0f);
      w[m] = std::exp(-xm * xm);
      WS += w[m];
    }
    if (li <= 20) SUMD += DMIN;
    for (int32_t m = 1; m <= nm; ++m) {
      const Indexing& ix = rb.IDX[li][m];
      const float th = TETCAL(st, ix.Q);
      if (PRINT)
        st.units.put(Out::LISTING, ix.used ? kUsedBefore : kCalculated,
            {th * p.ZSFAC, cell::d_from_q(ix.Q), ix.Q, ix.h, ix.k, ix.l});
      const float s2 = std::sin(2.0f * th);
      if (std::fabs(s2) < 1e-6f || !(WS > 0.0f)) continue;  // no derivative at the Bragg limit
      const float r = ln.TCOR[li] - th;
      const float om = w[m] / WS;
      const float U = p.WL2SQ / s2;
      const auto hf = static_cast<float>(ix.h), kf = static_cast<float>(ix.k), lf = static_cast<float>(ix.l);
      const float d[6] = {hf * hf * U, kf * kf * U, lf * lf * U, hf * lf * U, kf * lf * U, hf * kf * U};
      float g[8];
      for (int32_t i = 0; i < NPAR; ++i) g[i] = d[der[static_cast<size_t>(i)]];
      g[NPAR] = 1.0f;
      for (int32_t i = 0; i <= NPAR; ++i) {
        for (int32_t j = 0; j <= NPAR; ++j) A[i][j] += om * g[i] * g[j];
        R[i] += om * g[i] * r;
      }
    }
  }
}

// Solves the normal equations and applies the shifts to the constants and the zero shift;
// false when the matrix is singular (the constants stay).
bool apply_theta_fit(Zel12State& st, int32_t NPAR, const std::array<int32_t, 6>& der, const float (&A)[8][8],
                     const float (&R)[8]) {
  LineData& ln = st.lines;
  Cel& CEL = st.hits.CEL;
  const Parameters& p = st.par;
  const int32_t NP = NPAR + 1;
  float S[64];
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t i = 0; i < 8; ++i) S[j * 8 + i] = A[i][j];
  int32_t Lw[8], Mw[8];
  float DET = 0.0f;
  zone::ARRCONV(2, NP, NP, 8, S, S);
  zone::MATINV(S, NP, DET, Lw, Mw);
  zone::ARRCONV(1, NP, NP, 8, S, S);
  if (!(std::fabs(DET) >= 1e-30f)) {
    if (st.sw.TESTOUT) st.units.put(Out::LISTING, kSingular, {});
    return false;
  }
  float s[8] = {};
  for (int32_t i = 0; i < NP; ++i)
    for (int32_t j = 0; j < NP; ++j) s[i] += S[j * 8 + i] * R[j];
  // Q(A), Q(B), Q(C), then Q(E), Q(D), Q(F) as many as NPAR (a lone cross term itself).
  for (int32_t i = 0; i < NPAR; ++i)
    CEL[zone::kDerivativeColumn[static_cast<size_t>(der[static_cast<size_t>(i)])]] += 1e4f * s[i];
  const float dz = s[NPAR];
  ln.ZSHIFT += dz;
  for (int32_t l = 1; l <= ln.NLINE; ++l) ln.TCOR[l] -= dz;
  if (st.sw.TESTOUT)
    st.units.put(Out::LISTING, kShiftNow,
        {dz * p.ZSFAC, CEL[1], CEL[2], CEL[3], CEL[4], CEL[5], CEL[6], CEL[7], CEL[8], CEL[9], CEL[10]});
  return true;
}

// After the last cycle: the lines indexed among the first 20 (CEL(7)), the unindexed ones
// among them (X20), the Bravais type whose absences every indexed line obeys (CEL(9)), and
// the figure of merit (CEL(8)).
void rate_lattice(Zel12State& st, const TypeCounts& CT, float SUMD) {
  LineData& ln = st.lines;
  RefineBlock& rb = st.ref;
  Cel& CEL = st.hits.CEL;
  int32_t NIND = 0, L20 = rb.NLIM;
  for (int32_t l = 1; l <= rb.NLIM; ++l) {
    if (rb.NM[l] >= 1) ++NIND;
    if (NIND == 20) {
      L20 = l;
      break;
    }
  }
  rb.X20 = L20 - NIND;
  if (CEL[7] <= 0.9f) {
    int32_t LTn = 6;
    for (int32_t t = 1; t <= 5; ++t) {
      int32_t cnt = 0;
      for (int32_t l = 1; l <= 20 && l <= ln.NLINE; ++l)
        if (CT[t][l] > 0) ++cnt;
      if (cnt >= NIND) LTn = t;
    }
    CEL[9] = static_cast<float>(LTn);
  }
  CEL[7] = static_cast<float>(NIND);
  // No calculated line below the 20th observed line: no merit can be formed (merit 0).
  if (rb.N20 == 0) st.units.put(Out::LISTING, kNoN20, {});
  CEL[8] = zone::merit(ln.QOBS[L20], NIND, rb.N20, SUMD);
}

}  // namespace

void REFINE(Zel12State& st, int32_t NCYC, bool FLAG, bool PRINT, bool PICTURE, bool LISTING) {
  LineData& ln = st.lines;
  RefineBlock& rb = st.ref;
  Cel& CEL = st.hits.CEL;
  const Parameters& p = st.par;
  const bool test = st.sw.TESTOUT;
  for (int32_t l = 1; l <= ln.NLINE; ++l)
    ln.TCOR[l] = ln.TOBS[l] - ln.ZSHIFT;
  if (test) {
    st.units.put(Out::LISTING, kEntering,
        {CEL[1], CEL[2], CEL[3], CEL[4], CEL[5], CEL[6], CEL[7], CEL[8], CEL[9], CEL[10]});
    st.units.put(Out::LISTING, kGap, {});
  }
  IndexBox box;
  box.LT = type_of(CEL[9]);
  rb.NLIM = FLAG ? ln.NLINE : std::min(20, ln.NLINE);
  box.QLIM = ln.QHIGH[rb.NLIM] + 1.0f;
  box.twenty = std::min(20, ln.NLINE);
  TypeCounts CT{};
  float SUMD = 0.001f;
  for (int32_t c = 1; c <= NCYC; ++c) {
    box.NPAR = drop_small_cross_terms(ln, CEL);
    CT.fill({});
    if (!LISTING) rb.NM.fill(0);
    set_theta_windows(ln, rb.NLIM, static_cast<float>(NCYC - c + 1) * p.TOLG * p.RAD / 2.0f);
    rb.NCALC = 0;
    rb.N20 = 0;
    if (!set_index_ranges(CEL, box)) {
      st.units.put(Out::LISTING, kNoCell, {});
      CEL[7] = 0.0f;
      CEL[8] = 0.0f;
      return;
    }
    const bool list_full = visit_index_box(st, box, PICTURE, LISTING, CT);
    if (LISTING) {
      if (list_full) st.units.put({Out::LISTING, Out::SHORT}, kStoreFull, {});
      OBSCALC(st);
      return;
    }
    SUMD = 0.001f;
    float A[8][8] = {}, R[8] = {};
    const std::array<int32_t, 6> der = zone::fit_derivatives(row_of(CEL), box.NPAR);
    normal_equations(st, box.NPAR, der, PRINT, A, R, SUMD);
    apply_theta_fit(st, box.NPAR, der, A, R);
  }
  if (PRINT) st.units.put(Out::LISTING, kFinalShift, {-ln.ZSHIFT * p.ZSFAC});
  rate_lattice(st, CT, SUMD);
  if (test)
    st.units.put(Out::LISTING, kAtEnd, {CEL[1], CEL[2], CEL[3], CEL[4], CEL[5], CEL[6], CEL[7], CEL[8], CEL[9], CEL[10]});
}

void REFPAR(Zel12State& st, int32_t N, bool FLAG) {
  auto& CEL = st.hits.CEL;
  RefineBlock& rb = st.ref;
  const std::string& TITLE = st.card.TITLE;
  auto after = [&] {
    st.units.put(Out::LISTING, kAfterRefinement,
        {CEL[1], CEL[2], CEL[3], CEL[4], CEL[5], CEL[6], CEL[7], CEL[8], CEL[9], CEL[10], TITLE, N});
  };
  if (CEL[7] <= 1.0f) {
    REFINE(st, 3, FLAG, false, false, false);
    return;
  }
  if (!FLAG) {
    REFINE(st, 1, FLAG, false, false, false);
    const bool PICTURE = st.sw.TESTOUT;
    st.units.put(Out::LISTING, kSolutionHead, {TITLE, N});
    st.units.put(Out::LISTING, kCel10,
        {CEL[1], CEL[2], CEL[3], CEL[4], CEL[5], CEL[6], CEL[7], CEL[8], CEL[9], CEL[10]});
    REFINE(st, 1, FLAG, true, PICTURE, false);
    after();
    if (N > st.par.LIST) return;
    if (rb.N20 > 100) {
      st.units.put({Out::LISTING, Out::SHORT}, kN20TooLarge, {rb.N20});
      return;
    }
    REFINE(st, 1, FLAG, true, false, true);
    after();
    return;
  }
  st.units.put(Out::LISTING, kAllLinesHead, {TITLE});
  REFINE(st, 1, FLAG, false, false, false);
  st.units.put(Out::LISTING, kTwoCycles, {CEL[8], rb.X20, rb.N20, rb.NCALC});
  bool LISTING = false;
  if (rb.NCALC <= 4 * rb.NLIM)
    LISTING = true;
  else
    st.units.put(Out::SHORT, kNoListing, {rb.NCALC});
  REFINE(st, 1, FLAG, true, false, LISTING);
  st.units.put(Out::SHORT, kUnindexed, {rb.X20});
}

void OBSCALC(Zel12State& st) {
  RefineBlock& rb = st.ref;
  const LineData& ln = st.lines;
  const Parameters& p = st.par;
  auto& C = rb.CALC;
  const int32_t n = rb.NLIST;
  for (int32_t i = 1; i <= n; ++i) {
    int32_t m = i;
    for (int32_t j = i + 1; j <= n; ++j)
      if (C[j].Q <= C[m].Q) m = j;
    std::swap(C[i], C[m]);
  }
  st.units.put(Out::LISTING, kListHead, {rb.NLIM, p.TOLG});
  st.units.put(Out::LISTING, kListColumns, {});
  st.units.put(Out::SHORT, kListHeadShort, {rb.NLIM, p.TOLG});
  float last = 0.0f;
  auto gap = [&](float tt) {
    if (tt - last > p.TOLG) {
      st.units.put(Out::LISTING, kBlank, {});
      st.units.put(Out::SHORT, kBlank, {});
    }
    last = tt;
  };
  auto calc_line = [&](const Indexing& c) {
    const float s = std::min(std::sqrt(std::max(c.Q, 0.0f)) * p.WL200, 1.0f);
    const float tt = cell::two_theta_from_sin_theta(s, p.DEG);
    gap(tt);
    st.units.put({Out::LISTING, Out::SHORT}, kListCalc, {tt, cell::d_from_q(c.Q), c.h, c.k, c.l, c.Q});
  };
  auto obs_line = [&](int32_t i) {
    const float tt = ln.TCOR[i] * p.ZSFAC;
    const float sn = std::sin(ln.TCOR[i]);
    const float d = sn > 0.0f ? p.WAVEL / (2.0f * sn) : 0.0f;
    const float q = d > 0.0f ? (100.0f / d) * (100.0f / d) : 0.0f;
    gap(tt);
    st.units.put({Out::LISTING, Out::SHORT}, rb.NM[i] >= 1 ? kListObs : kListObsX, {tt, d, q, std::string_view(ln.INTCODE[i])});
  };
  int32_t i = 1, j = 1;
  while (i <= rb.NLIM) {
    if (j <= n && C[j].Q <= ln.QOBS[i]) {
      calc_line(C[j++]);
    } else {
      obs_line(i++);
    }
  }
  while (j <= n) calc_line(C[j++]);
}

}  // namespace halvorin::zel12
