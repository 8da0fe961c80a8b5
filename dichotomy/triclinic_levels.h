// The triclinic dichotomy: the six powder constants Q(A) Q(B) Q(C) Q(F) Q(D) Q(E) (A**-2)
// scanned in boxes, in which Q'(hkl) = h**2 Q(A) + k**2 Q(B) + l**2 Q(C) + k l Q(D)
// + h l Q(E) + h k Q(F) is linear, so the Q range of a triple over a box is a plain sum of
// interval products.
#pragma once

#include <array>
#include <atomic>
#include <ctime>
#include <cstdint>
#include <memory>
#include <vector>

#include "dichotomy/state.h"

namespace halvorin::merdan {

// Parameter positions, in the order of the loops (outermost first).
enum TriParam : int32_t { kQA = 0, kQB, kQC, kQF, kQD, kQE };
inline constexpr int32_t kTriParams = 6;

struct Interval {
  float lo = 0, hi = 0;
};
using TriBox = std::array<Interval, kTriParams>;

// A window of Q(F) from a pair of lines that behave as (h k 0) and (h -k 0), with the
// upper bound it leaves for Q(C).
struct ZoneCandidate {
  float QFZLO = 0, QFZHI = 0, QCZUP = 0;
};

// One relation that ties a parameter to others during the dichotomy.
struct Relation {
  bool on = false;
  float value = 0, error = 0;
};

// Worker threads of one triclinic search.
class TriCrew;
struct TriCrewDeleter {
  void operator()(TriCrew* crew) const;
};
std::unique_ptr<TriCrew, TriCrewDeleter> make_tri_crew(int32_t workers);

// How the first-level Q(E) loops of a search share the cores (triclinic_crew.cpp).
struct TriCores {
  // Cores the first-level Q(E) loops are run on (1: one after the other).
  int32_t workers = 1;
  TriCrew* crew = nullptr;  // their threads, when more than one
  // Processor time of the search on one core so far, and the mark it was last taken at.
  std::clock_t serial_clock = 0, serial_mark = 0;
  int64_t serial_loops = 0;
  // Rounds of the crew in a row that committed few loops; true once the search has gone
  // back to one core for good.
  int32_t poor_rounds = 0;
  bool one_core = false;
  // A first-level Q(E) loop run ahead of its turn on a copy of the run's state: it ends
  // (TriTrialEnd) at its first level-8 table, before anything reaches the solution handler,
  // or as soon as it or a lower loop of its batch has reached level 8 (`first_reached`),
  // since it then runs again from the state that loop leaves.
  bool speculative = false;
  int64_t unit = 0;
  const std::atomic<int64_t>* first_reached = nullptr;
};

// The triclinic search state of one call of TRISRCH.
struct TriState {
  TriBox window{};                     // search windows of the hypothesis
  float QAmid = 0, QBmid = 0;
  std::array<int32_t, kTriParams> scan{};   // 1: halved through levels 1 to 7
  std::array<int32_t, kTriParams> level8{}; // 0: cut into pieces at level 8
  std::array<Relation, 5> R{};         // R1 .. R5
  std::vector<ZoneCandidate> zones;    // grows as needed
  float CFACT = 1.982961f;
  std::array<float, 8> width{};        // widths of levels 1 to 7 (index 0..6), the same for all six
  float VH2 = 0, VL2 = 0, VCAP2 = 0;
  // Trial list: the six values of every cell handed over in this call (position 1 first).
  std::vector<std::array<float, kTriParams>> trials;
  int32_t position = 1, handed = 0;
  // Cell list: a b c alpha beta gamma of the handed cells, for the duplicate test.
  std::vector<std::array<float, 6>> cells;
  // Level-1 triples with h l = 0 of every line, kept for the Q(E) boxes of one Q(E) loop.
  std::vector<std::vector<Triple>> saved;
  int32_t saved_status = -1;           // 0 valid, -1 invalid
  // For the boxes of Q(A) Q(B) Q(C) Q(F) Q(D) in `hl0_key`: the lines reached by each
  // h l = 0 triple of the level-1 enumeration (one bit per line) and the Q range of every
  // triple without its Q(E) term, so that the tables of one Q(E) loop do not sum them again.
  std::vector<uint64_t> hl0_lines;
  std::vector<std::array<int64_t, 2>> partial;
  std::array<int64_t, 11> hl0_key{};
  std::array<bool, 2> hl0_known{};     // phase 1 (lines 1 to 5), phase 2 (lines 6 to NLIN)
  // Truncated box ends of every level-8 piece of each cut parameter.
  std::array<std::vector<std::array<int64_t, 2>>, kTriParams> piece_coef;
  // Tables of the level-8 tree, one per depth (cut parameters fixed so far).
  std::array<std::array<std::vector<Triple>, kMaxLines>, kTriParams> node;
  // For every triple of those tables, the run of pieces of the next cut parameter that
  // reach its line.
  std::array<std::array<std::vector<std::array<int32_t, 2>>, kMaxLines>, kTriParams> node_runs;
  TriCores cores;  // the cores its first-level Q(E) loops run on

  void take_search(const TriState& from);
};

// The fields of `from` that decide a search (windows, flags, relations, volume window and
// cap, trial and cell lists), without its scratch tables.
inline void TriState::take_search(const TriState& from) {
  window = from.window;
  QAmid = from.QAmid;
  QBmid = from.QBmid;
  scan = from.scan;
  level8 = from.level8;
  R = from.R;
  zones = from.zones;
  CFACT = from.CFACT;
  width = from.width;
  VH2 = from.VH2;
  VL2 = from.VL2;
  VCAP2 = from.VCAP2;
  trials = from.trials;
  position = from.position;
  handed = from.handed;
  cells = from.cells;
  cores.workers = from.cores.workers;
  cores.crew = from.cores.crew;
}

// End of a first-level Q(E) loop run ahead: `reached` when it built a level-8 table.
struct TriTrialEnd {
  bool reached = false;
};

// A derived cross term from its raw window [lo, hi]: clipped to [-limit, limit] into `out`;
// false when no value of it fits the limit or the squares X, Y it couples (factor f).
bool derive_cross(Interval& out, float lo, float hi, float limit, float X, float Y, float f);
// The volume test of a box: false when the box fails it.
bool TRILEVB(const TriState& t, const TriBox& box);
// Level-1 table of the box: every triple (TRIGENA) or only those with h l not 0 (TRIGENB).
void TRIGENA(MerdanState& s, TriState& t, const TriBox& box);
void TRIGENB(MerdanState& s, TriState& t, const TriBox& box);
// Level `level` (2 to 8) from level - 1.
void TRILEVA(MerdanState& s, const TriBox& box, int32_t level);
// The same on the truncated box ends `coef` (tri_coefficients).
void TRILEVA(MerdanState& s, const std::array<int64_t, 12>& coef, int32_t level);
// Hand-over of an accepted level-8 box: the trial cell at its centre goes to the solution
// handler unless it repeats a listed cell.
void hand_over_cell(MerdanState& s, TriState& t, const TriBox& box);
// Levels 1 to 4 of the windows, flags and relations as they stand (and 5 to 8 below them).
void TRIUPPER(MerdanState& s, TriState& t);

// Q range of a triple over the box in QSCALE units.
inline void tri_q_range(const std::array<int64_t, 12>& c, int32_t h, int32_t k, int32_t l,
                        int64_t& qlo, int64_t& qhi) {
  const int64_t h2 = int64_t{h} * h, k2 = int64_t{k} * k, l2 = int64_t{l} * l;
  qlo = h2 * c[2 * kQA] + k2 * c[2 * kQB] + l2 * c[2 * kQC];
  qhi = h2 * c[2 * kQA + 1] + k2 * c[2 * kQB + 1] + l2 * c[2 * kQC + 1];
  auto cross = [&](int64_t product, int32_t p) {
    const int64_t lo = product * c[2 * p], hi = product * c[2 * p + 1];
    qlo += lo < hi ? lo : hi;
    qhi += lo < hi ? hi : lo;
  };
  cross(int64_t{h} * k, kQF);
  cross(int64_t{k} * l, kQD);
  cross(int64_t{h} * l, kQE);
}
std::array<int64_t, 12> tri_coefficients(const MerdanState& s, const TriBox& box);

}  // namespace halvorin::merdan
