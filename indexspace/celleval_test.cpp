#include "indexspace/celleval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "indexspace/jarv_memory_units_test_support.h"
#include "testsupport/testsupport.h"

namespace halvorin::jarv {
namespace {

namespace ts = halvorin::testsupport;

// A state whose lines are the lowest 25 lines of the cell (exact), with one
// candidate: the cell's own constants.
struct EvalSetup {
  JarvState st;
  MemoryIo io;
  explicit EvalSetup(const ts::Cell& cell) {
    io.attach(st);
    ts::PatternOptions o;
    o.wavelength = 0.5;
    const auto lines = ts::generate_lines(cell, ts::Centring::P, o);
    st.lines.NLINE = static_cast<int32_t>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) st.lines.QOBS[i + 1] = static_cast<float>(lines[i].q * 1e-4);
    st.lines.NL20 = 20;
    st.lines.Q20 = st.lines.QOBS[20];
    st.lines.QFIRST[1] = st.lines.QOBS[1];
    st.lines.QFIRST[2] = st.lines.QOBS[2];
    st.opa.IQW = 7.0f;
    const auto q = ts::powder_constants_from_cell(cell);
    st.cand.T[1] = make_constants(float(q[0] * 1e-4), float(q[1] * 1e-4), float(q[2] * 1e-4), float(q[5] * 1e-4),
                                  float(q[3] * 1e-4), float(q[4] * 1e-4));
    st.cand.U[1] = static_cast<float>(1.0 / (ts::volume(cell) * ts::volume(cell)));
  }
};

TEST(JarvCelleval, HandOverWritesTheConstantsInTheDeckOrder) {
  // Every cross term non-zero: a wrong permutation shows at once.
  const ts::Cell cell{5.1, 6.3, 7.7, 84.0, 97.0, 103.0};
  EvalSetup s(cell);
  CELLEVAL(s.st, 1, 6);
  ASSERT_EQ(s.st.hand.NSOL, 1);
  ASSERT_EQ(s.io.tmp.records.size(), 1u);
  std::array<float, 6> got{};
  ASSERT_TRUE(Layout("(6F10.5)").read_record(s.io.tmp.records[0], {&got[0], &got[1], &got[2], &got[3], &got[4], &got[5]}).ok());
  const auto want = ts::powder_constants_from_cell(cell);  // QA QB QC QD(kl) QE(hl) QF(hk)
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 0.02) << i;
  EXPECT_TRUE(ts::same_lattice_q({got[0], got[1], got[2], got[3], got[4], got[5]}, ts::Centring::P, cell,
                                 ts::Centring::P));
  // The listing and short listing carry the accepted solution.
  EXPECT_TRUE(std::any_of(s.io.out.records.begin(), s.io.out.records.end(),
                          [](const std::string& r) { return r == "**  SOLUTION NO.   1  **"; }));
  ASSERT_GE(s.io.sht.records.size(), 2u);
  EXPECT_EQ(s.io.sht.records[0], " ");
  EXPECT_EQ(s.io.sht.records[1].substr(0, 12), "Soln   1: V=");
  EXPECT_GT(s.st.run.BESTM20, 20.0f);
}

TEST(JarvCelleval, OriginIsNeitherCountedNorListed) {
  const ts::Cell cell{5.1, 6.3, 7.7, 90.0, 90.0, 90.0};
  EvalSetup s(cell);
  Constants A = s.st.cand.T[1];
  for (int32_t J = 1; J <= s.st.lines.NLINE; ++J) {
    s.st.eval.QS[J] = s.st.lines.QOBS[J];
    s.st.eval.QTOL[J] = 0.001f * s.st.eval.QS[J];
    s.st.eval.MARK0[J] = -10000.0f;
  }
  const IndexResult r = QINDEX(s.st, A, 1.1f * s.st.lines.QOBS[25], kMaxCalc, 25, 2, s.st.lines.Q20);
  EXPECT_EQ(r.NPARC, 3);
  EXPECT_EQ(r.NIDX, 25);
  // Distinct orthorhombic Q values below Q20: the 19 lines below the 20th.
  EXPECT_EQ(r.NC20, 19);
  for (int32_t i = 1; i <= r.NCALC; ++i) EXPECT_GT(s.st.eval.CALCTAB[i].q, 0.0f);
}

TEST(JarvCelleval, SingleCrossTermInKlComesBackInTheHkPosition) {
  // alpha != 90 only: the cross term of kl.
  const ts::Cell cell{5.1, 6.3, 7.7, 100.0, 90.0, 90.0};
  EvalSetup s(cell);
  Constants A = s.st.cand.T[1];
  const Constants before = A;
  for (int32_t J = 1; J <= 25; ++J) {
    s.st.eval.QS[J] = s.st.lines.QOBS[J];
    s.st.eval.QTOL[J] = 0.001f * s.st.eval.QS[J];
  }
  const IndexResult r = QINDEX(s.st, A, 1.0f, kMaxCalc, 25, 1, 0.0f);
  EXPECT_EQ(r.NPARC, 4);
  EXPECT_EQ(A[1], before[2]);
  EXPECT_EQ(A[2], before[3]);
  EXPECT_EQ(A[3], before[1]);
  EXPECT_EQ(A[4], before[5]);
  EXPECT_EQ(A[5], 0.0f);
  EXPECT_EQ(r.NIDX, 25);
}

// A batch of variants of the true cell: exact, perturbed, repeated (so that
// the history drops some), supercells and emptied ones.
constexpr int32_t kVariants = 24;
void put_variants(JarvState& st, const Constants& truth, float U) {
  for (int32_t K = 1; K <= kVariants; ++K) {
    Constants c = truth;
    const float f = 1.0f + 0.004f * static_cast<float>((K * 7) % 5) - 0.008f;
    for (int32_t i = 1; i <= 6; ++i) c[i] *= (i == K % 6 + 1) ? f : 1.0f;
    // Every third candidate a supercell: one axis doubled.
    if (K % 3 == 1) {
      // Cross terms hk, kl, hl at 4, 5, 6: the two that hold the doubled axis halve.
      constexpr std::array<std::array<int32_t, 3>, 3> kAxis{{{1, 4, 6}, {2, 4, 5}, {3, 5, 6}}};
      const auto& ax = kAxis[(K / 3) % 3];
      c[ax[0]] *= 0.25f;
      c[ax[1]] *= 0.5f;
      c[ax[2]] *= 0.5f;
    }
    if (K % 5 == 0) c[4] = c[5] = c[6] = 0.0f;
    if (K % 11 == 0) c[1] = 0.0f;
    st.cand.T[K] = c;
    st.cand.U[K] = U;
  }
}

TEST(JarvCelleval, CandidatesEvaluatedSideBySideGiveTheSerialRun) {
  // The variants evaluated serially and by four workers: listings, hand-over
  // and buffer must agree record by record.
  const ts::Cell cell{5.1, 6.3, 7.7, 84.0, 97.0, 103.0};
  constexpr int32_t N = kVariants;
  auto batch = [&](int32_t threads) {
    auto s = std::make_unique<EvalSetup>(cell);
    s->st.opa.IQW = -1.0f;
    s->st.run.EVAL_THREADS = threads;
    put_variants(s->st, s->st.cand.T[1], s->st.cand.U[1]);
    CELLEVAL(s->st, N, 6);
    return s;
  };
  {
    JarvState probe;
    probe.run.EVAL_THREADS = 4;
    ASSERT_EQ(eval_workers(probe, N), 4);
    probe.run.EVAL_THREADS = 1;
    ASSERT_EQ(eval_workers(probe, N), 1);
  }
  const auto serial = batch(1), parallel = batch(4);
  EXPECT_GE(serial->st.hand.NSOL, 4);
  EXPECT_EQ(serial->st.hand.NSOL, parallel->st.hand.NSOL);
  EXPECT_EQ(serial->st.run.BESTM20, parallel->st.run.BESTM20);
  EXPECT_EQ(serial->io.out.records, parallel->io.out.records);
  EXPECT_EQ(serial->io.sht.records, parallel->io.sht.records);
  EXPECT_EQ(serial->io.con.records, parallel->io.con.records);
  EXPECT_EQ(serial->io.tmp.records, parallel->io.tmp.records);
  EXPECT_EQ(serial->st.cand.T, parallel->st.cand.T);
}

TEST(JarvCelleval, ABatchHandedOverAgainIsListedFromTheKeptEvaluationsAsWhenEvaluatedAnew) {
  // The same batch twice: once more with the evaluations of the first kept,
  // once more with them forgotten. The second batch's listings, hand-over and
  // buffer must be the same either way, serially and with four workers.
  const ts::Cell cell{5.1, 6.3, 7.7, 84.0, 97.0, 103.0};
  for (const int32_t threads : {1, 4}) {
    auto twice = [&](bool forget) {
      auto s = std::make_unique<EvalSetup>(cell);
      s->st.opa.IQW = -1.0f;
      s->st.run.EVAL_THREADS = threads;
      const Constants truth = s->st.cand.T[1];
      const float U = s->st.cand.U[1];
      put_variants(s->st, truth, U);
      CELLEVAL(s->st, kVariants, 6);
      EXPECT_GT(kept_evaluations(s->st), kVariants / 2);
      if (forget) s->st.earlier.memo.reset();
      for (MemoryUnit* u : {&s->io.out, &s->io.sht, &s->io.con, &s->io.tmp}) u->records.clear();
      put_variants(s->st, truth, U);
      CELLEVAL(s->st, kVariants, 6);
      return s;
    };
    const auto kept = twice(false), anew = twice(true);
    EXPECT_GE(kept->st.hand.NSOL, 8) << threads;
    EXPECT_EQ(kept->st.hand.NSOL, anew->st.hand.NSOL) << threads;
    EXPECT_EQ(kept->io.out.records, anew->io.out.records) << threads;
    EXPECT_EQ(kept->io.sht.records, anew->io.sht.records) << threads;
    EXPECT_EQ(kept->io.con.records, anew->io.con.records) << threads;
    EXPECT_EQ(kept->io.tmp.records, anew->io.tmp.records) << threads;
    EXPECT_EQ(kept->st.cand.T, anew->st.cand.T) << threads;
  }
}

}  // namespace
}  // namespace halvorin::jarv
