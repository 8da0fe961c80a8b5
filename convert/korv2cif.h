// KORV2CIF: one KORV dataset file to a small powder CIF file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/frame.h"
#include "convert/korvfile.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::convert::korv2cif {

inline constexpr double kDeg = 57.29577951;  // degrees per radian

struct K2CState {
  KvdContents loaded;
  std::string working_name;
  double w2 = 0.0;  // wavelength squared over 40000
};

struct QResult {
  double Q = 0.0;
  bool valid = false;
};
// Q = 1e4/d^2 from 2-theta with the zero correction; invalid outside 0 < 2-theta < 180.
QResult QFROM2TH(double two_theta, double zero, double w2);

// True for one of P, A, B, C, I, F, R1, R2 (letter case counts).
bool ABSCODE(const std::string& abs);

// The d-spacing of an observed line: from 2-theta where it gives an angle, else
// 100/sqrt(Q); nullopt (written "?") when neither is usable.
std::optional<double> d_spacing(const Dataset& ds, const ObservedLine& line);

// The 10-character wavelength text; `too_long` set to its length when it cannot be made to fit.
std::string wavelength_text(double W0, int& too_long);

// The CIF records (without line ends) for a loaded dataset.
std::vector<std::string> cif_records(const K2CState& st, const std::string& title_line);

// The title line between single quotes where CIF allows it, else as a text field.
std::vector<std::string> cif_text_value(const std::string& text);

// The whole program.
void K2CMAIN(const Arguments& args, Console& console);

}  // namespace halvorin::convert::korv2cif
