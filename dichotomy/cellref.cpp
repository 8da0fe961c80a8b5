#include "dichotomy/cellref.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dichotomy/cellmath.h"
#include "dichotomy/indexing.h"
#include "dichotomy/refine.h"
#include "dichotomy/solution_listing.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace halvorin::merdan {

using halvorin::Layout;

void CELLREF(MerdanState& s, int32_t ISYS, int32_t NPAR, float V) {
  (void)V;
  LineTab& lt = s.lt;
  RunBlk& run = s.run;
  run.NSOLUT += 1;
  if (run.NSOLUT > kMaxSolutions) {
    s.units.put({Unit::LISTING, Unit::CONSOLE}, Layout("(10X,'W A R N I N G   :',/,6X,'THE NUMBER OF SOLUTIONS FOUND, WITH M(',I2,"
                       "') .GT.',F5.2,', IS GREATER THAN 30.',/,29X,'THE CALCULATION HAS BEEN "
                       "STOPPED.',/,29X,'PLEASE, CHECK YOUR INPUT DATA !')"),
                {lt.NLIN, run.MERIT_MIN});
    halvorin::stop_run();
  }

  // Trial cell.
  WorkCell trial;
  switch (ISYS) {
    case 1: trial.direct = {lt.SOLA, lt.SOLA, lt.SOLA, 90, 90, 90}; break;
    case 2: trial.direct = {lt.SOLA, lt.SOLA, lt.SOLC, 90, 90, 90}; break;
    case 3: trial.direct = {lt.SOLA, lt.SOLA, lt.SOLC, 90, 90, 120}; break;
    case 4: trial.direct = {lt.SOLA, lt.SOLB, lt.SOLC, 90, 90, 90}; break;
    case 5: {
      // The monoclinic search hands over a sin(beta) and c sin(beta).
      const float sb = std::sin(lt.SOLBET * lt.RAD);
      const float f = sb > 0.0f ? sb : 1.0f;
      trial.direct = {lt.SOLA / f, lt.SOLB, lt.SOLC / f, 90, lt.SOLBET, 90};
      break;
    }
    default: trial.direct = lt.SOLCELL; break;
  }
  CELLREC(trial, ISYS);
  const int32_t last_level = ISYS == 6 ? 8 : 7;
  IndexLists start(static_cast<size_t>(std::max(run.NREF, lt.NLIN)));
  for (int32_t i = 0; i < lt.NLIN; ++i) start[i] = s.cand.at(last_level, i);

  // Refinement, indexing with the refined cell, and again while the lists grow (three
  // refinements at most).  A repeated refinement that fails leaves the cell not refined.
  WorkCell cell = trial;
  IndexLists lists = start;
  Refinement ref = refine_cell(s, cell, ISYS, NPAR, lists);
  int32_t ncalc = 0;
  bool indexed = false;  // lists and NCALC are those of an indexing with a refined cell
  if (ref.refined) {
    bool changed = index_lines(s, cell, ISYS, lists, ncalc);
    indexed = true;
    for (int32_t pass = 2; pass <= 3 && changed; ++pass) {
      ref = refine_cell(s, cell, ISYS, NPAR, lists);
      if (!ref.refined) break;
      changed = index_lines(s, cell, ISYS, lists, ncalc);
    }
  }

  Evaluation eval;
  float volume = 0.0f;
  if (ref.refined) {
    eval = evaluate(s, cell, ISYS, lists, ncalc);
    // A line left unindexed or a merit not above the limit drops the cell silently.
    if (!eval.every_line_indexed || !(eval.M > run.MERIT_MIN)) {
      s.sol.MERITN = -1000.0f;
      run.NSOLUT -= 1;
      return;
    }
    list_solution(s, cell, ISYS, lists, eval, &ref);
    std::array<double, 6> c{};
    for (int32_t i = 0; i < 6; ++i) c[i] = cell.direct[i];
    volume = static_cast<float>(cell_volume(c, ISYS));
    // Second look: a refined cell whose merits fall below those that its line errors
    // lead one to expect is shown again as the search found it, with the index lists and
    // the count of calculated lines of the refined cell.
    const float eps = lt.EPSMEAN;
    float mexp = 0.0f, fexp = 0.0f;
    if (eval.NCALC > 0 && eps > 0.0f) {
      const float theta_n = lt.TTLIN[lt.NLIN - 1] / 2.0f * lt.RAD;
      mexp = std::tan(theta_n) / (2.0f * static_cast<float>(eval.NCALC) * eps * lt.RAD);
      fexp = static_cast<float>(run.NREF) / (static_cast<float>(eval.NCALC) * eps);
    }
    if (eval.M < mexp || eval.F < fexp) {
      s.units.put(Unit::LISTING, Layout("(/,10X,'WARNING !',/,14X,'THE NEXT SOLUTION IS SAME THAN THE LATER "
                                        "SOLUTION BUT IT IS NOT REFINED.',/,/,/)"));
      list_solution(s, trial, ISYS, lists, evaluate(s, trial, ISYS, lists, ncalc), nullptr);
    }
  } else {
    s.units.put(Unit::LISTING, Layout("(/,10X,'WARNING ! THE FOLLOWING SOLUTION IS NOT REFINED !',/,/,/)"));
    if (!indexed) {
      // A cell never refined has had no indexing to count NCALC: the trial cell's own
      // indexing counts it, so that M(n) and F(n) are not taken from an earlier cell's count.
      lists = start;
      index_lines(s, trial, ISYS, lists, ncalc);
    }
    eval = evaluate(s, trial, ISYS, lists, ncalc);
    list_solution(s, trial, ISYS, lists, eval, nullptr);
    std::array<double, 6> c{};
    for (int32_t i = 0; i < 6; ++i) c[i] = trial.direct[i];
    volume = static_cast<float>(cell_volume(c, ISYS));
  }
  s.sol.MERITN = eval.M;
  s.sol.NCALC = eval.NCALC;
  lt.VOLCAP = volume;
  s.units.put(Unit::CONSOLE, Layout("(2X,'=====>  CELL VOLUME = ',F7.1,' A**3     M(',I2,')=',F6.1,'  F(',I2,"
                    "')=',F6.1,'(',F6.4,',',I3,')')"),
             {lt.VOLCAP, run.NREF, eval.M, run.NREF, eval.F, eval.mean_2theta, eval.NCALC});
}

}  // namespace halvorin::merdan
