// The solution output: a silent first walk over the pairs applies the second figure-of-merit
// trap over the first twenty lines; a solution that survives is written in full (indexed-line
// listing with a running merit, rerun deck PEMB.CEL, card deck PEMB.APL, cell, I20 and M20,
// summary lines on the run-log body and the summary file).  M20 is de Wolff's figure of merit
// (P. M. de Wolff (1968), J. Appl. Cryst. 1, 108-113).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "exhaustive/pbmain.h"
#include "exhaustive/pbsearch.h"
#include "exhaustive/subtrees.h"
#include "lib/cell/cellconv.h"
#include "lib/runtime/format.h"
#include "lib/summary/lister.h"
#include "lib/summary/pedigree.h"

namespace halvorin::pemb {

using halvorin::Layout;
using halvorin::OutItem;

namespace {


constexpr std::array<float, 7> kCfac = {0.0f, 2.0f, 2.0f, 2.0f, 2.0f, 4.0f, 1.0f};
constexpr std::string_view kLetters = "ABCIFP";
// Three letters per system in the order of ISYS, read at 3 * (isys - 1): system 5 starts at offset
// 12 and gives Mon.
constexpr std::string_view kSystemCodes = "CubTetHexOrtMonTri";
// Deviation stored for a line without index. Its square overflows a float, so such a row must not
// reach the sums; walk() leaves it out by its zero calculated Q.
constexpr float kNoIndexDifference = 1.0e37f;
// One slot is held back for the end marker that complete_pairs() writes after the last pair.
constexpr int32_t kMaxListedPairs = kMaxPairs - 1;

const Layout kHeader(
    "(/,4X,'  2-TH EXP','   D EXP. ',' 1/D**2 EXP',6X,'  H  K  L',1X,'  2-TH CAL','   D CAL. ',' 1/D**2 CAL',"
    "' D(2-TH)',' (-D(D) ',' D(1/D**2) ',' MAX. DEV.',' REF.',' T-MERIT',/)");

// A quotient whose divisor is zero (a perfect fit) is beyond every field: it prints as
// asterisks in its own field and passes every minimum.
float quotient(float a, float b) { return b != 0.0f && std::isfinite(b) ? a / b : HUGE_VALF; }

// Inserts a pair without index for every line that has none, in line order; the table holds
// at most 999 pairs.
void complete_pairs(PembState& st) {
  Pairs& A = st.pairs;
  const int32_t nline = st.params.NLINE;
  int32_t& npair = st.params.NPAIR;
  if (npair >= kMaxPairs) {
    A.FULL = true;
    npair = kMaxListedPairs;
  }
  struct Pair {
    int32_t line, entry, h, k, l;
    float qc, dq;
  };
  // The pairs are copied out first because insertion moves later ones up, and writing straight
  // into the arrays would overwrite pairs not yet read.
  std::vector<Pair> old;
  for (int32_t p = 1; p <= npair; ++p)
    old.push_back({A.PLINE[p], A.PENT[p], A.PH[p], A.PK[p], A.PL[p], A.PQC[p], A.PDQ[p]});
  std::vector<Pair> all;
  size_t next = 0;
  int32_t inserted = 0;
  for (int32_t i = 1; i <= nline; ++i) {
    bool has = false;
    while (next < old.size() && old[next].line == i) {
      all.push_back(old[next++]);
      has = true;
    }
    if (has) continue;
    // If the pair list had already overflowed, no row is inserted at all, since a line may lack a
    // pair only because the pair was dropped. Existing pairs are still carried over.
    if (A.FULL || npair + inserted + 1 > kMaxListedPairs) {
      A.FULL = true;  // the remaining lines stay out
      continue;
    }
    all.push_back({i, 0, 0, 0, 0, 0.0f, kNoIndexDifference});
    ++inserted;
  }
  while (next < old.size()) all.push_back(old[next++]);
  npair = static_cast<int32_t>(all.size());
  for (int32_t p = 1; p <= npair; ++p) {
    const Pair& q = all[p - 1];
    A.PLINE[p] = q.line;
    A.PENT[p] = q.entry;
    A.PH[p] = q.h;
    A.PK[p] = q.k;
    A.PL[p] = q.l;
    A.PQC[p] = q.qc;
    A.PDQ[p] = q.dq;
  }
  // Zeros after the last pair mark the end of the list.
  A.PLINE[npair + 1] = 0;
  A.PQC[npair + 1] = 0.0f;
  A.PENT[npair + 1] = 0;
}

// Holds the running sums of one walk. EDITIO() uses one object for the silent pass and a fresh one
// for the written pass; finish() reads the sums left by walk(true) and so has to come after it.
class SolutionWriter {
 public:
  SolutionWriter(PembState& st, int32_t lt) : st_(st), P_(st.params), S_(st.search), L_(st.lines), A_(st.pairs), lt_(lt) {}
  // One walk over the pairs; false when the first pass meets the merit trap.
  bool walk(bool write);
  void finish();

 private:
  void put(std::string_view r) { st_.io.units.put(st_.listu.LUOUT, r); }
  void put(const std::vector<std::string>& r) { st_.io.units.put(st_.listu.LUOUT, r); }
  // Gives D when the pair's entry is the one given in advance for this line, otherwise a blank for
  // a sure line and a backslash for an unsure one. IGIV is checked against NGIV before it is used
  // as a subscript.
  char code(int32_t p) const {
    const int32_t i = A_.PLINE[p];
    const int32_t g = L_.IGIV[i];
    if (g > 0 && g <= st_.given.NGIV && A_.PENT[p] == S_.GENT[g]) return 'D';
    return L_.SURE[i] ? ' ' : '\\';
  }
  std::string mark(int32_t p) const {
    // Both entry and line have to match a level of the trial, so the same entry on another line is
    // not marked as basic.
    for (int32_t k = 1; k <= S_.N; ++k)
      if (S_.JN[k] == A_.PENT[p] && S_.LP[k] == A_.PLINE[p]) return "BASE";
    return "    ";
  }
  void decks_before_walk();

  PembState& st_;
  Params& P_;
  Search& S_;
  Lines& L_;
  Pairs& A_;
  int32_t lt_;
  int32_t i20_ = 0;
  int32_t indexed_ = 0;
  float s1_ = 0.0f, s2_ = 0.0f, s2theta_ = 0.0f;
};

// Triclinic and tetragonal names both begin with T, so triclinic is given the digit 3 to keep the
// deck's code unambiguous.
char system_letter(const Params& P) { return P.SYSNAM.rfind("TRI", 0) == 0 ? '3' : P.SYSNAM[0]; }

void SolutionWriter::decks_before_walk() {
  const auto& F = P_.FLAG;
  const std::vector<std::string> title = halvorin::words(st_.deck.TITLE, 20, 3);
  const std::vector<std::string> name = halvorin::words(P_.SYSNAM, 5, 3);
  if (F[kFlagP]) {
    static const Layout kCelHead("(1X,A1,10X,20A3,/,I3,',,,,,,,,,,,,,,,')");
    std::vector<OutItem> items = {system_letter(P_)};
    items.insert(items.end(), title.begin(), title.end());
    items.emplace_back(P_.NINDEX);
    st_.io.units.put(st_.units.LUCEL, kCelHead.write(items));
  }
  if (F[kFlagL]) {
    static const Layout kTitle("('TITLE ',6X,20A3)");
    static const Layout kParam("('PARAM ',3F9.5,3(I3,F5.2),I1,2F5.3)");
    static const Layout kSysext("('SYSEXT',A3,A2,1X,T21,5I1)");
    std::vector<OutItem> t(title.begin(), title.end());
    st_.io.units.put(st_.units.LUAPL, kTitle.write(t));
    const auto& C = P_.CELL;
    std::array<float, 3> lengths = {C[1], C[2], C[3]};
    std::array<float, 3> angles = {C[4], C[5], C[6]};
    // The monoclinic cell is calculated with gamma as its free angle, while the card deck expects
    // beta.
    if (P_.ISYSR == 4) {
      // Monoclinic: the unique angle goes in the beta position, the lengths as a, c, b.
      lengths = {C[1], C[3], C[2]};
      angles = {C[4], C[6], 90.0f};
    }
    std::vector<OutItem> items = {lengths[0], lengths[1], lengths[2]};
    for (float ang : angles) {
      // Whole degrees (truncated) and minutes; angles of a cell lie in 0..180.
      const auto whole = static_cast<int32_t>(std::clamp(ang, -999.0f, 999.0f));
      items.emplace_back(whole);
      items.emplace_back((ang - static_cast<float>(whole)) * 60.0f);
    }
    st_.io.units.put(st_.units.LUAPL, kParam.write(items));
    // One digit per lattice type C, B, A, F, I: 2 for the solution's own, 1 for the others.
    const std::string first3 = P_.SYSNAM.substr(0, 3), next2 = P_.SYSNAM.substr(3, 2);
    std::vector<OutItem> sx = {first3, next2};
    // The digits run in the deck's order, not in that of kLetters: type 5 (F) gives 1 1 1 2 1, and
    // a primitive cell, type 6, gives five ones.
    for (int32_t t2 : {3, 2, 1, 5, 4}) sx.emplace_back(t2 == lt_ ? 2 : 1);
    st_.io.units.put(st_.units.LUAPL, kSysext.write(sx));
  }
  static const Layout kSystem("(/,' SYSTEM   ',5A3,5X,20A3,/)");
  std::vector<OutItem> items(name.begin(), name.end());
  items.insert(items.end(), title.begin(), title.end());
  put(kSystem.write(items));
  static const Layout kLevels("(11I6)");
  std::vector<OutItem> jn, lp;
  for (int32_t k = 1; k <= S_.N; ++k) {
    jn.emplace_back(S_.JN[k]);
    lp.emplace_back(S_.LP[k]);
  }
  put(kLevels.write(jn));
  put(kLevels.write(lp));
}

// Goes over the completed pairs line by line, choosing the closest index of a line and closing the
// line's sums at its last pair. Both passes do the same arithmetic; the silent one only adds the
// trap and leaves early, so the figures it judges are the ones the written pass prints.
bool SolutionWriter::walk(bool write) {
  static const Layout kNotIndexed("(I3,F10.4,F10.5,F10.6,1X,A1,1X,60('*'),' NOT INDEXED ')");
  static const Layout kFull(
      "(I3,F10.4,F10.5,F10.6,1X,A1,1X,A4,3I3,1X,F10.4,F10.5,F10.6,F8.4,F8.3,E11.3,E10.3,I5)");
  static const Layout kSame(
      "(3X,3('    ..... '),1X,A1,1X,A4,3I3,1X,3('    ..... '),2('  ..... '),1X,2(' .....    '),I5)");
  static const Layout kCandidate(
      "(3X,3('    ..... '),1X,A1,1X,A4,3I3,1X,F10.4,F10.5,F10.6,F8.4,F8.3,E11.3,' .....    ',I5)");
  static const Layout kCelLine("(F10.5,F10.5,2X,3I3,3X,F10.5)");
  static const Layout kTmerit("('+',123X,F7.2)");
  static const Layout kLine("('LINE  ',3I5,F9.5,F8.5,F9.5,F9.4)");
  static const Layout kBreak("(/,/)");
  const auto& F = P_.FLAG;
  P_.NINDEX = P_.NLINE - S_.NOTIDX;
  if (write) {
    decks_before_walk();
    if (A_.FULL) put("TOO MANY OUTPUT LINES. LISTING TRUNCATED.");
  }
  s1_ = s2_ = s2theta_ = 0.0f;
  i20_ = 0;
  indexed_ = 0;
  if (write) put(kHeader.write({}));
  int32_t rows = 2;
  int32_t previous_line = 0;
  // No calculated Q is negative, so the first row cannot be mistaken for a repeat of an earlier
  // one.
  float previous_qc = -1.0f;
  float best_dq2 = 0.0f, best_adq = 0.0f, best_t2 = 0.0f;
  std::array<int32_t, 3> best_hkl{};
  const float eight_pi_over_three = 25.132742f / 3.0f;
  for (int32_t p = 1; p <= P_.NPAIR; ++p) {
    const int32_t i = A_.PLINE[p];
    const char c = code(p);
    const std::string mk = mark(p);
    if (rows >= 50) {
      rows = 0;
      if (write) {
        put(kBreak.write({}));
        put(kHeader.write({}));
      }
    }
    // A zero calculated Q marks the rows inserted by complete_pairs(). They are printed as not
    // indexed and skip the sums, the merit and the trap.
    if (A_.PQC[p] == 0.0f) {
      if (write) put(kNotIndexed.write({i, L_.TTH[i], L_.DOBS[i], L_.QOBS[i], c}));
      previous_line = i;
      previous_qc = A_.PQC[p];
      ++rows;
      continue;
    }
    if (write && F[kFlagP]) {
      // The deviation of d from the error of Q (dQ/Q = 2 dd/d), so the deck reads again.
      const float deviation = L_.DOBS[i] * quotient(L_.ER[i], 2.0f * L_.QOBS[i]);
      st_.io.units.put(st_.units.LUCEL, kCelLine.write({L_.DOBS[i], deviation, A_.PH[p], A_.PK[p],
                                                        A_.PL[p], L_.WL[i]}));
    }
    // A calculated Q is positive here: the trial test passes only positive constants.
    const float qc = A_.PQC[p];
    const float dc = qc > 0.0f ? std::sqrt(1.0f / qc) : 0.0f;
    // Percentage difference relative to the mean of both spacings: 5.01 observed against 4.99
    // calculated gives 200 * 0.02 / 10 = 0.4.
    const float ddiff = quotient(200.0f * (L_.DOBS[i] - dc), dc + L_.DOBS[i]);
    const float sin_t = quotient(L_.WL[i] * 0.5f, dc);
    // A spacing below half the wavelength makes the sine exceed 1; holding the cosine at 0 then
    // gives a calculated 2-theta of 180 degrees instead of a NaN.
    const float cos_t = std::sqrt(std::max(1.0f - sin_t * sin_t, 0.0f));
    const float tc = std::atan2(sin_t, cos_t) * 114.59155f;
    const float tdiff = L_.TTH[i] - tc;
    const float dq = A_.PDQ[p];
    // The first pair of a line counts the line and sets the starting values for its best index.
    // This needs the pairs of a line to be adjacent, or the line would be counted twice.
    if (i != previous_line) {
      ++indexed_;
      if (i <= S_.NL20) ++i20_;
      best_adq = std::fabs(dq);
      best_dq2 = dq * dq;
      best_t2 = tdiff * tdiff;
      best_hkl = {A_.PH[p], A_.PK[p], A_.PL[p]};
      if (write)
        put(kFull.write({i, L_.TTH[i], L_.DOBS[i], L_.QOBS[i], c, mk, A_.PH[p], A_.PK[p],
                         A_.PL[p], tc, dc, qc, tdiff, ddiff, dq, L_.ER[i], A_.PENT[p]}));
    } else if (qc == previous_qc) {
      // Another index with exactly the same calculated Q cannot change the best deviation, so only
      // its indices are printed and dots stand for the repeated numbers.
      if (write) put(kSame.write({c, mk, A_.PH[p], A_.PK[p], A_.PL[p], A_.PENT[p]}));
    } else {
      // The closest index replaces all the best values together, so the deviation in 2-theta and
      // the indices on the card deck belong to the same pair as the deviation in Q.
      if (dq * dq < best_dq2) {
        best_adq = std::fabs(dq);
        best_dq2 = dq * dq;
        best_t2 = tdiff * tdiff;
        best_hkl = {A_.PH[p], A_.PK[p], A_.PL[p]};
      }
      if (write)
        put(kCandidate.write({c, mk, A_.PH[p], A_.PK[p], A_.PL[p], tc, dc, qc, tdiff, ddiff, dq,
                              A_.PENT[p]}));
    }
    // The line is complete when the next pair belongs to another line or there is none. Adding to
    // the sums only here makes a line with several possible indices count once.
    if (!(p < P_.NPAIR && A_.PLINE[p + 1] == i)) {
      s2_ += best_dq2;
      s2theta_ += best_t2;
      // This sum stops at NL20 because it feeds M20, while s2_ covers the indexed lines met so far
      // and feeds the running merit.
      if (i <= S_.NL20) s1_ += best_adq;
      const float weight = quotient(L_.DTTH[1], L_.DTTH[i]);
      const float rms = std::sqrt(s2_ / static_cast<float>(indexed_));
      const float tmerit =
          quotient(kCfac[lt_] * L_.DOBS[i], S_.FSYM * eight_pi_over_three * P_.VOL * rms);
      if (!write) {
        // Leaving before the test limits the trap to the first twenty lines; later ones may pull
        // the running merit below FMMIN without losing the solution.
        if (i > 20) return true;
        if (P_.FMMIN > tmerit) {
          if (!F[kFlagG]) {
            static const Layout kTrap(
                "('** FM TRAP NO.2 IN S/R EDITIO **',I4,'-TH LINE: DEWOLF','(M1)=',F7.3,', FWMINI(M1MIN)=',F7.3)");
            put(kTrap.write({i, tmerit, P_.FMMIN}));
          }
          return false;
        }
      } else {
        // The plus sign is the Fortran carriage control for overprinting, so the merit lands at
        // the end of the row just written. It has to follow that row directly.
        put(kTmerit.write({tmerit}));
        if (F[kFlagL])
          st_.io.units.put(st_.units.LUAPL, kLine.write({best_hkl[0], best_hkl[1], best_hkl[2], L_.DOBS[i],
                                                         L_.WL[i], L_.TTH[i], weight}));
      }
    }
    previous_line = i;
    previous_qc = qc;
    ++rows;
  }
  return true;
}

// Needs the sums of a finished written walk. The numbering and the summary entries come before the
// cell and merit figures in the listing.
void SolutionWriter::finish() {
  const auto& F = P_.FLAG;
  if (F[kFlagL]) st_.io.units.put(st_.units.LUAPL, "END   ");
  // Replaces the number expected from NOTIDX by the lines actually met, which is lower when the
  // listing was truncated.
  P_.NINDEX = indexed_;
  const auto n = static_cast<float>(std::max(indexed_, 1));
  static const Layout kDeviations("('STANDARD DEVIATIONS  ',T82,F8.4,8X,E11.3,/,1X)");
  put(kDeviations.write({std::sqrt(s2theta_ / n), std::sqrt(s2_ / n)}));
  const auto& C = P_.CELL;
  SolutionFigures figures;
  figures.i20 = i20_;
  figures.vol = P_.VOL;
  figures.letter = kLetters[lt_ - 1];
  figures.dd = {C[1], C[2], C[3], C[4], C[5], C[6]};
  float v_unused = 0.0f;
  halvorin::CELCLC block;
  halvorin::DQCALC(block, 1, figures.dd, figures.qq, v_unused);
  const int32_t nl20 = std::max(S_.NL20, 1);
  // The constants from DQCALC() are on a scale of 10000 / d**2, so the observed Q is multiplied by
  // 10000 to give a limit on the same scale.
  const int32_t ncalc = CALCCNT(figures.qq, figures.dd, L_.QOBS[nl20] * 10000.0f, lt_);
  // M20 is Q20 / (2 * mean deviation * number of calculated lines), with the mean written as s1_ /
  // i20_. For Q20 = 0.12, 20 lines, 30 calculated and a sum of 0.002 this is 2.4 / 0.12 = 20. A
  // sum of zero gives infinity through quotient().
  figures.m20 = quotient(L_.QOBS[nl20] * static_cast<float>(i20_), static_cast<float>(ncalc) * s1_ * 2.0f);
  S_.NFOUND = true;
  number_solution(st_, figures);
  static const Layout kCell(
      "('A=  ',E12.6,4X,'B= ',E12.6,4X,'C= ',E12.6,3X,'ALPHA= ',E12.6,3X,'BETA = ',E12.6,3X,'GAMMA= ',E12.6,/,/,"
      "'VOLUME OF THE UNIT CELL   ',E12.6,/,'NUMBER OF EXPERIMENTAL LINES INDEXED   ',I4,/,'LATTICE TYPE   ',A1)");
  put(kCell.write({C[1], C[2], C[3], C[4], C[5], C[6], P_.VOL, P_.NINDEX, figures.letter}));
  static const Layout kMerits("('I20 =',I3,' (indexed lines among first 20 observed)',/,'M20 =',F6.1,' (indexed lines only)')");
  put(kMerits.write({i20_, figures.m20}));
  if (F[kFlagV]) {
    static const Layout kUnits("('NUMBER OF ASYMMETRICAL UNITS  ',F10.5)");
    put(kUnits.write({quotient(P_.VOL, P_.MOLVOL)}));
  }
  CPUTIME(st_);
  static const Layout kStars("(/,127('*'),/,1X)");
  put(kStars.write({}));
  if (F[kFlagP]) st_.io.units.put(st_.units.LUCEL, std::string(72, '*'));
}

}  // namespace

// The remainder of a negative odd number is -1 in C++, so the test is against 0 and not against 1;
// CALCCNT() passes negative sums.
float PARITYR(int32_t N) { return static_cast<float>(N % 2 == 0 ? 0 : 1); }

// Zero counts as positive.
int32_t ISIGNF(int32_t N) { return N >= 0 ? 1 : -1; }

// Counts the calculated lines up to QMAX for the M20 divisor: it lists the index triples the
// lattice type allows over about half of reciprocal space, sorts their Q values and takes off the
// coincidences. QQ holds the h, k and l squares first, then the kl, hl and hk terms.
int32_t CALCCNT(const std::array<float, 6>& QQ, const std::array<float, 6>& DD, float QMAX, int32_t LT) {
  const float r = QMAX > 0.0f ? std::sqrt(QMAX) / 100.0f : 0.0f;
  // The index limits come from the cell edges over the smallest d counted; edges of a cell
  // the search accepted are finite, the clamp only keeps a broken cell from looping for ever.
  auto limit = [&](float edge) { return static_cast<int32_t>(std::clamp(edge * r, 0.0f, 200.0f)); };
  // An index cannot exceed its edge divided by the smallest spacing. QMAX = 1200 gives r = 0.3464,
  // so an edge of 10 allows indices up to 3.
  const int32_t hmax = limit(DD[0]), kmax = limit(DD[1]), lmax = limit(DD[2]);
  const bool d = std::fabs(QQ[3]) > 1.0e-7f, e = std::fabs(QQ[4]) > 1.0e-7f, f = std::fabs(QQ[5]) > 1.0e-7f;
  // The number of cross terms shows which sign changes leave Q unaltered. With none, negative h
  // and k repeat positive ones; with only the kl term the sign of h does not matter, and with only
  // one of the others that of k does not. With two or more, both signs are needed.
  const int32_t present = (d ? 1 : 0) + (e ? 1 : 0) + (f ? 1 : 0);
  int32_t hfrom = -hmax, kfrom = -kmax;
  if (present == 0) {
    hfrom = 0;
    kfrom = 0;
  } else if (present == 1) {
    if (d) hfrom = 0;
    else kfrom = 0;
  }
  // Each (h,k) row visits only the l that can reach QMAX: the quadratic in l is solved in
  // double with a margin far beyond the rounding of the float sum below, which alone decides.
  const double qa = QQ[2], qlimit = 1.01 * static_cast<double>(QMAX) + 1.0;
  // Without a positive l-square term or with a value that is not finite, the quadratic cannot be
  // solved, and the full range of l is visited.
  const bool by_row = qa > 0.0 && std::isfinite(qlimit) &&
                      std::all_of(QQ.begin(), QQ.end(), [](float v) { return std::isfinite(v); });
  std::vector<float> q;
  std::vector<int32_t> sums;
  for (int32_t h = hfrom; h <= hmax; ++h)
    for (int32_t k = kfrom; k <= kmax; ++k) {
      int32_t lfrom = 0, lto = lmax;
      if (by_row) {
        const double dh = h, dk = k;
        const double qb = dk * QQ[3] + dh * QQ[4];
        const double qc = dh * dh * QQ[0] + dk * dk * QQ[1] + dh * dk * QQ[5] - qlimit;
        const double disc = qb * qb - 4.0 * qa * qc;
        // No real root means that this row stays above the limit for any l.
        if (disc < 0.0) continue;
        const double root = std::sqrt(disc);
        const double lo = std::floor((-qb - root) / (2.0 * qa)) - 1.0;
        // For h = k = 0, an l term of 100 and QMAX = 1000, the limit is 1011, the root 3.18 and hi
        // becomes 5. The float test below then drops l = 4 and 5, whose Q is 1600 and 2500.
        const double hi = std::ceil((-qb + root) / (2.0 * qa)) + 1.0;
        if (hi < 0.0 || lo > lmax) continue;
        lfrom = lo > 0.0 ? static_cast<int32_t>(lo) : 0;
        lto = hi < lmax ? static_cast<int32_t>(hi) : lmax;
      }
      for (int32_t l = lfrom; l <= lto; ++l) {
        switch (LT) {
          case 1: if (PARITYR(k + l) == 1.0f) continue; break;
          case 2: if (PARITYR(h + l) == 1.0f) continue; break;
          case 3: if (PARITYR(h + k) == 1.0f) continue; break;
          case 4: if (PARITYR(h + k + l) == 1.0f) continue; break;
          case 5:
            if (!(PARITYR(h) == PARITYR(k) && PARITYR(k) == PARITYR(l))) continue;
            break;
          default: break;
        }
        // In the plane l = 0 both hkl and its negative would turn up with the same Q, so only one
        // of the two is kept.
        if (l == 0 && !(k > 0 || (k == 0 && h >= 0))) continue;
        const auto fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
        const float v = fl * fl * QQ[2] + fl * fk * QQ[3] + fl * fh * QQ[4] + fh * fh * QQ[0] + fk * fk * QQ[1] +
                        fh * fk * QQ[5];
        if (v == 0.0f || v > QMAX) continue;
        // The store grows as needed: a large cell counts all its lines.
        q.push_back(v);
        sums.push_back(h * h + k * k + l * l);
      }
    }
  const auto count = static_cast<int32_t>(q.size());
  std::vector<int32_t> ip(q.size());
  halvorin::MATSORTD(std::span<float>(q), std::span<int32_t>(ip), count);
  int32_t duplicates = 0;
  for (int32_t i = 0; i + 1 < count; ++i)
    if (q[i] - q[i + 1] <= 1.0e-4f && sums[ip[i] - 1] == sums[ip[i + 1] - 1]) ++duplicates;
  return count - duplicates;
}

void number_solution(PembState& st, const SolutionFigures& s) {
  // With a log attached, the figures are stored and an event holding their position is added. No
  // number is given and nothing is printed, and the position is read before the push so that it
  // points at this solution.
  if (st.log) {
    SharedEvent e;
    e.kind = SharedEvent::Kind::solution;
    e.n = static_cast<int32_t>(st.log->solutions.size());
    st.log->solutions.push_back(s);
    st.log->events.push_back(e);
    return;
  }
  RunLog& log = st.runlog;
  ++log.NSOL;
  // The system is used for the counter and for the position in kSystemCodes, so it is held to 1 to
  // 6 first.
  const int32_t isys = std::clamp(st.sysno.ISYS, 1, 6);
  ++st.sysno.NSOLSYS[isys];
  const std::string pedigree =
      halvorin::SPEDIG6(kSystemCodes.substr(3 * (isys - 1), 3), st.sysno.NSOLSYS[isys]);
  static const Layout kSolution("('Solution',I5,'  (',A6,')')");
  st.io.units.put(st.listu.LUOUT, kSolution.write({log.NSOL, pedigree}));
  st.search.NFOUND = true;
  std::string title = st.deck.TITLE;
  // The run-log body and the summary file receive the same figures and differ only in the second
  // flag; either is left out when its unit is absent.
  if (halvorin::Unit* body = st.io.units.at(log.LUBODY))
    halvorin::LISTER_C(*body, false, false, s.i20, s.m20, s.vol, 1.0f, s.letter, log.INDXPROG, pedigree,
                       halvorin::CellSpan(s.qq), halvorin::CellSpan(s.dd), title);
  if (halvorin::Unit* sum = st.io.units.at(log.LUSUM))
    halvorin::LISTER_C(*sum, false, true, s.i20, s.m20, s.vol, 1.0f, s.letter, log.INDXPROG, pedigree,
                       halvorin::CellSpan(s.qq), halvorin::CellSpan(s.dd), title);
}

void EDITIO(PembState& st, int32_t& LT) {
  // LT selects from kCfac and kLetters, so a value outside 1 to 6 is turned away before anything
  // is touched.
  if (LT < 1 || LT > 6) return;
  complete_pairs(st);
  SolutionWriter silent(st, LT);
  // The silent pass comes first so that a solution with too low a merit leaves neither a part of a
  // listing nor cards in the decks. The value -999 tells the trial test about the rejection; the
  // rearranged pair list stays as it is.
  if (!silent.walk(false)) {
    LT = -999;
    return;
  }
  SolutionWriter writer(st, LT);
  writer.walk(true);
  writer.finish();
}

}  // namespace halvorin::pemb
