// End-of-trials control: hands the candidates to the refinement one by one, decides which
// phase runs next, and prints the difference analysis when nothing was accepted.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"

namespace halvorin::druso {

namespace {

// The trial order is not the numeric order of the codes: hexagonal (4) comes before orthorhombic
// (3), so adding 1 to ISYS would not do.
int32_t next_system(int32_t isys) {
  switch (isys) {
    case CUBIC: return TETRAGONAL;
    case TETRAGONAL: return HEXAGONAL;
    case HEXAGONAL: return ORTHORHOMBIC;
    default: return MONOCLINIC;
  }
}

void take_candidate(Druso& st) {
  CandBlock& c = st.cand;
  // The index climbs as NCAND falls: with MRESONE = 5, NCAND values 5, 4, 3 read entries 0, 1, 2.
  // This needs MRESONE to equal the count the table started with.
  const int32_t i = st.kw.MRESONE - c.NCAND;  // 0-based: entries go in table order
  c.NCAND -= 1;
  if (i < 0 || i >= kMaxCand) return;  // cannot happen while the counts agree
  const auto& e = c.CANDQ[static_cast<size_t>(i)];
  auto& q = st.ref.QPAR;
  switch (st.run.ISYS) {
    case CUBIC: q[0] = e[0]; break;
    case TETRAGONAL:
    case HEXAGONAL:
      q[0] = e[0];
      q[1] = e[1];
      break;
    case ORTHORHOMBIC:
      q[0] = e[2];
      q[1] = e[1];
      q[2] = e[0];
      break;
    case MONOCLINIC:
      q[0] = e[2];
      q[1] = e[1];
      q[2] = e[0];
      q[3] = e[3];
      break;
    default:
      q[0] = e[0];
      q[1] = e[1];
      q[2] = e[2];
      // Table entries 3 and 4 cross over here, so copying the row straight into QPAR would swap
      // two parameters.
      q[4] = e[3];
      q[3] = e[4];
      q[5] = e[5];
      break;
  }
}

}  // namespace

// Drains the candidate table first, one entry per call, returning 1 with QPAR loaded. Only at
// NCAND = 0 does it choose a phase: 2 leaves the choice in ISYS and VPASS, 3 is returned at the
// monoclinic or triclinic end.
int32_t NEXTPHAS(Druso& st) {
  RunBlock& r = st.run;
  // all six: a parameter left over from a cell of another system must not leak in
  st.ref.QPAR = {0, 0, 0, 0, 0, 0};
  // The first call after a phase saves its system; later calls restore it, undoing any change to
  // ISYS between candidates. Since ISYSTR is not updated when ISYS advances below, phase_ended
  // must be set again before the next phase's first call.
  if (r.phase_ended) {
    r.ISYSTR = r.ISYS;
    r.phase_ended = false;
  }
  r.ISYS = r.ISYSTR;
  if (st.cand.NCAND > 0) {
    st.ref.NCYC = 3;
    take_candidate(st);
    return 1;
  }
  switch (r.ISYS) {
    case CUBIC:
    case TETRAGONAL:
    case HEXAGONAL:
    case ORTHORHOMBIC:
      // VPASS 0 moves straight on. Otherwise each system gets two passes: cubic with VPASS 1
      // repeats as cubic with 2, then becomes tetragonal with 1.
      if (r.VPASS == 0) {
        r.ISYS = next_system(r.ISYS);
      } else if (r.VPASS == 1) {
        r.VPASS = 2;
      } else {
        r.VPASS = 1;
        r.ISYS = next_system(r.ISYS);
      }
      return 2;
    case MONOCLINIC:
      if (r.MONSTG < 3 || st.kw.MONOGAM != 0) return 2;
      if (r.NEGVOL == 1) return 3;
      DIFFAN(st);
      return 3;
    default: {
      if (r.SOLFND == 1) return 2;
      if (r.TRICSW == 3) {
        st.units.put(OUT, " END OF TRICLINIC TEST ");
        st.units.put(CND, " END OF TRICLINIC TEST ");
        st.units.put(CON, " END OF TRICLINIC TEST ");
        return 3;
      }
      st.units.put(OUT, " END OF TRICLINIC DOMINANT ZONE TEST ");
      st.units.put(CND, " END OF TRICLINIC DOMINANT ZONE TEST ");
      st.units.put(CON, " END OF TRICLINIC DOMINANT ZONE TEST ");
      return 2;
    }
  }
}

// Ranks every test line and pairwise difference by how many of the other values lie near its
// multiples.
void DIFFAN(Druso& st) {
  static const Layout kHead("(' PROGRAM FOR DIFFERENCE ANALYSIS',/,' PROGRAM  I1')");
  static const Layout kUsed(
      "(' NUMBER OF SINE SQUARE(THETA) USED=',I5,/,'  DELTA=X/16 IF THIS IS LESS THAN',F10.5,"
      "' OTHERWISE DELTA=',F10.5)");
  static const Layout kTable("('   NR MULT. DIFF.TABLE')");
  static const Layout kFinished("(' TEST FINISHED')");
  static constexpr std::string_view kThink = " NO SOLUTION ACCEPTED.....THINK! ";
  const int32_t nuse = std::clamp(std::min(st.kw.USE, kMaxTest), 0, kMaxTest);
  st.units.put(OUT, kHead, {});
  st.units.put(OUT, kUsed, {nuse, st.kw.D2, st.kw.D2});

  // 210 holds the full case: 20 lines plus 20*19/2 = 190 differences.
  std::array<int32_t, 210> value{};
  std::array<int32_t, 210> count{};
  int32_t m = 0;
  const auto& isst = st.ts.ISST;
  for (int32_t j = nuse; j >= 2; --j) {
    value[static_cast<size_t>(m++)] = isst[static_cast<size_t>(j - 1)];
    for (int32_t i = j - 1; i >= 1; --i)
      value[static_cast<size_t>(m++)] = isst[static_cast<size_t>(j - 1)] - isst[static_cast<size_t>(i - 1)];
  }
  if (nuse >= 1) value[static_cast<size_t>(m++)] = isst[0];

  for (int32_t a = 0; a < m; ++a) {
    const int32_t x = value[static_cast<size_t>(a)];
    // a difference of zero or less has no multiples; it is left out of the table
    if (x <= 0) {
      count[static_cast<size_t>(a)] = -1;
      continue;
    }
    // Capping at x/16 keeps the windows around successive multiples from overlapping.
    const int32_t delta = std::min(x / 16, st.ts.ID2);
    int32_t n = 0;
    for (int32_t b = 0; b < m; ++b) {
      if (b == a) continue;
      const int32_t y = value[static_cast<size_t>(b)];
      if (y < x) continue;
      // Starts at the multiple at or below y and steps up if y is beyond its window. For x = 1000,
      // delta = 40, y = 2970 moves from 2000 to 3000 and counts, as 2960 <= 2970; y = 2500 does
      // not.
      int32_t t = (y / x) * x;
      while (t + delta < y) t += x;
      if (t - delta <= y) ++n;
    }
    count[static_cast<size_t>(a)] = n;
  }

  st.units.put(OUT, kTable, {});
  st.units.put(CND, kThink);
  const int32_t top = nuse >= 1 ? isst[static_cast<size_t>(nuse - 1)] : 0;
  // Repeated selection of the highest count; ties go to the earlier entry, and -1 retires a
  // printed one.
  for (int32_t r = 1; r <= std::min(20, m); ++r) {
    int32_t best = -1;
    for (int32_t a = 0; a < m; ++a)
      if (count[static_cast<size_t>(a)] >= 0 &&
          (best < 0 || count[static_cast<size_t>(a)] > count[static_cast<size_t>(best)]))
        best = a;
    if (best < 0) break;
    const int32_t v = value[static_cast<size_t>(best)];
    // Larger values print further right: with top = 30000, v = 10000 first passes at c = 3 (limit
    // about 8889), giving 63 blanks.
    int32_t col = 10;
    for (int32_t c = 1; c <= 9; ++c) {
      if (static_cast<double>(v) >= std::pow(0.66667, c) * static_cast<double>(top)) {
        col = c;
        break;
      }
    }
    const std::string rec = format_I(r, 5) + format_I(count[static_cast<size_t>(best)], 5) +
                            std::string(static_cast<size_t>(9 * (10 - col)), ' ') +
                            format_F(static_cast<float>(v) / 100000.0f, 9, 6);
    st.units.put(OUT, rec);
    count[static_cast<size_t>(best)] = -1;
  }
  st.units.put(OUT, kThink);
  st.units.put(OUT, kFinished, {});
}

}  // namespace halvorin::druso
