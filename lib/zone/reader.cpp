/*
 * Turns a problem's cards or line file into the sorted Q values, windows and pairs that a zone
 * search works on. Values collect in VINPUT, select_lines copies the first of them to QOBS, and
 * the later stages rewrite QOBS in place. Lines count from 1 in these tables. Order matters:
 * ascending_input needs the values before sorting, drop_unusable_lines must follow the conversion
 * and sets the N20 that equality_limit reads, and the windows must come after it because neither
 * sorting nor dropping moves them with their lines.
 */
#include "lib/zone/reader.h"

#include <array>
#include <cmath>
#include <utility>

#include "lib/cell/kernel.h"
#include "lib/runtime/stop.h"
#include "lib/zone/reader_texts.h"

namespace halvorin::zone {
namespace {

// Degrees per radian, to the seven figures the zone programs' conversions use.
constexpr float kDeg = halvorin::cell::kDegreesPerRadian7;

}  // namespace

bool is_end_title(const std::string& title) {
  std::string t = title;
  // Padding makes t[3] and t[4] readable on a short card: "END" passes, while "ENDING" fails on
  // its fourth character.
  if (t.size() < 5) t.resize(5, ' ');
  const bool first = t.compare(0, 3, "END") == 0 && t[3] == ' ';
  const bool second = t[0] == ' ' && t.compare(1, 3, "END") == 0 && t[4] == ' ';
  return first || second;
}

std::string title_of(const std::string& card) {
  std::string title = card.size() > 80 ? card.substr(0, 80) : card;
  title.resize(80, ' ');
  return title;
}

void clear_lines(LineData& ln) {
  ln.NOBS = 0;
  ln.N20 = 0;
  ln.QOBS.fill(0.0f);
  ln.QLOW.fill(0.0f);
  ln.QHIGH.fill(0.0f);
  ln.INTCODE.fill("   ");
  ln.NINPUT = 0;
  ln.VINPUT.fill(0.0f);
  ln.CINPUT.fill("   ");
  ln.QEQUAL = 0.0f;
  ln.ABCMIN = 0.0f;
}

void keep_value(LineData& ln, float v, const std::string& code, int32_t& overflow) {
  // Written as a negation so that NaN is dropped too, along with zero and negative values.
  if (!(v >= 0.1f)) return;
  if (ln.NINPUT >= kMaxInput) {
    ++overflow;
    return;
  }
  ++ln.NINPUT;
  ln.VINPUT[static_cast<size_t>(ln.NINPUT)] = v;
  ln.CINPUT[static_cast<size_t>(ln.NINPUT)] =
      code.size() >= 3 ? code.substr(0, 3) : code + std::string(3 - code.size(), ' ');
}

void read_line_cards(LineData& ln, const std::function<std::string()>& next_card,
                     const std::function<void(const halvorin::Layout&, const std::string&,
                                              std::initializer_list<halvorin::InItem>)>& read,
                     const halvorin::Layout& values, const halvorin::Layout& with_codes, bool intens,
                     int32_t& overflow) {
  for (;;) {
    const std::string card = next_card();
    std::array<float, 8> v{};
    std::array<std::string, 8> c{};
    if (intens)
      read(with_codes, card,
           {&v[0], &c[0], &v[1], &c[1], &v[2], &c[2], &v[3], &c[3], &v[4], &c[4], &v[5], &c[5], &v[6], &c[6],
            &v[7], &c[7]});
    else
      read(values, card, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]});
    // Magnitudes are summed so that 5 and -5 do not cancel and end the lines early.
    float sum = 0.0f;
    for (float x : v) sum += std::fabs(x);
    if (!(sum >= 0.1f)) return;  // the blank card ends the lines
    for (size_t i = 0; i < 8; ++i) keep_value(ln, v[i], intens ? c[i] : std::string("   "), overflow);
  }
}

LineFile open_line_file(halvorin::Arguments& args, halvorin::Console& console,
                        const std::vector<std::string>& own_files) {
  LineFile f;
  f.name = halvorin::file_name(args, console);
  // The comparison comes before the open and goes by file, not by spelling: one of the run's own
  // files reached through a link is refused as well.
  for (const auto& own : own_files)
    if (halvorin::same_file(f.name, own)) halvorin::error_stop(halvorin::open_error(f.name));
  f.file = std::make_unique<halvorin::InputFile>();
  f.file->open_or_stop(f.name);
  return f;
}

void read_line_file(halvorin::InputFile& in, LineData& ln, int32_t& overflow) {
  int32_t n = 0;
  halvorin::read_or_stop(reader_texts::kLineFileCount, in, {&n});
  // The variable done counts the values taken from the file, including those keep_value skips.
  // With n = 5 the second record gives one value and its other three are ignored; n of zero or
  // less reads no record.
  for (int32_t done = 0; done < n;) {
    std::array<float, 4> v{};
    halvorin::read_or_stop(reader_texts::kLineFileValues, in, {&v[0], &v[1], &v[2], &v[3]});
    for (size_t i = 0; i < 4 && done < n; ++i, ++done) keep_value(ln, v[i], "   ", overflow);
  }
}

void select_lines(LineData& ln) {
  ln.NOBS = ln.NINPUT < kMaxLines ? ln.NINPUT : kMaxLines;
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    ln.QOBS[static_cast<size_t>(i)] = ln.VINPUT[static_cast<size_t>(i)];
    ln.INTCODE[static_cast<size_t>(i)] = ln.CINPUT[static_cast<size_t>(i)];
  }
}

bool ascending_input(const LineData& ln) {
  for (int32_t i = 2; i <= 6 && i <= ln.NOBS; ++i)
    if (ln.QOBS[static_cast<size_t>(i)] < ln.QOBS[static_cast<size_t>(i - 1)]) return false;
  return true;
}

void sort_and_remove_duplicates(float* q, std::string* code, int32_t& n, int32_t MODE, bool clear_vacated,
                                const std::function<void(float)>& duplicate) {
  const float s = MODE == 1 ? 1.0f : -1.0f;
  // Each round sorts, removes at most one duplicate and starts again, because the last line moved
  // into the gap can break the order. For 10, 10, 20, 30 in ascending mode the second 10 is
  // overwritten by 30 and n drops to 3; the next sort gives 10, 20, 30. A value present three
  // times is therefore reported twice.
  for (;;) {
    for (int32_t i = 2; i <= n; ++i) {
      const float v = q[i];
      const std::string c = code[i];
      int32_t j = i - 1;
      while (j >= 1 && s * q[j] > s * v) {
        q[j + 1] = q[j];
        code[j + 1] = code[j];
        --j;
      }
      q[j + 1] = v;
      code[j + 1] = c;
    }
    bool removed = false;
    for (int32_t i = 1; i < n; ++i) {
      if (std::fabs(q[i + 1] - q[i]) <= 0.0001f) {
        if (duplicate) duplicate(q[i]);
        q[i + 1] = q[n];
        code[i + 1] = code[n];
        if (clear_vacated) {
          q[n] = 0.0f;
          code[n] = "   ";
        }
        --n;
        removed = true;
        break;
      }
    }
    if (!removed) return;
  }
}

void sort_and_remove_duplicates(LineData& ln, int32_t MODE, const std::function<void(float)>& duplicate) {
  sort_and_remove_duplicates(ln.QOBS.data(), ln.INTCODE.data(), ln.NOBS, MODE, true, duplicate);
}

bool two_theta_input(const LineData& ln) {
  float largest = 0.0f;
  for (int32_t i = 1; i <= ln.NOBS; ++i)
    if (ln.QOBS[static_cast<size_t>(i)] > largest) largest = ln.QOBS[static_cast<size_t>(i)];
  return largest < 180.0f;
}

void set_q_from_two_theta(LineData& ln, float wavel, float xcorr) {
  for (int32_t i = 1; i <= ln.NOBS; ++i)
    ln.QOBS[static_cast<size_t>(i)] = cell::q_from_two_theta(ln.QOBS[static_cast<size_t>(i)] + xcorr, wavel, kDeg);
}

void set_q_from_d(LineData& ln) {
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    const float d = ln.QOBS[static_cast<size_t>(i)];
    // A d of 5 gives Q = 400. Larger d means smaller Q, so lines sorted by descending d end up
    // with ascending Q.
    ln.QOBS[static_cast<size_t>(i)] = cell::q_from_d(d);
  }
}

void drop_unusable_lines(LineData& ln) {
  int32_t kept = 0;
  for (int32_t i = 1; i <= ln.NOBS; ++i)
    if (std::isfinite(ln.QOBS[static_cast<size_t>(i)]) && ln.QOBS[static_cast<size_t>(i)] > 0.0f) {
      ++kept;
      ln.QOBS[static_cast<size_t>(kept)] = ln.QOBS[static_cast<size_t>(i)];
      ln.INTCODE[static_cast<size_t>(kept)] = ln.INTCODE[static_cast<size_t>(i)];
    }
  for (int32_t i = kept + 1; i <= ln.NOBS; ++i) {
    ln.QOBS[static_cast<size_t>(i)] = 0.0f;
    ln.INTCODE[static_cast<size_t>(i)] = "   ";
  }
  ln.NOBS = kept;
  ln.N20 = ln.NOBS < kFitLines ? ln.NOBS : kFitLines;
}

void tolerance_windows(LineData& ln, float tolg) {
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    const float q = ln.QOBS[static_cast<size_t>(i)];
    // The two branches meet at Q = 1000. With tolg = 3, Q = 2000 gets t = 6 and the window 1994 to
    // 2006.
    const float t = q <= 1000.0f ? tolg : 0.001f * tolg * q;
    ln.QLOW[static_cast<size_t>(i)] = q - t;
    ln.QHIGH[static_cast<size_t>(i)] = q + t;
  }
}

float closest_spacing(const float* q, int32_t n, float start, float close_below,
                      const std::function<void(int32_t, float)>& close) {
  float m = start;
  for (int32_t i = 2; i <= n; ++i) {
    const float d = q[i] - q[i - 1];
    if (d <= m) {
      m = d;
      if (d < close_below && close) close(i - 1, d);
    }
  }
  return m;
}

float equality_limit(const LineData& ln, float e0_override, const std::function<void(int32_t, float)>& close) {
  float e0 = 0.0005f * ln.QOBS[static_cast<size_t>(ln.N20)];
  if (e0 < 0.8f) e0 = 0.8f;
  if (e0_override > 0.0f) e0 = e0_override;
  // The walk starts at 4*E0, so the result is never above E0. With E0 = 0.8 and differences 5, 1.2
  // and 1.4, only 1.2 is passed to close, since 1.4 is above the minimum by then, and the limit is
  // 0.3.
  return closest_spacing(ln.QOBS.data(), ln.NOBS, 4.0f * e0, 2.0f * e0, close) / 4.0f;
}

bool for_each_line_pair(const LineData& ln, int32_t nq1, int32_t nq2,
                        const std::function<bool(float, float)>& store) {
  for (int32_t i = 1; i <= nq1 && i <= kMaxLines; ++i)
    for (int32_t j = i; j <= nq2 && j <= kMaxLines; ++j) {
      const float qi = ln.QOBS[static_cast<size_t>(i)], qj = ln.QOBS[static_cast<size_t>(j)];
      // For qi = 100 a qj of 400 is skipped and 406 is kept. With i = j the difference is 3*qi, so
      // a line below Q = 2 is not paired with itself.
      if (!(std::fabs(4.0f * qi - qj) >= 6.0f)) continue;
      if (!store(qi, qj)) return false;
    }
  return true;
}

bool build_line_pairs(const LineData& ln, CombinationTable& cb, int32_t nq1, int32_t nq2) {
  // The walk returns true when it finishes, this function when the table is full, hence the
  // negation. Rows are appended after the current NCOMB, which is not reset here.
  return !for_each_line_pair(ln, nq1, nq2, [&cb](float qi, float qj) {
    if (cb.NCOMB >= kCombRows) return false;
    ++cb.NCOMB;
    cb.COMB[static_cast<size_t>(cb.NCOMB)] = {0.0f, qi, qj, 0.0f, 0.0f};
    return true;
  });
}

LineData doubled_windows(const LineData& ln) {
  LineData d = ln;
  for (int32_t i = 1; i <= d.NOBS; ++i) {
    const size_t u = static_cast<size_t>(i);
    // Each side is doubled by itself: 98 to 103 around 100 becomes 96 to 106.
    d.QLOW[u] = d.QOBS[u] - 2.0f * (d.QOBS[u] - d.QLOW[u]);
    d.QHIGH[u] = d.QOBS[u] + 2.0f * (d.QHIGH[u] - d.QOBS[u]);
  }
  return d;
}

}  // namespace halvorin::zone
