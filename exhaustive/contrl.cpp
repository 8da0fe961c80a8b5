// The trial-cell test: for every lattice type that the basic lines' indices allow, the
// observed lines are indexed in order with the trial constants, the constants are refined by
// weighted least squares as lines are added, the figure of merit is watched while it grows,
// and the refined cell goes to the solution output or is rejected.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "exhaustive/pbmain.h"
#include "exhaustive/pbsearch.h"
#include "exhaustive/subtrees.h"
#include "lib/cell/kernel.h"
#include "lib/runtime/format.h"
#include "lib/runtime/numeric.h"

namespace halvorin::pemb {

using halvorin::Layout;
using halvorin::OutItem;

namespace {


// Read by lattice type 1 to 6 in the order of kLetters, so slot 0 is padding. The factor is the
// number of lattice points per cell: 2 for A, B, C and I, 4 for F, 1 for P. The order here, in
// kLetters (read at lt - 1) and in the lattice-type mask bits has to stay the same.
constexpr std::array<float, 7> kCfac = {0.0f, 2.0f, 2.0f, 2.0f, 2.0f, 4.0f, 1.0f};
constexpr std::string_view kLetters = "ABCIFP";
constexpr float kEightPiOverThree = 8.3775806f;
constexpr int32_t kNoLine = 999999;  // printed as asterisks: the trial failed after the walk

// Recovers an index from its stored square. Rounding to nearest keeps a root that comes out just
// under 3 from turning into 2, and zero or negative input gives 0 rather than a NaN.
int32_t isqrt(int32_t v) { return v > 0 ? static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(v)))) : 0; }

// INT of a quotient of data values, held to the index-sum range.
int32_t int_of(float v) { return halvorin::trunc_clamped(static_cast<double>(v), -1, kMaxIndexSum + 1); }

// One object serves one trial. run() makes the checks that hold for the whole trial, then calls
// lattice_type() for the types left in the mask; that resets the pair list, the counters and the
// normal equations but works on the constants in S_ and the scratch arrays in W_ directly. Pairs
// are collected while the constants still move, which is why clean_pairs() judges them again after
// the last refinement.
class TrialTest {
 public:
  explicit TrialTest(PembState& st) : st_(st), P_(st.params), S_(st.search), L_(st.lines), W_(st.work), A_(st.pairs) {}
  int32_t run();

 private:
  bool reference_unit();
  bool volume_window() const;
  int32_t lattice_type(int32_t lt);

  // The terms are summed in table order, as the refinement's normal equations are; NP is
  // the number of constants, fixed for the whole window.  The calculated Q and its error
  // are formed four entries at a time, each entry with the same operations in the same order.
  template <int32_t NP>
  void window(int32_t from, int32_t to, int32_t bit, float q, float e, int32_t& ncand, int32_t& best) {
    std::array<float, 6> c{}, dc{};
    for (int32_t j = 0; j < NP; ++j) {
      c[j] = S_.QCON[j + 1];
      dc[j] = S_.DQCON[j + 1];
    }
    const uint32_t ustamp = W_.ustamp;
    if (to >= from) S_.counts.window_values += to - from + 1;
    // Starting from the largest float lets the first accepted entry become the best; the strict
    // comparison below then keeps the earlier entry when two are equally close.
    float closest = std::numeric_limits<float>::max();
    auto take = [&](int32_t m, float qc, float ec) {
      const float d = std::fabs(qc - q);
      // Written as a negated comparison so that a NaN is refused too. The tolerance is the line's
      // error plus the entry's own error: with q = 0.0500, e = 0.0002 and ec = 0.0001, a
      // calculated 0.0502 is taken and 0.0504 is not. An entry claimed under the current stamp is
      // skipped.
      if (!(d <= e + ec) || !(W_.ELIG[m] & bit) || W_.ustamp_of[m] == ustamp) return;
      W_.CANDIDATES[ncand++] = m;
      if (d < closest) {
        closest = d;
        best = m;
      }
    };
    int32_t m = from;
    for (; m + 3 <= to; m += 4) {
      std::array<float, 4> qc{}, ec{};
      for (int32_t j = 0; j < NP; ++j) {
        const float* t = &W_.TS[j][m];
        const float* at = &W_.ATS[j][m];
        for (size_t l = 0; l < 4; ++l) {
          qc[l] += t[l] * c[j];
          ec[l] += at[l] * dc[j];
        }
      }
      bool any = false;
      // Cheap test for the whole block: when none of the four is within tolerance, neither the
      // eligibility mask nor the stamps are read. It decides nothing by itself, since take()
      // repeats the comparison.
      for (size_t l = 0; l < 4; ++l) any |= std::fabs(qc[l] - q) <= e + ec[l];
      if (!any) continue;
      for (size_t l = 0; l < 4; ++l) take(m + static_cast<int32_t>(l), qc[l], ec[l]);
    }
    // The last one to three entries, which do not fill a block, go through one at a time.
    for (; m <= to; ++m) {
      float qc = 0.0f, ec = 0.0f;
      for (int32_t j = 0; j < NP; ++j) {
        qc += W_.TS[j][m] * c[j];
        ec += W_.ATS[j][m] * dc[j];
      }
      take(m, qc, ec);
    }
  }
  void float_rows();
  // An entry is claimed when it carries the current stamp. Raising ustamp at the start of a
  // lattice type therefore releases the whole table without clearing the array.
  bool used(int32_t m) const { return W_.ustamp_of[m] == W_.ustamp; }
  void mark_used(int32_t m) { W_.ustamp_of[m] = W_.ustamp; }
  // Pairs are numbered from 1 and stop at kMaxPairs - 1. Past that the pair is dropped and FULL is
  // set, which the solution output later reports as a truncated listing.
  void add_pair(int32_t i, int32_t m) {
    if (npair_ >= kMaxPairs - 1) {
      A_.FULL = true;
      return;
    }
    ++npair_;
    A_.PLINE[npair_] = i;
    A_.PENT[npair_] = m;
  }
  bool refine();
  void clean_pairs();
  void basic_list(std::vector<OutItem>& items, std::vector<std::string>& keep) const;
  void unsuccessful(int32_t lt, int32_t line, int32_t entry);
  void trap(int32_t lt, int32_t walked, int32_t entry, bool on_last);

  PembState& st_;
  Params& P_;
  Search& S_;
  Lines& L_;
  TrialWork& W_;
  Pairs& A_;
  float c_ = 0.0f, cmax_ = 0.0f;
  int32_t npair_ = 0, nidx_ = 0, notidx_ = 0;
  int32_t last_basic_ = 0;
  halvorin::OneBased<int32_t, kMaxLine + 1> basic_level_{};
  // Normal equations and the rows of the lines in them.
  halvorin::OneBased<halvorin::OneBased<float, 6>, 6> a_{};
  halvorin::OneBased<float, 6> b_{};
  std::array<halvorin::OneBased<float, 7>, kMaxLine + 2>& rows_ = W_.ROWS;  // terms 1..6 and w*ER in slot 7
  int32_t nrows_ = 0;
  std::array<int32_t, kMaxTable + 2>& candidates_ = W_.CANDIDATES;
  halvorin::OneBased<bool, kMaxPairs + 1>& present_ = W_.PRESENT;
};

void TrialTest::float_rows() {
  // The float copy is rebuilt only when the table's build number has changed, so any code that
  // alters ITAB, ICEN or IDUP has to change TABLE_BUILD or the windows will work on old rows.
  if (W_.rows_build == S_.TABLE_BUILD) return;
  for (int32_t m = 1; m <= S_.NTAB; ++m) {
    for (size_t j = 0; j < 6; ++j) {
      W_.TS[j][m] = static_cast<float>(S_.ITAB[m][j + 1]);
      // Absolute terms are kept beside the signed ones because errors of the constants add up
      // whatever the sign of a term; the signed products could cancel and make the window too
      // narrow.
      W_.ATS[j][m] = std::fabs(W_.TS[j][m]);
    }
    // A zero mask makes an entry with IDUP 2 fail the eligibility test for every lattice type, so
    // the window needs no separate check for it.
    W_.ELIG[m] = S_.IDUP[m] == 2 ? 0 : S_.ICEN[m];
  }
  W_.rows_build = S_.TABLE_BUILD;
}

// Sets c_ and cmax_, the low and high Q per unit of index sum, by which lattice_type() turns a Q
// into a range of table rows. Systems 4 and 6 read them from fixed positions, which relies on the
// first constant being the largest and the third the smallest of the first three.
bool TrialTest::reference_unit() {
  const auto& c = S_.QCON;
  switch (st_.sysno.ISYS) {
    case 1: cmax_ = c[1]; c_ = c[1]; break;
    case 2:
    case 3: cmax_ = std::max(c[1], c[2]); c_ = std::min(c[1], c[2]); break;
    case 4: cmax_ = c[1]; c_ = c[3]; break;
    case 5: cmax_ = std::max(c[1] + c[4], c[3]); c_ = std::min(c[2] - c[4], c[3]); break;
    default: {
      const float m = std::max({c[4], c[5], c[6]});
      cmax_ = c[1] + m;
      c_ = c[3] - m;
    }
  }
  // Cross terms can push the low value to zero or below; the floor keeps the later divisions
  // finite and positive.
  c_ = std::max(c_, 1.0e-15f);
  cmax_ = std::max(cmax_, 1.0e-15f);
  // If even the largest step per unit needs an index sum above kMaxIndexSum to reach QEND, the
  // table cannot cover the pattern and the trial is refused.
  return !(L_.QEND / cmax_ > static_cast<float>(kMaxIndexSum));
}

bool TrialTest::volume_window() const {
  if (!P_.FLAG[kFlagV]) return true;
  const VolWin& V = st_.volwin;
  // The scan expects the windows in falling order of 1/V**2. With windows 0.8 to 1.0 and 0.3 to
  // 0.5, a value of 0.9 passes at the first, while 0.6 is below the first and above the second, so
  // it lies in the gap and is refused.
  for (int32_t zz = 1; zz <= V.NZ; ++zz) {
    if (S_.V0SQ > V.QV2[zz]) return false;
    if (S_.V0SQ >= V.QV1[zz]) return true;
  }
  return true;
}

// The inverse of the normal matrix, column by column: one elimination carries every unit
// column along, each with the operations a solve of that column alone would apply.
bool invert(const halvorin::OneBased<halvorin::OneBased<float, 6>, 6>& a, int32_t n, std::array<float, 36>& inv) {
  const auto N = static_cast<size_t>(n);  // 1..6
  std::array<float, 36> m{};
  std::array<float, 36> e{};  // e[r * N + col]
  for (size_t r = 0; r < N; ++r) {
    for (size_t c = 0; c < N; ++c) m[r * N + c] = a[r + 1][c + 1];
    e[r * N + r] = 1.0f;
  }
  auto at = [&](size_t r, size_t c) -> float& { return m[r * N + c]; };
  for (size_t c = 0; c < N; ++c) {
    size_t piv = c;
    for (size_t r = c + 1; r < N; ++r)
      if (std::fabs(at(r, c)) > std::fabs(at(piv, c))) piv = r;
    // The negated test stops on a NaN pivot as well as on zero, which means a singular matrix, for
    // example when the lines so far do not determine every constant.
    if (!(std::fabs(at(piv, c)) > 0.0f)) return false;
    if (piv != c)
      for (size_t k = 0; k < N; ++k) {
        std::swap(at(piv, k), at(c, k));
        std::swap(e[piv * N + k], e[c * N + k]);
      }
    for (size_t r = c + 1; r < N; ++r) {
      const float f = at(r, c) / at(c, c);
      for (size_t k = c; k < N; ++k) at(r, k) -= f * at(c, k);
      for (size_t col = 0; col < N; ++col) e[r * N + col] -= f * e[c * N + col];
    }
  }
  // Back substitution overwrites e in place. Going from the last row up, the rows below c already
  // hold their solved values when row c needs them.
  for (size_t col = 0; col < N; ++col)
    for (size_t c = N; c-- > 0;) {
      float sum = e[c * N + col];
      for (size_t k = c + 1; k < N; ++k) sum -= at(c, k) * e[k * N + col];
      e[c * N + col] = sum / at(c, c);
      if (!std::isfinite(e[c * N + col])) return false;
    }
  for (size_t r = 0; r < N; ++r)
    for (size_t col = 0; col < N; ++col) inv[r * N + col] = e[r * N + col];
  return true;
}

bool TrialTest::refine() {
  // Solves the normal equations for new constants and their errors. Results are built in local
  // arrays and copied to S_ only after every check has passed, so a false return leaves the
  // previous constants whole.
  const int32_t n = P_.NPAR;
  std::array<float, 36> inv{};
  if (n < 1 || n > 6 || !invert(a_, n, inv)) return false;
  halvorin::OneBased<float, 6> q{}, dq{};
  for (int32_t r = 0; r < n; ++r) {
    float s = 0.0f;
    for (int32_t c = 0; c < n; ++c) s += inv[r * n + c] * b_[c + 1];
    q[r + 1] = s;
  }
  for (int32_t i = 0; i < nrows_; ++i) {
    const auto& row = rows_[i];
    for (int32_t r = 0; r < n; ++r) {
      float s = 0.0f;
      for (int32_t c = 0; c < n; ++c) s += inv[r * n + c] * row[c + 1];
      // Error propagation: s * row[7] is the shift one line's error causes in this constant, and
      // the shifts add as squares. For one constant and one sure line with term 4 and error
      // 0.0002, the inverse is 1 / (16 * 5000), s is 0.00005 and so is the resulting error, which
      // is 0.0002 / 4.
      dq[r + 1] += (s * row[7]) * (s * row[7]);
    }
  }
  for (int32_t j = 1; j <= n; ++j) {
    if (!std::isfinite(q[j]) || !std::isfinite(dq[j])) return false;
  }
  ++S_.counts.refinements;
  for (int32_t j = 1; j <= n; ++j) {
    S_.QCON[j] = q[j];
    S_.DQCON[j] = std::sqrt(dq[j]);
  }
  return true;
}

// Pair clean-up with the refined constants: a pair that no longer fits its line, or that
// loses its entry to another line, is marked absent.
void TrialTest::clean_pairs() {
  auto& present = present_;
  for (int32_t p = 0; p <= npair_; ++p) present[p] = true;
  for (int32_t p = 1; p <= npair_; ++p) {
    const int32_t m = A_.PENT[p];
    const int32_t i = A_.PLINE[p];
    float qc = 0.0f;
    for (int32_t j = 1; j <= P_.NPAR; ++j) qc += static_cast<float>(S_.ITAB[m][j]) * S_.QCON[j];
    A_.PQC[p] = qc;
    A_.PDQ[p] = qc - L_.QOBS[i];
    const float d = std::fabs(A_.PDQ[p]);
    // A claimed entry is exempt from the tolerance test, so basic lines and the best entries of
    // sure lines survive here even if refinement has moved them away from their line.
    if (!used(m) && d > L_.ER[i]) {
      present[p] = false;
      continue;
    }
    for (int32_t o = 1; o < p && present[p]; ++o) {
      if (!present[o] || A_.PENT[o] != m) continue;
      const int32_t io = A_.PLINE[o];
      // The window skips an entry once it is claimed, so among pairs that share a claimed entry
      // the later one belongs to the claiming line and the earlier one gives way.
      if (used(m)) {
        present[o] = false;
      } else if (L_.SURE[i] != L_.SURE[io]) {
        // With no claim on the entry, a sure line beats an unsure one whatever the deviations.
        if (L_.SURE[i]) present[o] = false;
        else present[p] = false;
      } else if (std::fabs(A_.PDQ[o]) >= d) {
        // Between lines of equal standing the smaller deviation wins, and a tie goes to the later
        // pair.
        present[o] = false;
      } else {
        present[p] = false;
      }
    }
  }
}

// Returns 4 when the index range or the volume rules the trial out, and 3 when no lattice type
// gave a result; otherwise it returns the last nonzero result of lattice_type(), so a 1 followed
// by a 2 comes back as 2.
int32_t TrialTest::run() {
  if (!reference_unit()) return 4;
  if (!volume_window()) return 4;
  int32_t ires = 3;
  if (P_.NLINE <= P_.NPAR) return ires;
  int32_t mask = 63;
  basic_level_.fill(0);
  last_basic_ = 0;
  for (int32_t k = 1; k <= S_.N; ++k) {
    // Only types that every basic entry allows stay in the mask. Masks 63 and 41 leave 41, bits 1,
    // 8 and 32, so types 1 (A), 4 (I) and 6 (P) are tried.
    mask &= S_.ICEN[S_.JN[k]];
    const int32_t lp = S_.LP[k];
    if (lp >= 1 && lp <= P_.NLINE) basic_level_[lp] = k;
    last_basic_ = std::max(last_basic_, lp);
  }
  float_rows();
  // lattice_type() refines the constants and replaces V0SQ in place. Without these copies the
  // second type would start from the first one's refined cell instead of the trial constants.
  const auto saved_q = S_.QCON;
  const auto saved_dq = S_.DQCON;
  const float saved_v = S_.V0SQ;
  for (int32_t lt = 1; lt <= 6; ++lt) {
    if (!(mask & (1 << (lt - 1)))) continue;
    S_.QCON = saved_q;
    S_.DQCON = saved_dq;
    S_.V0SQ = saved_v;
    const int32_t r = lattice_type(lt);
    if (r != 0) ires = r;
  }
  return ires;
}

// One lattice type: 0 when nothing changes the outcome (unsuccessful), 1 accepted, 2 merit.
int32_t TrialTest::lattice_type(int32_t lt) {
  const int32_t bit = 1 << (lt - 1);
  ++W_.ustamp;
  npair_ = 0;
  A_.FULL = false;
  nidx_ = 0;
  notidx_ = 0;
  S_.N20L = 0;
  W_.FM = 0.0f;
  for (auto& r : a_) r.fill(0.0f);
  b_.fill(0.0f);
  nrows_ = 0;
  const int32_t nline = P_.NLINE;
  // The largest index sum the last line can need, with twice its error as margin. The table row it
  // leads to caps the window of the other lines too.
  const int32_t kmax_all =
      std::clamp(int_of((L_.QOBS[nline] + 2.0f * L_.ER[nline]) / c_ + 1.0f), 1, kMaxIndexSum);
  const int32_t usable = std::min(S_.IFIRST[kmax_all], S_.NTAB);
  const auto& F = P_.FLAG;

  for (int32_t i = 1; i <= nline; ++i) {
    const float q = L_.QOBS[i];
    const float e = L_.ER[i];
    int32_t best = 0;
    if (basic_level_[i] > 0) {
      best = S_.JN[basic_level_[i]];
      // A basic line keeps the entry the trial was built from. No window is searched, and the
      // claim stops later lines from taking that entry.
      mark_used(best);
      add_pair(i, best);
    } else {
      // The high unit gives the lower end and the low unit the upper end. For q = 0.050, e =
      // 0.0005, cmax_ = 0.010 and c_ = 0.004, the range is INT(3.9) = 3 to INT(13.75) = 13. The
      // extra unit on either side allows for the estimate being rough.
      const int32_t kmin = std::clamp(int_of((q - 2.0f * e) / cmax_ - 1.0f), 1, kMaxIndexSum);
      const int32_t kmax = std::clamp(int_of((q + 2.0f * e) / c_ + 1.0f), 1, kMaxIndexSum);
      const int32_t from = std::max(S_.IFIRST[kmin], 1);
      const int32_t to = std::min(S_.IFIRST[kmax], usable);
      int32_t ncand = 0;
      switch (P_.NPAR) {
        case 1: window<1>(from, to, bit, q, e, ncand, best); break;
        case 2: window<2>(from, to, bit, q, e, ncand, best); break;
        case 3: window<3>(from, to, bit, q, e, ncand, best); break;
        case 4: window<4>(from, to, bit, q, e, ncand, best); break;
        case 5: window<5>(from, to, bit, q, e, ncand, best); break;
        default: window<6>(from, to, bit, q, e, ncand, best); break;
      }
      if (ncand > 0) {
        // Unless kFlagS is set, a line that is not basic but lies before the last basic line has
        // to stay without a candidate; finding one ends this lattice type.
        if (!F[kFlagS] && i < last_basic_) {
          unsuccessful(lt, i, best);
          return 0;
        }
        // The best entry goes in first and the other candidates follow, so the pairs of one line
        // stay adjacent. The compaction below and the listing both count lines by that adjacency.
        add_pair(i, best);
        for (int32_t c = 0; c < ncand; ++c)
          if (candidates_[c] != best) add_pair(i, candidates_[c]);
        if (L_.SURE[i]) mark_used(best);
      } else {
        ++notidx_;
        // A sure line must be indexed, so missing one ends the type at once. An unsure line may be
        // missed up to NEXTR times, as long as qtab_rejects() does not object to the count at this
        // volume.
        if (L_.SURE[i] || notidx_ > P_.NEXTR || qtab_rejects(st_, notidx_, S_.V0SQ)) {
          unsuccessful(lt, i, to);
          return 0;
        }
        continue;
      }
    }
    ++nidx_;
    if (nidx_ <= S_.NL20) {
      // With e = 0.0002 a sure line has weight 5000 and an unsure one 312.5. Slot 7, w * e, is
      // then 1 or 0.0625 and serves refine() in the error sum.
      float w = 1.0f / e;
      if (!L_.SURE[i]) w /= 16.0f;
      halvorin::OneBased<float, 7> row{};
      for (int32_t j = 1; j <= P_.NPAR; ++j) row[j] = static_cast<float>(S_.ITAB[best][j]);
      row[7] = w * e;
      for (int32_t r = 1; r <= P_.NPAR; ++r) {
        for (int32_t c = 1; c <= P_.NPAR; ++c) a_[r][c] += row[r] * w * row[c];
        b_[r] += q * row[r] * w;
      }
      rows_[nrows_++] = row;
      S_.N20L = i;
      // Refinement waits until there are more lines than constants and the last basic line is
      // passed. It runs after each further line up to NL20, so the next window already uses the
      // improved constants; when it fails, the walk goes on with the old ones.
      if (nidx_ > P_.NPAR && i > last_basic_) refine();
    }
  }

  clean_pairs();
  auto& present = present_;
  // Compaction, with the figure of merit as it grows.
  int32_t kept = 0, lines = 0, previous_line = 0;
  float sum = 0.0f;
  const auto nl20 = static_cast<float>(S_.NL20);
  // Compaction works in place because kept cannot overtake p, so no unread pair is overwritten.
  for (int32_t p = 1; p <= npair_; ++p) {
    if (!present[p]) continue;
    ++kept;
    A_.PLINE[kept] = A_.PLINE[p];
    A_.PENT[kept] = A_.PENT[p];
    A_.PQC[kept] = A_.PQC[p];
    A_.PDQ[kept] = A_.PDQ[p];
    const int32_t i = A_.PLINE[kept];
    if (i != previous_line) ++lines;
    previous_line = i;
    if (i <= S_.N20L && used(A_.PENT[kept])) {
      sum += A_.PDQ[kept] * A_.PDQ[kept];
      if (sum >= 1.0e-20f && (i == S_.N20L || i >= 10)) {
        const float den = L_.QOBS[S_.N20L] * (S_.FSYM * kEightPiOverThree) * (S_.FSYM * kEightPiOverThree) * sum;
        W_.FM = std::sqrt(kCfac[lt] * nl20 * nl20 * S_.V0SQ / den);
        if (P_.FMMIN > W_.FM) {
          npair_ = kept;
          trap(lt, lines, A_.PENT[kept], i == S_.N20L);
          return 2;
        }
      }
    }
  }
  npair_ = kept;
  P_.NPAIR = npair_;
  nidx_ = lines;
  W_.SUMSQ = sum;
  notidx_ = nline - nidx_;
  // The clean-up can strip a line of its last pair, so the limit on missed lines is checked again
  // with the final count.
  if (notidx_ > P_.NEXTR || nidx_ <= P_.NPAR) {
    unsuccessful(lt, kNoLine, A_.PENT[std::max(npair_, 1)]);
    return 0;
  }
  // A refinement can leave constants that describe no cell (1/V**2 not positive, an edge of
  // zero length); listed, numbered and summarised, such a trial would be a solution of volume 0.
  S_.V0SQ = volume_term(st_, S_.QCON);
  RECDIR(st_);
  if (!cell_sound(P_)) {
    unsuccessful(lt, kNoLine, A_.PENT[std::max(npair_, 1)]);
    return 0;
  }
  // EDITIO() works out the number of indexed lines from this count, so it has to be stored before
  // the call.
  S_.NOTIDX = notidx_;
  if (!F[kFlagG]) {
    static const Layout kNext(
        "('FOR NEXT SOLN: M=',I3,'  N20R=',I3,'  WW(M2)=',F7.3,'  FWMINI(M2MIN)=',F7.3,'  NBAD(X20)=',I2,"
        "'  SIGSIG(DQSUM)=',E13.6,'  (S/R CONTROL)')");
    st_.io.units.put(st_.listu.LUOUT, kNext.write({kNoLine, S_.N20L, W_.FM, P_.FMMIN, notidx_, sum}));
  }
  // The indices have to be in place before EDITIO(), which copies them when it rearranges the
  // pairs.
  for (int32_t p = 1; p <= npair_; ++p) TRIALPAR(st_, p, A_.PENT[p]);
  // The volume is recorded before the output's own merit trap, so it stays recorded even if
  // EDITIO() turns the solution down.
  if (F[kFlagX]) insert_volume(st_, notidx_, S_.V0SQ);
  P_.NINDEX = nline - notidx_;
  int32_t type = lt;
  EDITIO(st_, type);
  raise_best(st_, P_.NINDEX);
  // EDITIO() changes type to -999 when its trap rejects the solution, and that is reported as a
  // merit failure.
  return type == -999 ? 2 : 1;
}

// The basic lines as the rejection records list them: indices and line number, separated
// by "; ", the record ending after the last line number.
void TrialTest::basic_list(std::vector<OutItem>& items, std::vector<std::string>& keep) const {
  (void)keep;
  for (int32_t k = 1; k <= S_.N; ++k) {
    const auto hkl = entry_indices(st_, S_.JN[k]);
    items.emplace_back(hkl[0]);
    items.emplace_back(hkl[1]);
    items.emplace_back(hkl[2]);
    items.emplace_back(S_.LP[k]);
    if (k < S_.N) items.emplace_back("; ");
  }
}

void TrialTest::unsuccessful(int32_t lt, int32_t line, int32_t entry) {
  const auto& F = P_.FLAG;
  // A failure is printed only if it got far enough: with three basic lines, from five indexed
  // lines on, unless kFlagZ asks for shorter ones. It must also pass beats_best().
  if (!(nidx_ > S_.N + 1 || F[kFlagZ])) return;
  if (!beats_best(st_, nidx_)) return;
  st_.io.units.put(st_.listu.LUOUT, std::string(10, ' '));
  if (!F[kFlagF]) {
    static const Layout kRejected(
        "(I3,' INDEXED,',I3,'-TH REJECTED (',I4,1X,A1,')',A2,'BASIC LIST   ',1X,4('(',3I3,')-LINE',I2,A2),/,"
        "(53X,4('(',3I3,')-LINE',I2,A2)))");
    std::vector<OutItem> items = {nidx_, line, entry, kLetters[lt - 1], "; "};
    std::vector<std::string> keep;
    basic_list(items, keep);
    st_.io.units.put(st_.listu.LUOUT, kRejected.write(items));
  }
  end_best(st_);
}

void TrialTest::trap(int32_t lt, int32_t walked, int32_t entry, bool on_last) {
  // kFlagG silences the whole record, and RECDIR() is skipped with it, so P_.CELL is then not the
  // cell of the rejected trial.
  if (P_.FLAG[kFlagG]) return;
  if (!on_last) st_.io.units.put(st_.listu.LUOUT, "** ADVANCE FM TRAP **");
  static const Layout kBad(
      "(I3,' INDEXED, *MERIT TOO BAD*(',I4,1X,A1,')',A2,'BASIC LINES',3X,4('(',3I3,')-LINE',I2,A2),/,"
      "(53X,4('(',3I3,')-LINE',I2,A2)))");
  std::vector<OutItem> items = {walked, entry, kLetters[lt - 1], "; "};
  std::vector<std::string> keep;
  basic_list(items, keep);
  st_.io.units.put(st_.listu.LUOUT, kBad.write(items));
  RECDIR(st_);
  static const Layout kRejectedCell(
      "('LATTICE REJECTED, MERIT=',E10.3,'(MINIMUM ',E10.3,')GR ',A1,' A=',F7.4,' B=',F7.4,' C=',F7.4,"
      "' ALPHA=',F7.3,' BETA=',F7.3,' GAMMA=',F7.3)");
  const auto& C = P_.CELL;
  st_.io.units.put(st_.listu.LUOUT, kRejectedCell.write({W_.FM, P_.FMMIN, kLetters[lt - 1], C[1], C[2], C[3], C[4],
                                                         C[5], C[6]}));
}

}  // namespace

void CONTRL(PembState& st, int32_t& IRES) {
  int32_t start = 0;
  CPUZERO(st, start);
  ++st.search.counts.trials;
  TrialTest t(st);
  IRES = t.run();
  int32_t now = 0;
  CPUZERO(st, now);
  Search& S = st.search;
  // Ticks spent here are summed over the trials; the report below, printed at most once per TICKPR
  // ticks, gives the rest of the elapsed time to 'MANAGE'.
  S.TICKS_CONTRL += now - start;
  if (now - S.TICKS_LAST >= st.units.TICKPR) {
    CPUTIME(st);
    static const Layout kTimes("(\"TIME ELAPSED IN 'MANAGE' \",F8.2,' SEC.',/,\"TIME ELAPSED IN 'CONTRL' \",F8.2,' SEC.')");
    const float contrl = st.units.TICK * static_cast<float>(S.TICKS_CONTRL);
    const float total = st.units.TICK * static_cast<float>(now);
    st.io.units.put(st.listu.LUOUT, kTimes.write({total - contrl, contrl}));
    S.TICKS_LAST = now;
  }
  SUSPND(st, true);
}

std::array<int32_t, 3> entry_indices(const PembState& st, int32_t M) {
  // An entry number outside the table, such as the 0 of a line without index, gives zero indices.
  if (M < 1 || M > st.search.NTAB) return {0, 0, 0};
  const auto& t = st.search.ITAB[M];
  switch (st.sysno.ISYS) {
    case 1: {
      const int32_t h = isqrt(t[3]), k = isqrt(t[2]);
      // The first term holds the sum of the three squares, so the last index is what remains:
      // terms 14, 4, 1 give 1, 2 and the root of 14 - 1 - 4 = 9, which is 3.
      return {h, k, isqrt(t[1] - h * h - k * k)};
    }
    case 2: {
      const int32_t k = isqrt(t[3]);
      return {isqrt(t[2]), k, isqrt(t[1] - k * k)};
    }
    case 3: {
      const int32_t k = isqrt(t[3]);
      const double disc = std::max(0.0, 4.0 * t[1] - 3.0 * k * k);
      // Solves x*x + x*k + k*k = t[1] for its positive root: t[1] = 7 and k = 1 give a
      // discriminant of 25 and x = (-1 + 5) / 2 = 2.
      return {isqrt(t[2]), k, static_cast<int32_t>(std::lround((-k + std::sqrt(disc)) / 2.0))};
    }
    case 4: return {isqrt(t[1]), isqrt(t[2]), isqrt(t[3])};
    case 5: {
      const int32_t h = isqrt(t[1]);
      int32_t k = isqrt(t[2]);
      if (t[4] < 0) k = -k;
      return {h, k, isqrt(t[3])};
    }
    default: {
      const int32_t h = isqrt(t[1]);
      int32_t k = isqrt(t[2]), l = isqrt(t[3]);
      // Squares lose the signs, so they come from the cross terms with h kept non-negative.
      // Squares 1, 4, 9 with t[4] negative and t[6] positive give 1, -2, 3. When h is 0 both of
      // those terms vanish and the sign of l relative to k is read from t[5].
      if (h != 0) {
        if (t[4] < 0) k = -k;
        if (t[6] < 0) l = -l;
      } else if (t[5] < 0) {
        l = -l;
      }
      return {h, k, l};
    }
  }
}

void TRIALPAR(PembState& st, int32_t I, int32_t M) {
  if (I < 1 || I > kMaxPairs) return;
  const auto hkl = entry_indices(st, M);
  Pairs& A = st.pairs;
  A.PH[I] = hkl[0];
  A.PK[I] = hkl[1];
  A.PL[I] = hkl[2];
}

bool cell_sound(const Params& P) {
  auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
  for (int32_t j = 1; j <= 3; ++j)
    if (!positive(P.CELL[j]) || !std::isfinite(P.CELL[j + 3])) return false;
  return positive(P.VOL);
}

void RECDIR(PembState& st) {
  Params& P = st.params;
  const auto& c = st.search.QCON;
  auto& C = P.CELL;
  const float vstar = std::sqrt(std::max(st.search.V0SQ, 0.0f));
  // A refinement may leave constants or a 1/V**2 that are not positive: they give zeros rather
  // than a NaN, and the trial test rejects the cell.
  const float V = vstar > 0.0f ? 1.0f / vstar : 0.0f;
  auto root = [](float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; };
  auto inv = [](float v) { return v > 0.0f ? 1.0f / v : 0.0f; };
  const float r1 = root(c[1]), r2 = root(c[2]), r3 = root(c[3]);
  P.VOL = V;
  // The fixed angles go in first; the monoclinic and triclinic cases below overwrite the ones they
  // calculate.
  C[4] = P.ANG[1];
  C[5] = P.ANG[2];
  C[6] = P.ANG[3];
  // PEMB's own degrees per radian, one figure longer than the suite's seven-figure value.
  constexpr float kDeg = 57.295826f;
  // This switch runs on ISYSR, whose numbering differs from ISYS: here 4 is monoclinic and 5 is
  // hexagonal.
  switch (P.ISYSR) {
    case 1: C[1] = C[2] = C[3] = inv(r1); break;
    case 2:
      C[1] = C[2] = inv(r1);
      C[3] = inv(r2);
      break;
    case 3:
      C[1] = inv(r1);
      C[2] = inv(r2);
      C[3] = inv(r3);
      break;
    case 5:
      // The hexagonal edge is 2 / (sqrt(3) * a*), so a constant of 0.0133333 gives sqrt(100) = 10.
      C[1] = C[2] = c[1] > 0.0f ? std::sqrt(4.0f / (3.0f * c[1])) : 0.0f;
      C[3] = inv(r2);
      break;
    case 4: {
      C[1] = r2 * r3 * V;
      C[2] = r3 * r1 * V;
      C[3] = inv(r3);
      const float abc = C[1] * C[2] * C[3];
      const float sin_g = abc > 0.0f ? V / abc : 1.0f;
      const float cos_g = r1 * r2 > 0.0f ? -c[4] / (r1 * r2) : 0.0f;
      // The direct angle is the supplement of the reciprocal one, hence the minus sign in cos_g.
      // Taking 90 degrees minus the arc tangent gives the arc cosine: cosine -0.5 with sine 0.866
      // gives 90 + 30 = 120.
      C[6] = 90.0f - std::atan2(cos_g, sin_g) * kDeg;
      break;
    }
    default: {
      auto ratio = [](float a, float b) { return b > 0.0f ? a / b : 0.0f; };
      auto sine = [](float x) { return halvorin::cell::sine_from_cosine(x); };
      const float cgs = ratio(c[4], r1 * r2), cas = ratio(c[5], r2 * r3), cbs = ratio(c[6], r3 * r1);
      const float sgs = sine(cgs), sas = sine(cas), sbs = sine(cbs);
      // Direct cosines follow from the reciprocal ones by the usual triclinic relation, and the
      // edges below from a = b* c* sin(alpha*) V. ratio() gives 0 for a divisor that is not
      // positive, so a degenerate cell yields zeros for cell_sound() to refuse.
      const float ca = ratio(cbs * cgs - cas, sbs * sgs);
      const float cb = ratio(cgs * cas - cbs, sgs * sas);
      const float cg = ratio(cas * cbs - cgs, sas * sbs);
      C[4] = 90.0f - std::atan2(ca, sine(ca)) * kDeg;
      C[5] = 90.0f - std::atan2(cb, sine(cb)) * kDeg;
      C[6] = 90.0f - std::atan2(cg, sine(cg)) * kDeg;
      C[1] = r2 * r3 * sas * V;
      C[2] = r3 * r1 * sbs * V;
      C[3] = r1 * r2 * sgs * V;
    }
  }
}

}  // namespace halvorin::pemb
