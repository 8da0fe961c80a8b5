// EVA2KORV: the binary peak files (DIF) of the Diffrac-AT / Diffrac+ software to a KORV
// dataset.  The whole file is recognised, checked and read before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::convert::eva {

inline constexpr int32_t kCapacity = 400;

enum class Layout { DiffracPlus, V2V3, V1, Unsupported };

struct DifPeaks {
  Layout layout = Layout::Unsupported;
  std::string title;  // as stored, up to its last character that is neither blank nor NUL
  double wavelength = 0.0;
  std::vector<double> two_theta;
  std::vector<float> intensity;
  // The peak records (counted from 1, in file order) that are no peaks, with the reason:
  // not among the peaks.
  struct NotUsed {
    int64_t peak = 0;
    enum class Why { NoNumber, NoAngle } why = Why::NoAngle;
  };
  std::vector<NotUsed> not_used;
  std::string refusal;  // why the file cannot be used; empty when it can
};

// The layout from the first four bytes: byte 4 "1" Diffrac+, "2" V2-V3, "PEAK" V1.
Layout recognise(std::string_view bytes);
// The bytes of the file from a position (fewer at its end).
using ByteFetch = std::function<std::string(uint64_t at, size_t count)>;
// The whole file: layout, title, wavelength and peaks in file order, or a refusal.  Only
// the header and the announced peak records are read.
DifPeaks read_dif(uint64_t size, const ByteFetch& fetch);
DifPeaks read_dif(std::string_view bytes);

// Position of the last character that is neither blank nor NUL (0 when none).
size_t NBLEN(std::string_view s);
// Sorts by ascending 2-theta; equal values keep their order.
void PKSORT(std::vector<double>& two_theta, std::vector<float>& intensity);

// The dataset records (without line ends).
std::vector<std::string> kvd_records(const std::string& name, const std::string& title, double wavelength,
                                     const std::vector<double>& two_theta, const std::vector<float>& intensity);

void E2KMAIN(const Arguments& args, Console& console);

}  // namespace halvorin::convert::eva
