#include "indexspace/baseline.h"

#include <algorithm>
#include <cmath>

#include "indexspace/handover.h"

namespace halvorin::jarv {

namespace {

// One line that fits the net of two rows with index pair (M, N): its cross
// term E = (Q - M^2 Qa - N^2 Qb)/(M N) and the tolerance of E.
struct Hit {
  int32_t line = 0, M = 0, N = 0;
  float E = 0.0f, tol = 0.0f, DR = 0.0f;
};

constexpr int32_t kMaxIndex = 3;

// The nets found so far and the size of their table.
struct NetTable {
  std::vector<Net>& nets;
  int32_t capacity = kMaxNets;
  bool full = false;
};

// Says once that the net table is full.
void table_full(JarvState& st, NetTable& t) {
  if (t.full) return;
  t.full = true;
  static const Layout kFull("(/,'Search for nets terminated - storage for',I4,' nets maximum')");
  st.units.put(OUT, kFull, {t.capacity});
}

// The hits of lines FIRST..NL on the nets of rows Qa and Qb whose cross term
// stays within BOUND; grouped into nets of at least two lines.
void nets_of_pair(JarvState& st, const float* Q, int32_t NL, int32_t FIRST, float Qa, float Qb, float BOUND,
                  float FEHL, int32_t ITA, NetTable& table) {
  std::vector<Net>& nets = table.nets;
  std::vector<Hit> hits;
  for (int32_t J = FIRST; J <= NL; ++J)
    for (int32_t M = 1; M <= kMaxIndex; ++M)
      for (int32_t N = 1; N <= kMaxIndex; ++N) {
        const float MN = static_cast<float>(M * N);
        const float E = (Q[J] - static_cast<float>(M * M) * Qa - static_cast<float>(N * N) * Qb) / MN;
        if (std::fabs(E) > BOUND) continue;
        // The sign of E goes with the sign of one index: nets are told apart by |E|.
        hits.push_back({J, M, N, std::fabs(E), FEHL * Q[J] / MN, 0.0f});
      }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.E < b.E; });
  std::vector<std::vector<int32_t>> kept;  // line sets of the nets of this pair
  for (size_t i = 0; i < hits.size(); ++i) {
    // The hits that agree with hit i on the cross term, the closest one of
    // each line; then the one furthest from their common cross term (in
    // units of its tolerance) leaves until every member lies within its
    // tolerance of it.
    std::vector<Hit> member{hits[i]};
    for (size_t j = 0; j < hits.size(); ++j) {
      if (j == i || hits[j].line == hits[i].line) continue;
      const float gap = std::fabs(hits[j].E - hits[i].E);
      if (gap > hits[i].tol + hits[j].tol) continue;
      auto same = std::find_if(member.begin(), member.end(), [&](const Hit& h) { return h.line == hits[j].line; });
      if (same == member.end()) member.push_back(hits[j]);
      else if (gap < std::fabs(same->E - hits[i].E)) *same = hits[j];
    }
    while (member.size() >= 2) {
      float centre = 0.0f;
      for (const auto& h : member) centre += h.E;
      centre /= static_cast<float>(member.size());
      size_t worst = 0;
      float worst_dev = -1.0f;
      for (size_t m = 0; m < member.size(); ++m) {
        const float dev = std::fabs(member[m].E - centre) / member[m].tol;
        if (dev > worst_dev) {
          worst_dev = dev;
          worst = m;
        }
      }
      if (worst_dev <= 1.0f) break;
      member.erase(member.begin() + static_cast<std::ptrdiff_t>(worst));
    }
    if (member.size() < 2) continue;
    std::sort(member.begin(), member.end(), [](const Hit& a, const Hit& b) { return a.line < b.line; });
    std::vector<int32_t> lines;
    for (const auto& h : member) lines.push_back(h.line);
    // A net that another net of the pair already holds adds nothing.
    if (std::any_of(kept.begin(), kept.end(), [&](const std::vector<int32_t>& k) {
          return std::includes(k.begin(), k.end(), lines.begin(), lines.end());
        }))
      continue;
    if (nets.size() >= static_cast<size_t>(table.capacity)) {
      table_full(st, table);
      return;
    }
    kept.push_back(lines);
    float mean = 0.0f;
    for (const auto& h : member) mean += h.E;
    mean /= static_cast<float>(member.size());
    // DX, the weight of the net: its number of lines, less their mean
    // deviation from the common cross term in units of their tolerances.
    float dev = 0.0f;
    for (auto& h : member) {
      h.DR = h.tol > 0.0f ? std::fabs(h.E - mean) / h.tol : 0.0f;
      dev += h.DR;
    }
    Net net;
    net.lines = lines;
    net.DX = static_cast<float>(member.size()) - dev / static_cast<float>(member.size());
    for (const auto& h : member) net.IQ.push_back(100 * h.line + 10 * h.M + h.N);
    if (ITA != 0) {
      static const Layout kHead("(/,15X,'A=',F10.5,10X,'B=',F10.5)");
      static const Layout kCols(
          "(' L ',9X,'R(L)',11X,'QP(L)',5X,'IQ',10X,'DR(L)',9X,'M  N',7X,'DX',10X,'KR  KN')");
      static const Layout kRow("(I3,2F15.6,I6,F15.6,I10,I3)");
      static const Layout kOver("('+',65X,F13.4,I8,I4)");
      st.units.put(OUT, kHead, {Qa, Qb});
      st.units.put(OUT, kCols, {});
      for (const auto& h : member) {
        st.units.put(OUT, kRow, {h.line, std::sqrt(Q[h.line]), Q[h.line], h.M * h.N, h.DR, h.M, h.N});
        st.units.put(OUT, kOver, {net.DX, h.M, h.N});
      }
    }
    nets.push_back(std::move(net));
  }
}

}  // namespace

int32_t NETSRCH(JarvState& st, const float* Q, int32_t NL, float FEHL, int32_t IZE, float DMIN, int32_t ITA,
                std::vector<Net>& nets, int32_t capacity) {
  (void)IZE;
  nets.clear();
  NetTable table{nets, capacity};
  const float b12 = Q[1] * Q[2];
  if (b12 > 0.0f) nets_of_pair(st, Q, NL, 3, Q[1], Q[2], 2.0f * std::sqrt(b12), FEHL, ITA, table);
  if (nets.size() < 2) {
    // A negative value under the root: lines 1 and 3 (2 and 3) cannot span a
    // net of that volume, and the pair is not searched.
    const float b13 = Q[2] > 0.0f ? Q[1] * Q[3] - DMIN / Q[2] : -1.0f;
    if (b13 >= 0.0f) nets_of_pair(st, Q, NL, 4, Q[1], Q[3], 2.0f * std::sqrt(b13), FEHL, ITA, table);
    const float b23 = Q[1] > 0.0f ? Q[2] * Q[3] - DMIN / Q[1] : -1.0f;
    if (b23 >= 0.0f) nets_of_pair(st, Q, NL, 4, Q[2], Q[3], 2.0f * std::sqrt(b23), FEHL, ITA, table);
  }
  if (nets.empty()) {
    static const Layout kNone("(/,/,20X,'*** NO SOLUTION POSSIBLE ***',/)");
    st.units.put(OUT, kNone, {});
  }
  return static_cast<int32_t>(nets.size());
}

SearchEnd BASELINE(JarvState& st, float* Q, float FEHL, int32_t IZE, float DMIN, int32_t ITA) {
  const float QLIM = (IZE == 4 ? 36.0f : 25.0f) * Q[1];
  int32_t NL = 0;
  for (int32_t i = 1; i <= kMaxBaseLines; ++i)
    if (Q[i] > 0.0f && Q[i] < QLIM) NL = i;
  NL = std::clamp(NL, 6, kMaxBaseLines);
  std::vector<Net> nets;
  if (NETSRCH(st, Q, NL, FEHL, IZE, DMIN, ITA, nets) == 0) return SearchEnd::finished;
  if (ITA != 0) {
    static const Layout kNet("('DX=',F10.4,10X,'IQX=',10I8)");
    for (const auto& n : nets) {
      std::vector<OutItem> items{n.DX};
      for (size_t i = 0; i < n.IQ.size() && i < 10; ++i) items.push_back(n.IQ[i]);
      st.units.put(OUT, kNet.write(items));
    }
  }
  auto conflict = [](const Net& n, const std::array<int32_t, 4>& four) {
    int32_t in = 0;
    for (int32_t l : four) in += std::binary_search(n.lines.begin(), n.lines.end(), l) ? 1 : 0;
    return in >= 2;
  };
  int32_t B1 = 4, B2 = 5, B3 = 6;
  float DZ = 2000.0f;
  bool free_found = false;
  for (int32_t L3 = 6; L3 <= NL && !free_found; ++L3)
    for (int32_t L2 = 5; L2 <= L3 - 1 && !free_found; ++L2)
      for (int32_t L1 = 4; L1 <= L2 - 1 && !free_found; ++L1) {
        const std::array<int32_t, 4> four{3, L1, L2, L3};
        float worst = 0.0f;
        bool any = false;
        for (const auto& n : nets)
          if (conflict(n, four)) {
            worst = any ? std::max(worst, n.DX) : n.DX;
            any = true;
          }
        if (!any) {
          B1 = L1, B2 = L2, B3 = L3;
          DZ = 0.0f;
          free_found = true;
        } else if (worst < DZ) {
          DZ = worst;
          B1 = L1, B2 = L2, B3 = L3;
          if (ITA != 0) st.units.put(OUT, Layout("('DZ=',F10.4,10X,'LS =',3I8)"), {DZ, L1, L2, L3});
        }
      }
  // L1 < L2 < L3 and each at least its target place, so moving them in this
  // order never takes back a line already placed.
  std::swap(Q[4], Q[B1]);
  std::swap(Q[5], Q[B2]);
  std::swap(Q[6], Q[B3]);
  static const Layout kBase(
      "(/,'BASELINES  ',8X,'Q1=',F8.5,5X,'Q2=',F8.5,5X,'Q3=',F8.5,5X,'Q4=',F8.5,5X,'Q5=',F8.5,5X,'Q6=',F8.5,10X,"
      "'DZ=',F4.1,/)");
  st.units.put(OUT, kBase, {Q[1], Q[2], Q[3], Q[4], Q[5], Q[6], DZ});
  return SearchEnd::go_on;
}

}  // namespace halvorin::jarv
