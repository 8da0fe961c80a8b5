// Zone evaluation. A zone found from two lines may be a sub- or super-net of
// the true one: the quartered zone holds every point of the nets with a, b
// or both doubled (and of two centred nets), so each formulation is scored
// on the same grid and the unchanged zone is replaced only by a clearly
// better one.
#include "zone/evalu8.h"

#include <algorithm>
#include <cmath>

#include "zone/zonref.h"
#include "zone/hurp6_util.h"

namespace halvorin::hurp6 {

namespace {

const halvorin::Layout kOriginal("('1 ZONE NR ',I4,'     ORIGINAL  VALUES',3F10.2)");
const halvorin::Layout kReformulated("(' ZONE REFORMULATED   ',3F10.2)");
const halvorin::Layout kNormIn("('INPUT OF NORM ',3F10.2)");
const halvorin::Layout kNormOut("('+',50X,' OUTPUT ',3F10.2)");
const halvorin::Layout kListHead("(/,' NO  NC    FORMULATION OF ZONE            QUALITY ',/)");
const halvorin::Layout kListLine("(I3,I4,A,F12.2)");
const halvorin::Layout kUsed("('+',53X,'  ** USED ** ')");

constexpr const char* kFormulation[7] = {
    "",
    "     A  and  B  doubled         ",
    "     B  doubled                 ",
    "     A  doubled                 ",
    "     Unchanged zone             ",
    "     A and B doubled, centred   ",
    "     Unchanged zone,  centred   ",
};

}  // namespace

void NORM(Hurp6State& st, float& A, float& B, float& F) {
  if (st.sw.TESTOUT) st.units.put(Unit::OUT, kNormIn, {A, B, F});
  zone::normalise_zone(A, B, F, st.lines.ABCMIN, st.lines.QEQUAL);
  if (st.sw.TESTOUT) st.units.put(Unit::OUT, kNormOut, {A, B, F});
}

void ZONPM(Hurp6State& st, int32_t K1, int32_t K2, bool CENT, float& SCORE, int32_t& NO,
           int32_t& NC) {
  const zone::FormulationScore r = zone::pm_score(st.lines, st.grid, st.par.WAVEL, K1, K2, CENT);
  SCORE = r.SCORE;
  NO = r.NO;
  NC = r.NC;
}

void ZONLIST(Hurp6State& st, int32_t NBEST, const std::array<float, 7>& PM,
             const std::array<int32_t, 7>& NO, const std::array<int32_t, 7>& NC) {
  st.units.put(Unit::OUT, kListHead, {});
  for (int32_t n = 1; n <= 6; ++n) {
    st.units.put(Unit::OUT, kListLine, {NO[n], NC[n], kFormulation[n], PM[n]});
    if (n == NBEST) st.units.put(Unit::OUT, kUsed, {});
  }
}

void EVALU8(Hurp6State& st, int32_t J, float& A, float& B, float& F, float& QUAL,
            float& CENTER, int32_t MODE) {
  const bool P = st.sw.TESTOUT || (MODE == 2 && st.sw.MOREOUT);
  if (P) st.units.put(Unit::OUT, kOriginal, {J, A, B, F});
  NORM(st, A, B, F);
  if (!(A >= st.lines.ABCMIN)) return;  // also a zone gone non-finite
  const float QMAX = zone::evaluation_limit(st.lines, A, B, F);
  if (MODE == 2) {
    ZONREF(st, P, A, B, F, QMAX, J);
    return;
  }
  ZONREF(st, P, A, B, F, QMAX, J);
  NORM(st, A, B, F);
  if (st.sw.TESTOUT) st.units.put(Unit::OUT, kReformulated, {A, B, F});
  if (!(A >= st.lines.ABCMIN)) return;

  float qA = A / 4.0f, qB = B / 4.0f, qF = F / 4.0f;
  ZONREF(st, P, qA, qB, qF, QMAX, J);

  std::array<float, 7> PM{};
  std::array<int32_t, 7> NO{};
  std::array<int32_t, 7> NC{};
  int32_t n = 0;
  for (int32_t K1 = 1; K1 <= 2; ++K1) {
    for (int32_t K2 = 1; K2 <= 2; ++K2) {
      ++n;
      ZONPM(st, K1, K2, false, PM[n], NO[n], NC[n]);
    }
  }
  for (int32_t K = 1; K <= 2; ++K) {
    ++n;
    ZONPM(st, K, K, true, PM[n], NO[n], NC[n]);
  }

  const int32_t NBEST = zone::choose_formulation(PM);
  if (st.sw.TESTOUT) ZONLIST(st, NBEST, PM, NO, NC);
  zone::formulation_constants(NBEST, qA, qB, qF, A, B, F, CENTER);
  ZONREF(st, P, A, B, F, QMAX, J);
  QUAL = PM[NBEST];
  NORM(st, A, B, F);
}

}  // namespace halvorin::hurp6
