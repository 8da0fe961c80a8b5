// A table numbered from 1, as the classic blocks number their lines, rows and columns:
// t[i] is element i for i = 1..N, indexed by the programs' own int32_t counters.  Element 0
// stays in the storage (unused, or a guard where a block says so), so a table keeps the size
// and layout of its classic declaration and &t[1] is the address of the first element.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace halvorin {

template <typename T, int32_t N>
class OneBased {
  static_assert(N >= 0, "a table of N elements numbered 1..N");

 public:
  static constexpr int32_t kLast = N;

  constexpr T& operator[](int32_t i) {
    assert(i >= 0 && i <= N);
    return elements_[static_cast<size_t>(i)];
  }
  constexpr const T& operator[](int32_t i) const {
    assert(i >= 0 && i <= N);
    return elements_[static_cast<size_t>(i)];
  }

  // Elements 1..N, for a loop over the table.
  constexpr T* begin() { return elements_.data() + 1; }
  constexpr T* end() { return elements_.data() + N + 1; }
  constexpr const T* begin() const { return elements_.data() + 1; }
  constexpr const T* end() const { return elements_.data() + N + 1; }

  // Every element, element 0 included.
  constexpr void fill(const T& value) { elements_.fill(value); }

  friend constexpr bool operator==(const OneBased&, const OneBased&) = default;

 private:
  std::array<T, static_cast<size_t>(N) + 1> elements_{};
};

}  // namespace halvorin
