// High-symmetry lattices: metric hints of a solution, the refinement of a candidate on all
// lines, its report, and the direct cell of a solution.
#include "zone12/hisym.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "lib/runtime/numeric.h"
#include "lib/zone/cell.h"
#include "lib/zone/matrix.h"
#include "zone12/listing_layouts.h"
#include "zone12/reader.h"
#include "zone12/refine.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kLatticeLine("(2X,/,' THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS  ',6F9.2)");
const Layout kLatticeLineShort("(2X,/,' THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS  ',/,6F9.2)");
const Layout kRhombo(
    "(' ',A12,' RHOMBOHEDRAL, WITH THE ',' (HEXAGONAL) RECIPROCAL LATTICE CONSTANTS  X=',F9.1,'  Z=',"
    "F9.1,/,' AND THE DIRECT CONSTANTS  A=',F7.2,'  C=',F7.2)");
const Layout kRhomboShort(
    "(' ',A12,' RHOMBOHEDRAL, WITH THE  (HEXAGONAL) RECIPROCAL',/,' LATTICE CONSTANTS  X=',F9.1,'  "
    "Z=',F9.1,/,' AND THE DIRECT CONSTANTS  A=',F7.2,'  C=',F7.2)");
const Layout kProbablyX("(' PROBABLY X SHOULD BE',F10.1,'  AND A ',F8.2)");
const Layout kCubic(
    "(' ',A12,' CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF',F10.1,' AND A DIRECT LATTICE CONSTANT "
    "OF',F10.2)");
const Layout kCubicShort(
    "(' ',A12,' CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF',/,F10.1,' AND A DIRECT LATTICE CONSTANT "
    "OF',F10.2)");
const Layout kTetragonal(
    "(' ',A12,' TETRAGONAL WITH THE RECIPROCAL CONSTANTS ',2F10.1,' AND THE DIRECT CONSTANTS  A=',F7.2,"
    "'  C=',F7.2)");
const Layout kTetragonalShort(
    "(' ',A12,' TETRAGONAL WITH THE RECIPROCAL CONSTANTS ',/,2F10.1,' AND THE DIRECT CONSTANTS  A=',"
    "F7.2,'  C=',F7.2)");
const Layout kHexagonal(
    "(' ',A12,' HEXAGONAL WITH THE RECIPROCAL CONSTANTS ',2F10.1,' AND THE DIRECT CONSTANTS  A=',F7.2,"
    "'  C=',F7.2)");
const Layout kHexagonalShort(
    "(' ',A12,' HEXAGONAL WITH THE RECIPROCAL CONSTANTS ',/,2F10.1,' AND THE DIRECT CONSTANTS  A=',"
    "F7.2,'  C=',F7.2)");
const Layout kFreak(
    "(' ',A12,' A FREAK. THERE IS A RATIO IN THE CONSTANTS',' OF THE RECIPROCAL  LATTICE OF  ',I3)");
const Layout kFreakShort(
    "(' ',A12,' A FREAK. THERE IS A RATIO IN THE CONSTANTS',/,' OF THE RECIPROCAL  LATTICE OF  ',I3)");

const Layout kNotRefined("(A38)");
const Layout kStoreFull(
    "(/,/,1X,30('YY'),/,' SUBR. REFSYM.  ARRAY INSTORE WAS FULL',/,' GENERATION OF Q-VALUES WAS "
    "DISCONTINUED.',/,/,' THIS MAKES IT RATHER IMPROBABLE THAT THE HIGH-SYMMETRY ','LATTICE IS CORRECT. "
    "',/,1X,30('YY'),/,/)");
const Layout kNoCandidate(
    "(' THE HIGH-SYMMETRY CANDIDATE HAS A CONSTANT OF ZERO OR BELOW AND IS DROPPED')");
const Layout kRhomboResult(
    "(' THE RHOMBOHEDRAL LATTICE WITH THE (HEXAGONAL) CONSTANTS',/,1X,2F12.3,'  CAN INDEX',I3,' FROM "
    "THE',I3,' LINES ',/,' ZEROSHIFT= ',F7.3,'  VOLUME=',F10.2,/,/)");
const Layout kSymResult(
    "(' THE SYMMETRICAL LATTICE WITH THE  CONSTANTS',/,1X,2F12.3,'  CAN INDEX',I3,' FROM THE',I3,' "
    "LINES ',/,' ZEROSHIFT= ',F7.3,'  VOLUME=',F10.2,/,/)");

const Layout kHisympHead("('1',20X,A80,/,40('---'))");
const Layout kHisympHeadShort("(2X,/,/,/,' ',A70,/,35('--'),/,' INDEXED ON HIGH-SYMMETRY LATTICE')");
const Layout kCubicIndexing(
    "(2X,/,' CUBIC  INDEXING ',/,' THE RECIPROCAL CONSTANT (QX) IS  ',F10.2,/,' THE DIRECT CONSTANT IS "
    "   A=',F10.4)");
// Indexed by kind - 4: tetragonal, rhombohedral, hexagonal.
const Layout kAxialIndexing[3] = {
    Layout("(2X,/,' TETRAGONAL INDEXING ',/,' RECIPROCAL CONSTANTS (QX,QZ) ARE ',2F10.2,/,' THE DIRECT "
           "CONSTANTS ARE  A=',F10.4,'  C=',F10.4)"),
    Layout("(2X,/,' RHOMBOHEDRAL INDEXING ON HEXAGONAL AXES ',/,' RECIPROCAL CONSTANTS (QX,QZ) ARE ',"
           "2F10.2,/,' THE DIRECT CONSTANTS ARE  A=',F10.4,'  C=',F10.4)"),
    Layout("(2X,/,' HEXAGONAL INDEXING  ',/,' RECIPROCAL CONSTANTS (QX,QZ) ARE ',2F10.2,/,' THE DIRECT "
           "CONSTANTS ARE  A=',F10.4,'  C=',F10.4)")};
const Layout kVolumeShift("(' VOLUME = ',F9.1,'   ZEROSHIFT=',F8.4)");
const Layout kTitle70("(/,/,1X,A70)");
const Layout kTitle80("(/,/,1X,A80)");
const Layout kWarning(
    "(/,/,5X,12('WWWW'),/,'     W   WARNING:  THE TRUE CELL CAN BE A           W',/,'     W           "
    "SIMPLE SUB- OR SUPERLATTICE        W',/,'     W             OF THE CELL GIVEN HERE.          W',/,"
    "5X,12('WWWW'))");

const Layout kDirectRow{std::string(listing::kDirectRow)};
const Layout kCellContents{std::string(listing::kCellContents)};
const Layout kCellDensity{std::string(listing::kCellDensity)};

constexpr std::string_view kProbably = " IS PROBABLY";
constexpr std::string_view kMightBe = "   MIGHT BE ";

void lattice_line(Zel12State& st) {
  const auto& c = st.hits.CEL;
  st.units.put(Out::LISTING, kLatticeLine, {c[1], c[2], c[3], c[4], c[5], c[6]});
  st.units.put(Out::SHORT, kLatticeLineShort, {c[1], c[2], c[3], c[4], c[5], c[6]});
}

// Stores a candidate in the row of the current solution and refines it at once. REFSYM reads its
// start values from that row, so they must be in place before the call. The kinds are 3 cubic, 4
// tetragonal, 5 rhombohedral on hexagonal axes and 6 hexagonal.
void record(Zel12State& st, float x, float z, float kind) {
  auto& row = st.lat.HSTAB[st.lat.KSOL];
  row[1] = x;
  row[2] = z;
  row[3] = kind;
  REFSYM(st);
}

// Direct axis from a reciprocal constant: q = 400 gives 100 / 20 = 5. A constant of zero or below
// gives 0 instead of a division by zero.
float edge(float q, float factor = 100.0f) { return q > 0.0f ? factor / std::sqrt(q) : 0.0f; }

int32_t nearest(float x) { return round_clamped(x, -1000000, 1000000); }

// The common-divisor test: all six constants multiples of one base.
void common_divisor(Zel12State& st, std::string_view text) {
  // The base is tried as the smallest constant that is not near zero, divided by 1, 2 and 3. With
  // constants 100, 150, 200 and three zeros, base 100 fails on 150, but base 50 fits all six, and
  // the lattice is reported as cubic with 50.
  const auto& c = st.hits.CEL;
  const LineData& ln = st.lines;
  const float T = ln.QEQUAL;
  float QMIN = ln.QOBS[ln.NLINE], QMAX = 0.0f;
  for (int i = 1; i <= 6; ++i) {
    const float x = std::fabs(c[i]);
    // Constants near zero are multiples of anything and would spoil the minimum.
    if (x < T) continue;
    QMIN = std::min(QMIN, x);
    QMAX = std::max(QMAX, x);
  }
  for (int32_t J = 1; J <= 3; ++J) {
    float base = QMIN / static_cast<float>(J);
    // Larger J only makes the base smaller, so the search can end here.
    if (base < ln.ABCMIN / 2.0f || !(base > 0.0f)) return;
    const int32_t NR = nearest(QMAX / base);
    if (NR < 1) continue;
    // The base is taken again from the largest constant, where the same error is divided by the
    // largest multiple.
    base = QMAX / static_cast<float>(NR);
    int32_t count = 0;
    for (int i = 1; i <= 6; ++i) {
      const float x = std::fabs(c[i]);
      if (std::fabs(x - static_cast<float>(nearest(x / base)) * base) <= T) ++count;
    }
    if (count == 6) {
      lattice_line(st);
      const float a = edge(base);
      st.units.put(Out::LISTING, kCubic, {text, base, a});
      st.units.put(Out::SHORT, kCubicShort, {text, base, a});
      record(st, base, base, 3.0f);
      return;
    }
  }
}

// The orthogonal test at level 1; false when neither base gives two multiples.
bool orthogonal(Zel12State& st) {
  // Takes B and then A as base and counts which of A, B, C are multiples of it; the base itself
  // counts as one. Three multiples mean cubic, two give the ratio that decides between tetragonal
  // and hexagonal, and one alone moves on to the next base.
  const auto& c = st.hits.CEL;
  const float T = 3.0f * st.lines.QEQUAL;
  const float q[3] = {c[1], c[2], c[3]};
  for (float Q0 : {c[2], c[1]}) {
    if (!(Q0 > 0.0f)) continue;
    int32_t n[3];
    bool mult[3];
    int32_t count = 0;
    for (int i = 0; i < 3; ++i) {
      n[i] = nearest(q[i] / Q0);
      mult[i] = std::fabs(q[i] - static_cast<float>(n[i]) * Q0) < T;
      if (mult[i]) ++count;
    }
    // -1 means that nothing but the base fits, 0 that one other constant does, 1 that all three
    // do.
    const int32_t M = count - 2;
    if (M < 0) continue;
    lattice_line(st);
    if (M > 0) {
      const float a = edge(Q0);
      st.units.put(Out::LISTING, kCubic, {kProbably, Q0, a});
      st.units.put(Out::SHORT, kCubicShort, {kProbably, Q0, a});
      record(st, Q0, Q0, 3.0f);
      return true;
    }
    int32_t NR = 0;
    float X = 0, Y = 0;
    auto ratio = [](int32_t a, int32_t b) { return b != 0 ? a / b : 0; };
    // X is one of the two related constants and Y the one left over, which becomes the unique
    // axis.
    if (mult[1] && mult[2]) {
      NR = ratio(n[2], n[1]);
      X = q[1];
      Y = q[0];
    } else if (mult[0] && mult[2]) {
      NR = ratio(n[2], n[0]);
      X = q[0];
      Y = q[1];
    } else {
      NR = ratio(n[0], n[1]);
      X = q[1];
      Y = q[2];
    }
    float a = edge(X);
    const float cc = edge(Y);
    // In a square net Q(1,1) is twice Q(1,0), so a ratio of 2 is still tetragonal.
    if (NR < 3) {
      st.units.put(Out::LISTING, kTetragonal, {kProbably, X, Y, a, cc});
      st.units.put(Out::SHORT, kTetragonalShort, {kProbably, X, Y, a, cc});
      record(st, X, Y, 4.0f);
    } else if (NR == 3) {
      // A hexagonal net described on rectangular axes has constants in the ratio 3. Its axis is
      // 2/sqrt(3) times the rectangular value: X = 100 gives 10 and then 11.55.
      a = 2.0f * a / std::sqrt(3.0f);
      st.units.put(Out::LISTING, kHexagonal, {kProbably, X, Y, a, cc});
      st.units.put(Out::SHORT, kHexagonalShort, {kProbably, X, Y, a, cc});
      record(st, X, Y, 6.0f);
    } else {
      // A larger ratio is reported, but no candidate is stored. The true returned below also keeps
      // SYMCHK from trying the common divisor.
      st.units.put(Out::LISTING, kFreak, {kProbably, NR});
      st.units.put(Out::SHORT, kFreakShort, {kProbably, NR});
    }
    return true;
  }
  return false;
}

}  // namespace

// Looks for higher symmetry in the constants of a solution and passes what it finds to record. The
// tests go from strict to loose: an orthogonal lattice first, then the rhombohedral relations at
// two tolerances, and the common divisor when nothing else fits. The first hit ends the search.
void SYMCHK(Zel12State& st) {
  const auto& c = st.hits.CEL;
  const float QEQ = st.lines.QEQUAL;
  // Kind 0 stands for no candidate, and stays when no test succeeds.
  st.lat.HSTAB[st.lat.KSOL][3] = 0.0f;
  const float A = c[1], B = c[2], C = c[3], E = c[5];
  // The tests below use A, B, C and E alone, so they hold only when constants 4 and 6 are near
  // zero.
  if (c[4] + std::fabs(c[6]) > QEQ) {
    common_divisor(st, kMightBe);
    return;
  }
  for (int32_t level = 1; level <= 2; ++level) {
    // The second level is three times as wide, and its hits are worded as a possibility.
    const float T = (level == 1 ? 3.0f : 9.0f) * QEQ;
    const auto lt = static_cast<float>(level) * T;
    if (level == 1 && E < QEQ) {
      if (!orthogonal(st)) common_divisor(st, kProbably);
      return;
    }
    float X = 0, Z = 0;
    bool found = true;
    // Six ways in which a rhombohedral lattice shows up in A, B, C and E. When the relations hold
    // exactly, each branch gives X = B/3; the sums spread measuring errors over several constants.
    // In this first one B = 300, C = 900, E = 600 gives X = 1800 / 18 = 100, and Z is A less 100.
    if (std::fabs(E - 2 * B) <= T && std::fabs(C - 3 * B) <= T) {
      X = (B + C + E) / 18.0f;
      Z = A - X;
    } else if (std::fabs(E - 2 * B) <= T && std::fabs(A - 3 * B) <= T) {
      X = (A + B + E) / 18.0f;
      Z = C - X;
    } else if (std::fabs(A + B - C) <= T && std::fabs(2 * std::fabs(B - A) - E) <= T) {
      X = (B + C - A) / 6.0f;
      Z = (2 * A - 2 * B + C) / 3.0f;
    } else if (std::fabs(B - 4 * A + C) <= T && std::fabs(E - std::fabs(B - C)) <= T) {
      X = (4 * A + B - C) / 6.0f;
      Z = (C - A) / 3.0f;
    } else if (std::fabs(2 * C - 3 * E) <= T && std::fabs(2 * B - 6 * A + E) <= lt) {
      Z = (C + E) / 15.0f;
      X = (A - Z) / 2.0f + B / 6.0f;
    } else if (std::fabs(2 * A - 3 * E) <= T && std::fabs(2 * B - 6 * C + E) <= lt) {
      Z = (A + E) / 15.0f;
      X = (C - Z) / 2.0f + B / 6.0f;
    } else {
      found = false;
    }
    if (!found) continue;
    // A vanishing or negative Z gives no usable axis, so nothing is stored.
    if (Z < 1.0f) return;
    const std::string_view text = level == 1 ? kProbably : kMightBe;
    lattice_line(st);
    // The hexagonal axis is 200 / sqrt(3X), and 3X equals B in the relations above.
    float a = edge(B, 200.0f);
    const float cc = edge(Z);
    st.units.put(Out::LISTING, kRhombo, {text, X, Z, a, cc});
    st.units.put(Out::SHORT, kRhomboShort, {text, X, Z, a, cc});
    if (c[9] < 6.0f) {
      // Four times X means half the axis, so both change together.
      X *= 4.0f;
      a /= 2.0f;
      st.units.put({Out::LISTING, Out::SHORT}, kProbablyX, {X, a});
    }
    record(st, X, Z, 5.0f);
    return;
  }
  common_divisor(st, kMightBe);
}

namespace {

// A high-symmetry candidate in refinement: its constants, its kind and the index box of its
// reflections.
struct Candidate {
  // QX multiplies the h, k part of Q and QZ the square of l. The flags follow from kind; the index
  // limits are filled in by candidate_ranges.
  float QX = 0.0f, QZ = 0.0f;
  int32_t kind = 0;
  bool cubic = false, rhombo = false, hexa = false;
  float QLIM = 0.0f;
  int32_t NH = 0, LMAX = 0, lstep = 1;
  int32_t NP = 3;  // QX, QZ (not for cubic) and the zero shift
};

// The normal equations of one cycle, parameters in the order QX, QZ, zero shift.
struct CandidateEquations {
  // Starts at zero, so a new object for each cycle keeps sums of earlier windows out.
  float A[4][4] = {};
  float R[4] = {};
};

Candidate candidate_of(const Zel12State& st, const OneBased<float, 6>& row) {
  Candidate cd;
  // The margin of 10 keeps reflections just above the last line in the generation.
  cd.QLIM = st.lines.QHIGH[st.lines.NLINE] + 10.0f;
  cd.QX = row[1];
  cd.QZ = row[2];
  cd.kind = round_clamped(row[3], 0, 9);
  cd.cubic = cd.kind == 3;
  cd.rhombo = cd.kind == 5;
  cd.hexa = cd.kind == 5 || cd.kind == 6;
  cd.NP = cd.cubic ? 2 : 3;
  return cd;
}

// A candidate whose constants are not positive has no reflections: no candidate.
void drop_candidate(Zel12State& st, OneBased<float, 6>& row) {
  st.units.put(Out::LISTING, kNoCandidate, {});
  // With kind 0 HISYMP prints no indexing for this row.
  row[3] = 0.0f;
  row[4] = 0.0f;
}

// Index ranges: h and k up to NH, l up to LMAX (in steps of 3 on rhombohedral axes, LMAX
// then a multiple of 3); false when a constant is not positive or needs a range beyond 200.
bool candidate_ranges(Candidate& cd) {
  // Done before the checks, so that a cubic candidate passes or fails on QX alone, whatever column
  // 2 holds.
  if (cd.cubic) cd.QZ = cd.QX;
  int32_t NL = 0;
  // Adding 0.5 rounds to the nearest index, sometimes one too far: a root of 3.6 gives 4. The
  // surplus is dropped later by the QLIM test.
  if (!(cd.QX > 0.0f && cd.QZ > 0.0f) || !trunc_checked(std::sqrt(cd.QLIM / cd.QX) + 0.5f, 0, 200, cd.NH) ||
      !trunc_checked(std::sqrt(cd.QLIM / cd.QZ) + 0.5f, 0, 200, NL))
    return false;
  if (cd.cubic) NL = cd.NH;
  cd.lstep = cd.rhombo ? 3 : 1;
  // Rounds up to a multiple of 3, so 7 becomes 9 and 6 stays 6; the start value of l in
  // generate_reflections depends on it.
  cd.LMAX = cd.rhombo ? 3 * ((NL + 2) / 3) : NL;
  return true;
}

// The windows of cycle c, from three times the 2-theta tolerance HT down to once, around
// each line corrected for the zero shift; the counts of the cycle before are cleared.
void open_candidate_cycle(Zel12State& st, int32_t c, float HT) {
  LineData& ln = st.lines;
  RefineBlock& rb = st.ref;
  rb.NCALC = 0;
  rb.NLIST = 0;
  for (int32_t l = 1; l <= kMaxLines; ++l) {
    rb.NM[l] = 0;
    st.grid.LINDX[l] = 0;
  }
  // The factor runs 3, 2.5, 2, 1.5, 1 over the five cycles: wide windows catch lines while the
  // constants are rough, narrow ones drop false matches later.
  const float W = (1.0f + static_cast<float>(5 - c) / 2.0f) * HT;
  for (int32_t l = 1; l <= ln.NLINE; ++l) {
    // The shift found so far is taken off first, so each fit yields a further correction, which
    // apply_candidate_fit adds.
    ln.TCOR[l] = ln.TOBS[l] - ln.ZSHIFT;
    ln.THIGH[l] = ln.TCOR[l] + W;
    ln.TLOW[l] = ln.TCOR[l] - W;
  }
}

// One reflection (S = its h, k part, l its index) matched to every line whose window holds
// it; each match counts for the line and enters the normal equations with weight 1.
void match_reflection(Zel12State& st, const Candidate& cd, int32_t S, float lf, float Q,
                      CandidateEquations& eq) {
  LineData& ln = st.lines;
  const float th = TETCAL(st, Q);
  const float s2 = std::sin(2.0f * th);
  for (int32_t li = 1; li <= ln.NLINE; ++li) {
    if (ln.THIGH[li] < th) continue;
    // Relies on the lines being in ascending order.
    if (ln.TLOW[li] > th) break;
    // Counted before the derivative test, so a line matched near sin(2 theta) = 0 is indexed
    // although it adds nothing to the fit.
    ++st.ref.NM[li];
    if (std::fabs(s2) < 1e-6f) continue;
    const float D = st.par.WL2SQ / s2;
    const float r = ln.TCOR[li] - th;
    float g[3];
    if (cd.cubic) {
      // One constant serves all three indices of a cubic lattice, so its derivative has h, k and l
      // together. The zero shift is last in both layouts, where apply_candidate_fit looks for it.
      g[0] = (static_cast<float>(S) + lf * lf) * D;
      g[1] = 1.0f;
    } else {
      g[0] = static_cast<float>(S) * D;
      g[1] = lf * lf * D;
      g[2] = 1.0f;
    }
    for (int32_t i = 0; i < cd.NP; ++i) {
      for (int32_t j = 0; j < cd.NP; ++j) eq.A[i][j] += g[i] * g[j];
      eq.R[i] += g[i] * r;
    }
  }
}

// The reflections the candidate's lattice has, h outer, then k >= h, then l, each kept in
// the calculated-line list and matched; false when the list filled, which ends this cycle's
// generation with the matches found so far.
bool generate_reflections(Zel12State& st, const Candidate& cd, CandidateEquations& eq) {
  RefineBlock& rb = st.ref;
  for (int32_t h = 0; h <= cd.NH; ++h) {
    for (int32_t k = h; k <= cd.NH; ++k) {
      const int32_t S = h * h + k * k + (cd.hexa ? h * k : 0);
      // S grows with k, so larger k cannot come back into range.
      if (static_cast<float>(S) * cd.QX > cd.QLIM) break;
      int32_t lstart = 0;
      if (cd.cubic) {
        // Cubic indices can be permuted without changing Q; h <= k <= l takes each set once.
        lstart = k;
      } else if (cd.rhombo) {
        // -h + k + l a multiple of 3, negative l included.
        const int32_t r = (k - h) % 3;
        // With LMAX = 9 and r = 1, l runs -10, -7, -4, -1, 2, 5, 8, and r + l is a multiple of 3
        // each time. For r = 0 both l and -l are allowed and give the same Q, so starting at 0 is
        // enough.
        lstart = r == 0 ? 0 : -r - cd.LMAX;
      }
      for (int32_t l = lstart; l <= cd.LMAX; l += cd.lstep) {
        const auto lf = static_cast<float>(l);
        const float Q = cd.cubic ? (static_cast<float>(S) + lf * lf) * cd.QX
                                 : static_cast<float>(S) * cd.QX + lf * lf * cd.QZ;
        // Q below 1 removes the origin. This is a continue and not a break because Q first falls
        // when l starts negative.
        if (Q < 1.0f || Q > cd.QLIM) continue;
        if (rb.NCALC >= kCalcMax) return false;
        ++rb.NCALC;
        rb.CALC[rb.NCALC] = {h, k, l, Q, false};
        rb.NLIST = rb.NCALC;
        match_reflection(st, cd, S, lf, Q, eq);
      }
    }
  }
  return true;
}

// Solves the cycle's equations and shifts QX, QZ and the zero shift; NINDX and column 4 of
// the row take the lines indexed in this cycle.  False when the matrix is singular (the
// message, and nothing changes).
bool apply_candidate_fit(Zel12State& st, Candidate& cd, const CandidateEquations& eq, OneBased<float, 6>& row) {
  LineData& ln = st.lines;
  const int32_t NP = cd.NP;
  float Sm[16];
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) Sm[j * 4 + i] = eq.A[i][j];
  int32_t Lw[4], Mw[4];
  float DET = 0.0f;
  // MATINV works on a packed NP by NP matrix, so the 4 by 4 storage is packed before and spread
  // out again after.
  zone::ARRCONV(2, NP, NP, 4, Sm, Sm);
  zone::MATINV(Sm, NP, DET, Lw, Mw);
  zone::ARRCONV(1, NP, NP, 4, Sm, Sm);
  // The negated test also refuses a NaN determinant.
  if (!(std::fabs(DET) >= 1e-30f)) {
    st.units.put(Out::LISTING, kNotRefined, {" NOT REFINED, DETER LESS THAN 1.0E-30 "});
    return false;
  }
  int32_t nindx = 0;
  for (int32_t l = 1; l <= ln.NLINE; ++l)
    if (st.ref.NM[l] > 0) ++nindx;
  st.grid.NINDX = nindx;
  row[4] = static_cast<float>(nindx);
  float x[3] = {};
  for (int32_t i = 0; i < NP; ++i)
    for (int32_t j = 0; j < NP; ++j) x[i] += Sm[j * 4 + i] * eq.R[j];
  ln.ZSHIFT += x[NP - 1];
  // The derivatives were formed for constants in units of 1e4. QZ of a cubic lattice is copied
  // from QX to keep the two equal.
  cd.QX += 1e4f * x[0];
  cd.QZ = cd.cubic ? cd.QX : cd.QZ + 1e4f * x[1];
  return true;
}

// The refined candidate with its volume, to both listings and into its row.
void report_candidate(Zel12State& st, const Candidate& cd, OneBased<float, 6>& row) {
  const LineData& ln = st.lines;
  const float QX = cd.QX, QZ = cd.QZ;
  // Kinds 3 and 4 have square axes: QX = QZ = 400 means a = c = 5, and 1e6 / 8000 = 125. The other
  // kinds have an angle of 120 degrees, which brings in the factor 2 / sqrt(3).
  const float V = cd.kind == 3 || cd.kind == 4 ? 1e6f / std::sqrt(QX * QX * QZ)
                                               : 2e6f / std::sqrt(3.0f * QX * QX * QZ);
  st.units.put({Out::LISTING, Out::SHORT}, cd.rhombo ? kRhomboResult : kSymResult,
           {QX, QZ, st.grid.NINDX, ln.NLINE, ln.ZSHIFT * st.par.ZSFAC, V});
  row[1] = QX;
  row[2] = QZ;
  row[5] = ln.ZSHIFT * st.par.ZSFAC;
  row[6] = V;
}

}  // namespace

// Refines the candidate in row KSOL over five cycles, each of which sets the windows, generates
// and matches the reflections, and solves for the constants and the zero shift. The row is input
// and output: columns 1 to 3 give the constants and the kind, and columns 4 to 6 receive the
// indexed lines, the zero shift and the volume.
void REFSYM(Zel12State& st) {
  LineData& ln = st.lines;
  auto& row = st.lat.HSTAB[st.lat.KSOL];
  const Parameters& p = st.par;
  Candidate cd = candidate_of(st, row);
  // Starts from the zero shift of the solution the candidate came from.
  ln.ZSHIFT = st.trial.TRIAL[st.lat.KSOL][11];
  st.ref.NLIM = ln.NLINE;
  if (!candidate_ranges(cd)) {
    drop_candidate(st, row);
    return;
  }
  const float HT = p.TOLG * p.RAD / 2.0f;
  row[4] = 0.0f;
  bool full = false;
  for (int32_t c = 1; c <= 5; ++c) {
    open_candidate_cycle(st, c, HT);
    CandidateEquations eq;
    // Remembered over the cycles, so the warning is printed once at the end.
    if (!generate_reflections(st, cd, eq)) full = true;
    // A singular cycle changes nothing; the next one tries again with narrower windows.
    if (!apply_candidate_fit(st, cd, eq, row)) continue;
    // A fit can push a constant to zero or below, or to NaN, which would spoil the square roots of
    // the next cycle and of the volume.
    if (!(cd.QX > 0.0f && cd.QZ > 0.0f)) {
      drop_candidate(st, row);
      return;
    }
  }
  if (full) st.units.put(Out::LISTING, kStoreFull, {});
  report_candidate(st, cd, row);
}

void HISYMP(Zel12State& st) {
  const std::string& TITLE = st.card.TITLE;
  st.units.put(Out::LISTING, kHisympHead, {TITLE});
  st.units.put(Out::SHORT, kHisympHeadShort, {std::string_view(TITLE).substr(0, 70)});
  // REFSYM works on row KSOL, and the results are read from row 1 below. REFSYM must also run
  // before OBSCALC, since it fills the calculated lines and windows in the shared state.
  st.lat.KSOL = 1;
  REFSYM(st);
  OBSCALC(st);
  const auto& row = st.lat.HSTAB[1];
  const float QX = row[1], QZ = row[2];
  const int32_t kind = round_clamped(row[3], 0, 9);
  float a = edge(QX);
  const float c = edge(QZ);
  // On hexagonal axes a is 200 / sqrt(3 QX), the same value that orthogonal reaches with its
  // factor 2 / sqrt(3).
  if (kind == 5 || kind == 6) a = edge(3.0f * QX, 200.0f);
  if (kind == 3) st.units.put({Out::LISTING, Out::SHORT}, kCubicIndexing, {QX, a});
  if (kind >= 4 && kind <= 6) st.units.put({Out::LISTING, Out::SHORT}, kAxialIndexing[kind - 4], {QX, QZ, a, c});
  st.units.put({Out::LISTING, Out::SHORT}, kVolumeShift, {row[6], row[5]});
  st.units.put(Out::SHORT, kTitle70, {std::string_view(TITLE).substr(0, 70)});
  st.units.put(Out::LISTING, kTitle80, {TITLE});
  st.units.put({Out::LISTING, Out::SHORT}, kWarning, {});
}

// Replaces the reciprocal constants in CEL by the direct cell, so a caller that still needs them
// must save them first. MODE 0 stops after the conversion; other modes print the cell and, when
// WMOL is given, its density or contents.
void UNTCEL(Zel12State& st, float WMOL, float DOBS, float& VOL, int32_t MODE) {
  auto& c = st.hits.CEL;
  const zone::DirectCell dc = zone::direct_cell(&c[0]);
  for (int i = 1; i <= 6; ++i) c[i] = dc.cell[i];
  VOL = dc.V;
  if (MODE == 0) return;
  c[7] = VOL;
  st.units.put(Out::LISTING, kDirectRow, {c[1], c[2], c[3], c[4], c[5], c[6], VOL});
  if (WMOL < 0.1f || !(VOL > 0.0f)) return;
  const float DX = zone::formula_density(WMOL, VOL);
  if (DOBS >= 0.1f) {
    // Finds the whole number of formula units whose density is nearest to DOBS, among Z0 - 1 to Z0
    // + 2. With DOBS = 1.5 and DX = 0.4, Z0 is 3 and the candidates 2 to 5 miss by 0.7, 0.3, 0.1
    // and 0.5, so Z is 4. On a tie the larger number wins.
    const int32_t Z0 = trunc_clamped(DOBS / DX, -1000000, 1000000);
    int32_t Z = Z0 - 1;
    float best = std::fabs(DOBS - static_cast<float>(Z) * DX);
    for (int32_t n = Z0; n <= Z0 + 2; ++n) {
      const float d = std::fabs(DOBS - static_cast<float>(n) * DX);
      if (d <= best) {
        best = d;
        Z = n;
      }
    }
    st.units.put(Out::LISTING, kCellContents, {Z, static_cast<float>(Z) * DX, DOBS});
  } else {
    st.units.put(Out::LISTING, kCellDensity, {DX});
  }
}

}  // namespace halvorin::zel12
