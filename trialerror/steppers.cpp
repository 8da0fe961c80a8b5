// Index steppers: each call gives the next index set of a bounded family, or resets the
// indices to 0 and returns 0 when none is left.  The caller starts from all zeros.
#include <cstdlib>

#include "trialerror/druso.h"

namespace halvorin::druso {

namespace {
int32_t finished(int32_t& h, int32_t& k, int32_t& l) {
  h = 0;
  k = 0;
  l = 0;
  return 0;
}
}  // namespace

// (h,k,l) with h >= k (and k >= l in mode 0); h fastest from k upward, then k, then l.
int32_t NEXTORD(int32_t hmax, int32_t kmax, int32_t lmax, int32_t summax, int32_t mode,
                int32_t& h, int32_t& k, int32_t& l) {
  h += 1;
  for (;;) {
    if (h <= hmax && k <= kmax && h + k + l <= summax) return 1;
    // next k: h restarts at k
    k += 1;
    h = k;
    if (k <= kmax && h <= hmax && h + k + l <= summax) return 1;
    // next l
    l += 1;
    if (l > lmax) return finished(h, k, l);
    if (mode == 0) {
      h = l;
      k = l;
      if (h <= hmax && k <= kmax && h + k + l <= summax) return 1;
      return finished(h, k, l);
    }
    // mode 1: the set (0,0,l) is given without the sum test
    h = 0;
    k = 0;
    return 1;
  }
}

// (h,k,l), each from 0 to its limit, h+k+l <= summax; h fastest, then k, then l.  Mode 2
// gives every set with h*l != 0 twice, with +h and then -h.
int32_t NEXTHKL(int32_t hmax, int32_t kmax, int32_t lmax, int32_t summax, int32_t mode,
                int32_t& h, int32_t& k, int32_t& l) {
  if (mode == 2 && h > 0 && l != 0) {
    h = -h;
    return 1;
  }
  if (h < 0) h = -h;
  h += 1;
  if (h <= hmax && h + k + l <= summax) return 1;
  h = 0;
  k += 1;
  if (k <= kmax && k + l <= summax) return 1;
  k = 0;
  l += 1;
  if (l <= lmax && l <= summax) return 1;
  return finished(h, k, l);
}

// (h,k), 0 <= h <= hmax, 0 <= k <= kmax, h+k <= summax; h fastest.  Mode 2 gives +h and -h
// for h*k != 0.
int32_t NEXTHK(int32_t hmax, int32_t kmax, int32_t summax, int32_t mode, int32_t& h,
               int32_t& k) {
  if (mode == 2 && h > 0 && k != 0) {
    h = -h;
    return 1;
  }
  if (h < 0) h = -h;
  h += 1;
  if (h <= hmax && h + k <= summax) return 1;
  h = 0;
  k += 1;
  if (k <= kmax && k <= summax) return 1;
  h = 0;
  k = 0;
  return 0;
}

// (h,k,l) with 0 <= l <= lmax, |k| <= kmax, |h| <= hmax and h^2+k^2+l^2 <= bound: h fastest
// as 0, 1, -1, 2, -2, ... (only 1, 2, ... when k = l = 0), then k the same way (only 0, 1,
// 2, ... when l = 0), then l.  Mode 0 starts at (0,0,1), any other mode at (1,0,0).
int32_t NEXTSGN(int32_t hmax, int32_t kmax, int32_t lmax, int32_t bound, int32_t mode, int32_t& h,
                int32_t& k, int32_t& l) {
  auto next = [](int32_t v, bool negatives) {
    if (!negatives) return v + 1;
    return v > 0 ? -v : -v + 1;
  };
  if (h == 0 && k == 0 && l == 0) {
    if (mode == 0) {
      l = 1;
    } else {
      h = 1;
    }
    if (h * h + k * k + l * l <= bound && l <= lmax && std::abs(h) <= hmax) return 1;
  }
  for (;;) {
    h = next(h, k != 0 || l != 0);
    if (std::abs(h) > hmax) {
      k = next(k, l != 0);
      if (std::abs(k) > kmax) {
        l += 1;
        if (l > lmax) return finished(h, k, l);
        k = 0;
      }
      h = 0;
      if (k == 0 && l == 0) h = 1;
    }
    if (h == 0 && k == 0 && l == 0) continue;
    if (h * h + k * k + l * l <= bound) return 1;
  }
}

}  // namespace halvorin::druso
