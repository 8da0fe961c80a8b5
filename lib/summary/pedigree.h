// Pedigree texts of summary lines and the merit sort.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace halvorin {

// The crystal-system code followed by the sequence number in three characters, leading
// zeros shown as underscores: Cub__7, Ort_12, Tri105; out of 0..999 the number reads 999.
std::string SPEDIG6(std::string_view ASYST, int32_t ISEQ);

// Shell sort into descending order; IP(i) receives the position (from 1) that the key now
// in place i held before the sort.  Equal keys are never exchanged.  N < 1 does nothing.
template <typename Key>
void MATSORT(std::span<Key> A, std::span<int32_t> IP, int32_t N) {
  if (N < 1) return;
  for (int32_t i = 1; i <= N; ++i) IP[static_cast<size_t>(i - 1)] = i;
  int32_t M = 1;
  while (M <= N) M *= 2;
  M -= 1;
  for (;;) {
    M /= 2;
    if (M == 0) break;
    for (int32_t J = 1; J <= N - M; ++J) {
      for (int32_t I = J; I >= 1; I -= M) {
        size_t lo = static_cast<size_t>(I - 1);
        size_t hi = static_cast<size_t>(I + M - 1);
        if (!(A[hi] > A[lo])) break;
        std::swap(A[lo], A[hi]);
        std::swap(IP[lo], IP[hi]);
      }
    }
  }
}

// Real keys (the merit sort of the summary writers).
inline void MATSORTD(std::span<float> A, std::span<int32_t> IP, int32_t N) { MATSORT<float>(A, IP, N); }
// Integer keys.
inline void MATSORTI(std::span<int32_t> A, std::span<int32_t> IP, int32_t N) { MATSORT<int32_t>(A, IP, N); }

}  // namespace halvorin
