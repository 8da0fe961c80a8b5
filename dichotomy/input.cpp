#include "dichotomy/input.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "lib/runtime/stop.h"
#include "dichotomy/control.h"
#include "dichotomy/edge_limits.h"

namespace halvorin::merdan {

using halvorin::Layout;

namespace {

// The cards as the line after "ERROR IN READING !" names them.
constexpr const char* kCardNames[6] = {"",
                                       "CARD 1 (TITLE)",
                                       "CARD 2 (N_LINES, DATA_KIND, DO_CUB ... DO_TRI)",
                                       "CARD 3 (A_MAX ... BETA_MAX)",
                                       "CARD 4 (WAVE_LEN ... DENS_ERR)",
                                       "CARD 5 (TOL_2TH, MERIT_MIN)"};

// The value a read could not take, as the reader quoted it.
std::string value_read(const halvorin::ReadResult& r) {
  const size_t first = r.detail.find('\'');
  const size_t last = r.detail.rfind('\'');
  if (first == std::string::npos || last <= first) return "A VALUE";
  return "'" + r.detail.substr(first + 1, last - first - 1) + "'";
}

// "ERROR IN READING !" to the listing and the console, and on the console the line after it
// with the file, the record and what was being read, or the user cannot tell which card or
// line is wrong.  The run ends here without elapsed time or references.
[[noreturn]] void reading_failed(MerdanState& s, const halvorin::ReadResult& r, const std::string& what_missing,
                                 const std::string& field) {
  const std::string msg = halvorin::list_record({"ERROR IN READING !"});
  s.units.put({Unit::LISTING, Unit::CONSOLE}, msg);
  const std::string where = " " + r.file + ", RECORD " + std::to_string(r.record) + " : ";
  if (r.status == halvorin::ReadStatus::end_of_file)
    s.units.put(Unit::CONSOLE, where + "END OF FILE, " + what_missing);
  else
    s.units.put(Unit::CONSOLE, where + value_read(r) + " CANNOT BE READ AS A NUMBER IN " + field);
  halvorin::error_stop("");
}

void read_card_or_fail(MerdanState& s, const halvorin::ReadResult& r, int32_t card) {
  if (!r.ok()) reading_failed(s, r, std::string(kCardNames[card]) + " MISSING OR INCOMPLETE", kCardNames[card]);
}

// The lines given before a read of the line positions failed: the targets are preset to NaN,
// which no read stores, so the last one that holds a number is the last line given.
int32_t lines_given(const InputCards& in) {
  int32_t given = 0;
  for (int32_t i = 0; i < in.N_LINES; ++i)
    if (!std::isnan(in.pos[i])) given = i + 1;
  return given;
}

[[noreturn]] void lines_failed(MerdanState& s, const halvorin::ReadResult& r, int32_t given) {
  const InputCards& in = s.in;
  reading_failed(s, r,
                 "ONLY " + std::to_string(given) + " OF THE " + std::to_string(in.N_LINES) + " LINES OF CARD 2 GIVEN",
                 "LINE " + std::to_string(given + 1));
}

bool is_kind(int32_t kind, int32_t k) { return kind == k; }

// Whether some number of formula units from 1 to 50 gives a volume domain that meets the
// volume limits, as the density domains of the searches are formed.
bool density_volume_within_limits(const InputCards& in) {
  const FormulaUnitVolumes v = formula_unit_volumes(in);
  for (int32_t z = 1; z <= 50; ++z) {
    const float low = static_cast<float>(z) * v.low, high = static_cast<float>(z) * v.high;
    if (!(high < in.VOL_MIN) && low < in.VOL_MAX) return true;
  }
  return false;
}

}  // namespace

float beta_min_or_default(const InputCards& in) { return in.BETA_MIN == 0.0f ? 90.0f : in.BETA_MIN; }
float beta_max_or_default(const InputCards& in) { return in.BETA_MAX == 0.0f ? 125.0f : in.BETA_MAX; }

bool density_mode(const InputCards& in) { return in.MOL_WT * in.DENS_MEAS * in.DENS_ERR > 1.0E-4f; }

float mass_per_formula_unit(const InputCards& in) { return in.MOL_WT / 0.60225302f; }

FormulaUnitVolumes formula_unit_volumes(const InputCards& in) {
  const float mperz = mass_per_formula_unit(in);
  return {mperz / (in.DENS_MEAS + in.DENS_ERR), mperz / (in.DENS_MEAS - in.DENS_ERR)};
}

void refuse_input(MerdanState& s, const std::string& message) {
  const std::string msg = halvorin::list_record({message});
  s.units.put({Unit::LISTING, Unit::CONSOLE}, msg);
  halvorin::error_stop("");
}

void read_cards(MerdanState& s, halvorin::RecordSource& input) {
  InputCards& in = s.in;
  static const Layout kTitle("(A64)");
  in.title.clear();
  read_card_or_fail(s, kTitle.read(input, {&in.title}), 1);
  in.title.resize(64, ' ');
  read_card_or_fail(s, halvorin::read_list(input, {&in.N_LINES, &in.DATA_KIND, &in.DO_CUB, &in.DO_TET,
                                                    &in.DO_HEX, &in.DO_ORT, &in.DO_MON, &in.DO_TRI}), 2);
  read_card_or_fail(s, halvorin::read_list(input, {&in.A_MAX, &in.B_MAX, &in.C_MAX, &in.VOL_MIN,
                                                    &in.VOL_MAX, &in.BETA_MIN, &in.BETA_MAX}), 3);
  read_card_or_fail(s, halvorin::read_list(input, {&in.WAVE_LEN, &in.MOL_WT, &in.DENS_MEAS,
                                                    &in.DENS_ERR}), 4);
  apply_defaults_and_constants(s);
  read_card_or_fail(s, halvorin::read_list(input, {&in.TOL_2TH, &in.MERIT_MIN}), 5);
  s.main.TSTART = elapsed_clock();
  if (in.MERIT_MIN == 0.0f) in.MERIT_MIN = 5.0f;
  s.run.MERIT_MIN = in.MERIT_MIN;

  check_header(s);

  // Lines: with individual errors every line is one read of two values; otherwise one
  // read takes all positions.
  if (in.TOL_2TH == 1.0f) {
    for (int32_t i = 0; i < in.N_LINES; ++i) {
      const halvorin::ReadResult r = halvorin::read_list(input, {&in.pos[i], &in.err[i]});
      if (!r.ok()) lines_failed(s, r, i);
    }
  } else {
    std::vector<halvorin::InItem> items;
    for (int32_t i = 0; i < in.N_LINES; ++i) {
      in.pos[i] = std::numeric_limits<float>::quiet_NaN();
      items.emplace_back(&in.pos[i]);
    }
    const halvorin::ReadResult r = halvorin::read_list(input, items);
    if (!r.ok()) lines_failed(s, r, lines_given(in));
    // Positions that a slash or an empty value leave unread are 0.
    for (int32_t i = 0; i < in.N_LINES; ++i)
      if (std::isnan(in.pos[i])) in.pos[i] = 0.0f;
  }
}

void apply_defaults_and_constants(MerdanState& s) {
  InputCards& in = s.in;
  LineTab& lt = s.lt;
  if (in.WAVE_LEN == 0.0f) in.WAVE_LEN = 1.540598f;
  if (in.A_MAX == 0.0f) in.A_MAX = 20.0f;
  if (in.B_MAX == 0.0f) in.B_MAX = 20.0f;
  if (in.C_MAX == 0.0f) in.C_MAX = 20.0f;
  if (in.VOL_MAX == 0.0f) in.VOL_MAX = 1500.0f;
  const float pi = 4.0f * std::atan(1.0f);
  lt.RAD = pi / 180.0f;
  lt.DEG = 180.0f / pi;
  lt.HALFLAM = in.WAVE_LEN / 2.0f;
  lt.STEP[0] = 0.4f;
  for (int32_t l = 1; l < 7; ++l) lt.STEP[l] = lt.STEP[l - 1] / 2.0f;
  lt.QSCALE = 1.0E8f;
  lt.INUNIT = 7;
  lt.OUTUNIT = 8;
}

// Limits that no cell can use would only make the scans run on without end: a volume
// limit the domain records cannot show, an edge that is not positive, or a beta range
// outside 0 to 180 degrees.  An edge limit longer than any edge a cell within the volume
// limit can have excludes no cell: it is lowered once the lines are known.
void check_limits(MerdanState& s) {
  const InputCards& in = s.in;
  if (!(in.VOL_MIN >= 0.0f && in.VOL_MAX > 0.0f && in.VOL_MIN <= in.VOL_MAX &&
        in.VOL_MAX <= kLargestVolume))
    refuse_input(s, "THE VOLUME LIMITS MUST LIE BETWEEN 0 AND 9999.99 A**3, THE MINIMUM NOT ABOVE THE MAXIMUM !");
  for (const float edge : {in.A_MAX, in.B_MAX, in.C_MAX}) {
    if (!(edge > 0.0f)) refuse_input(s, "THE EDGE LIMITS MUST BE POSITIVE !");
  }
  if (in.DO_MON != 0) {
    const float beta_min = beta_min_or_default(in), beta_max = beta_max_or_default(in);
    if (!(beta_min > 0.0f && beta_max < 180.0f && beta_min <= beta_max))
      refuse_input(s, "THE BETA LIMITS MUST LIE BETWEEN 0 AND 180 DEG., THE MINIMUM NOT ABOVE THE MAXIMUM !");
  }
}

// Input that the searches cannot work with is refused here, before the lines are read.
void check_header(MerdanState& s) {
  const InputCards& in = s.in;
  if (in.N_LINES < 1 || in.N_LINES > kMaxLines) {
    // No line table can be built: say so and end in the final block, without a search.
    s.units.put({Unit::LISTING, Unit::CONSOLE}, Layout("(/,1X,'NUMBER OF LINES =',I6,' : IT MUST LIE BETWEEN 1 AND 50 !')"),
                {in.N_LINES});
    final_block(s, RunEnd::refused);
  }
  if (in.DATA_KIND < 1 || in.DATA_KIND > 4)
    refuse_input(s, "DATA KIND MUST BE 1 (THETA), 2 (2-THETA), 3 (D) OR 4 (Q) !");
  if (!(in.WAVE_LEN > 0.0f) || !std::isfinite(in.WAVE_LEN))
    refuse_input(s, "THE WAVELENGTH MUST BE POSITIVE !");
  if (in.TOL_2TH < 0.0f || !std::isfinite(in.TOL_2TH))
    refuse_input(s, "THE ERROR ON THE LINES MUST BE POSITIVE !");
  check_limits(s);
  // A deck that switches every search off would list its input and end as if it had searched.
  if (in.DO_CUB == 0 && in.DO_TET == 0 && in.DO_HEX == 0 && in.DO_ORT == 0 && in.DO_MON == 0 && in.DO_TRI == 0)
    refuse_input(s, "NO CRYSTAL SYSTEM TO SEARCH : DO_CUB ... DO_TRI ARE ALL 0 !");
  if (density_mode(in)) {
    if (in.MOL_WT <= 0.0f || in.DENS_MEAS <= 0.0f || in.DENS_ERR <= 0.0f)
      refuse_input(s, "MOLECULAR WEIGHT, DENSITY AND DENSITY ERROR MUST BE POSITIVE !");
    if (in.DENS_ERR >= in.DENS_MEAS)
      refuse_input(s, "THE DENSITY ERROR MUST BE SMALLER THAN THE DENSITY !");
    // The density mode scans the volumes of 1 to 50 formula units within the volume limits:
    // with none there, every search would pass over every domain and the run end as if it
    // had searched.
    if (!density_volume_within_limits(in))
      refuse_input(s, "THE DENSITY GIVES NO CELL VOLUME WITHIN THE VOLUME LIMITS FOR 1 TO 50 FORMULA UNITS !");
  }
  check_ranges_searched(s);
}

// Below cubic the volume-shell scans need a volume between the limits, and the monoclinic
// scan an angle between its beta limits (a range is scanned only from below its upper
// limit): a deck that asks only for scans left without either would search nothing and end
// as if it had.  The cubic scan tests the cells about the one volume it is given.
void check_ranges_searched(MerdanState& s) {
  const InputCards& in = s.in;
  const bool volumes = density_mode(in) || in.VOL_MIN < in.VOL_MAX;
  const bool only_monoclinic =
      in.DO_MON != 0 && in.DO_CUB == 0 && in.DO_TET == 0 && in.DO_HEX == 0 && in.DO_ORT == 0 && in.DO_TRI == 0;
  if (in.DO_CUB == 0 && !volumes)
    refuse_input(s, "THE VOLUME LIMITS ENCLOSE NO VOLUME TO SEARCH : THE MINIMUM MUST BE BELOW THE MAXIMUM !");
  const float beta_min = beta_min_or_default(in), beta_max = beta_max_or_default(in);
  if (only_monoclinic && !(beta_min < beta_max))
    refuse_input(s, "THE BETA LIMITS ENCLOSE NO ANGLE TO SEARCH : THE MINIMUM MUST BE BELOW THE MAXIMUM !");
}

// A position outside what the wavelength allows has no Bragg angle: refused.
void check_lines(MerdanState& s) {
  const InputCards& in = s.in;
  const float lambda = in.WAVE_LEN;
  for (int32_t i = 0; i < in.N_LINES; ++i) {
    const float x = in.pos[i];
    bool ok = std::isfinite(x) && x > 0.0f;
    switch (in.DATA_KIND) {
      case 1: ok = ok && x < 90.0f; break;
      case 2: ok = ok && x < 180.0f; break;
      case 3: ok = ok && x > lambda / 2.0f; break;
      default: ok = ok && 1.0E-4f * x * lambda * lambda < 4.0f; break;
    }
    if (!ok)
      refuse_input(s, "LINE " + std::to_string(i + 1) +
                          " IS INCONSISTENT WITH THE WAVELENGTH (D <= LAMBDA/2 OR THETA >= 90 DEG.) !");
    if (in.TOL_2TH == 1.0f && !(in.err[i] > 0.0f && std::isfinite(in.err[i])))
      refuse_input(s, "THE ERROR OF LINE " + std::to_string(i + 1) + " MUST BE POSITIVE !");
  }
}

void derive_line_errors(MerdanState& s) {
  InputCards& in = s.in;
  LineTab& lt = s.lt;
  RunBlk& run = s.run;
  const float lambda = in.WAVE_LEN;
  if (in.TOL_2TH == 1.0f) {
    run.ERRMAX = 0.0f;
    for (int32_t i = 0; i < in.N_LINES; ++i) {
      const float x = in.pos[i];
      const float e = in.err[i];
      float e2t = 0.0f;  // error in degrees 2-theta
      switch (in.DATA_KIND) {
        case 2: e2t = e; break;
        case 3:
          // x > lambda/2 was checked, so the root is real and non-zero.
          e2t = lt.DEG * 2.0f * lambda * e / (x * std::sqrt(4.0f * x * x - lambda * lambda));
          break;
        case 4: {
          const float xp = 1.0E-4f * x;
          const float ep = 1.0E-4f * e;
          e2t = lt.DEG * lambda * ep / std::sqrt(xp * (4.0f - lambda * lambda * xp));
          break;
        }
        default: e2t = 2.0f * e; break;
      }
      e2t += 0.015f;
      if (e2t > run.ERRMAX) run.ERRMAX = e2t;
    }
  } else {
    if (in.TOL_2TH == 0.0f) in.TOL_2TH = 0.03f;
    run.ERRMAX = in.TOL_2TH + 0.015f;
    const float t = in.TOL_2TH / 2.0f;
    for (int32_t i = 0; i < in.N_LINES; ++i) {
      const float x = in.pos[i];
      switch (in.DATA_KIND) {
        case 1: in.err[i] = t; break;
        case 2: in.err[i] = in.TOL_2TH; break;
        case 3: in.err[i] = (x / lambda) * std::sqrt(4.0f * x * x - lambda * lambda) * lt.RAD * t; break;
        case 4: {
          const float xp = 1.0E-4f * x;
          in.err[i] = 1.0E4f * 2.0f * lt.RAD * t * std::sqrt(xp * (4.0f - lambda * lambda * xp)) / lambda;
          break;
        }
        default: in.err[i] = 0.0f; break;
      }
    }
  }
}

void list_input_lines(MerdanState& s) {
  const InputCards& in = s.in;
  const halvorin::UnitTable& out = s.units;
  out.put(Unit::LISTING, Layout("('1',/,' ',6X,68('-'),/,' ',6X,'| ',A64,' |',/,' ',6X,68('-'))"), {in.title});
  out.put(Unit::LISTING, Layout("(/,36X,'INPUT DATA',/,36X,10('*'))"));
  switch (in.DATA_KIND) {
    case 1:
      out.put(Unit::LISTING, Layout("(12X,'EXPERIMENTAL',35X,'EXPERIMENTAL',/,15X,'THETA',43X,'ERROR',/)"));
      break;
    case 2:
      out.put(Unit::LISTING, Layout("(12X,'EXPERIMENTAL',35X,'EXPERIMENTAL',/,14X,'2-THETA',42X,'ERROR',/)"));
      break;
    case 3:
      out.put(Unit::LISTING, Layout("(12X,'EXPERIMENTAL',35X,'EXPERIMENTAL',/,14X,'D VALUES',41X,'ERROR',/)"));
      break;
    default:
      out.put(Unit::LISTING, Layout("(12X,'EXPERIMENTAL',35X,'EXPERIMENTAL',/,14X,'Q VALUES',41X,'ERROR',/)"));
      break;
  }
  static const Layout kLine("(11X,F10.3,36X,F10.3)");
  static const Layout kLineD("(11X,F10.4,37X,F10.4)");
  for (int32_t i = 0; i < in.N_LINES; ++i) {
    if (in.DATA_KIND == 3)
      out.put(Unit::LISTING, kLineD, {in.pos[i], in.err[i]});
    else
      out.put(Unit::LISTING, kLine, {in.pos[i], in.err[i]});
  }
}

void convert_lines(MerdanState& s) {
  const InputCards& in = s.in;
  LineTab& lt = s.lt;
  lt.EPSMEAN = 0.0f;
  for (int32_t i = 0; i < in.N_LINES; ++i) {
    const float x = in.pos[i];
    const float e = in.err[i];
    float d = 0.0f, dd = 0.0f;
    if (is_kind(in.DATA_KIND, 1) || is_kind(in.DATA_KIND, 2)) {
      const float f = in.DATA_KIND == 1 ? 1.0f : 0.5f;
      const float g = in.DATA_KIND == 1 ? 2.0f : 1.0f;
      lt.TTLIN[i] = g * x;
      const float theta = x * lt.RAD * f;  // in (0, 90) degrees: checked with the input
      d = lt.HALFLAM / std::sin(theta);
      lt.EPSMEAN += g * e;
      dd = d * e * lt.RAD * f / std::tan(theta);
    } else if (is_kind(in.DATA_KIND, 3)) {
      d = x;
      dd = e;
      const float theta = std::asin(lt.HALFLAM / d);  // d > lambda/2: checked
      lt.TTLIN[i] = 2.0f * theta * lt.DEG;
      lt.EPSMEAN += 2.0f * lt.DEG * std::tan(theta) * dd / d;
    } else {
      lt.QLIN[i] = 1.0E-4f * x;
      lt.QERR[i] = 1.0E-4f * e;
      d = 1.0f / std::sqrt(lt.QLIN[i]);
      dd = d * lt.QERR[i] / (2.0f * lt.QLIN[i]);
      const float theta = std::asin(std::fmin(lt.HALFLAM / d, 1.0f));
      lt.TTLIN[i] = 2.0f * theta * lt.DEG;
      lt.EPSMEAN += 2.0f * lt.DEG * std::tan(theta) * dd / d;
    }
    lt.DLIN[i] = d;
    lt.DERR[i] = dd;
    if (in.DATA_KIND != 4) {
      lt.QLIN[i] = 1.0f / (d * d);
      lt.QERR[i] = 2.0f * dd / (d * d * d);
    }
  }
  lt.EPSMEAN /= static_cast<float>(in.N_LINES);  // N_LINES >= 1: checked
  lt.NLIN = in.N_LINES;
  // Volume estimate from the last line; 1/N - 0.0052 stays positive for N <= 50.
  const float dn = lt.DLIN[in.N_LINES - 1];
  s.main.VOLEST = 0.6f * std::pow(dn, 3.0f) / (1.0f / static_cast<float>(in.N_LINES) - 0.0052f);
}

// A line whose error window reaches Q = 0 admits an infinitely long spacing: the searches
// then have no bound on the cell and would scan on without end.  Refused.
void check_windows(MerdanState& s) {
  const LineTab& lt = s.lt;
  for (int32_t i = 0; i < s.in.N_LINES; ++i) {
    if (!(lt.QLIN[i] - lt.QERR[i] > 0.0f))
      refuse_input(s, "THE ERROR OF LINE " + std::to_string(i + 1) +
                          " IS TOO LARGE: ITS WINDOW REACHES AN INFINITE D-SPACING !");
  }
}

namespace {

void drop_line_two(LineTab& lt) {
  // With one line left, "line 2" is a line dropped before: nothing moves, so the first
  // line is not overwritten by it.
  if (lt.NLIN <= 1) {
    lt.NLIN = 0;
    return;
  }
  // Line 2 moves behind the lines in use; lines 3..NLIN move up one place.
  auto rotate = [&](auto& arr) {
    auto kept = arr[1];
    for (int32_t j = 1; j + 1 < lt.NLIN; ++j) arr[j] = arr[j + 1];
    arr[lt.NLIN - 1] = kept;
  };
  rotate(lt.DLIN);
  rotate(lt.QLIN);
  rotate(lt.IQLIN);
  rotate(lt.TTLIN);
  rotate(lt.DERR);
  rotate(lt.QERR);
  rotate(lt.IQERR);
  lt.NLIN -= 1;
}

}  // namespace

void harmonic_check(MerdanState& s) {
  LineTab& lt = s.lt;
  // Place 2 holds a line (in use or dropped) only when at least two were read.
  if (s.in.N_LINES < 2) return;
  while (lt.NLIN > 0) {
    const float ratio = lt.DLIN[0] / lt.DLIN[1];  // d > 0: checked with the input
    if (!(ratio < 1.0E6f)) return;
    const int32_t k = static_cast<int32_t>(std::lround(ratio));
    if (k == 1) return;
    if (!(std::fabs(static_cast<float>(k) * lt.DLIN[1] - lt.DLIN[0]) <
          static_cast<float>(k) * lt.DERR[1] + lt.DERR[0]))
      return;
    drop_line_two(lt);
  }
}

bool scale_lines(MerdanState& s) {
  LineTab& lt = s.lt;
  const double top = static_cast<double>(std::numeric_limits<int32_t>::max());
  for (int32_t i = 0; i < s.in.N_LINES; ++i) {
    const float q = lt.QLIN[i] * lt.QSCALE;
    const float e = lt.QERR[i] * lt.QSCALE;
    // Q' above 21 A**-2 (d below 0.22 A) has no place in the integer Q units.
    if (!(q >= 0.0f && q < top && e >= 0.0f && e < top)) return false;
    lt.IQLIN[i] = static_cast<int32_t>(q);
    lt.IQERR[i] = static_cast<int32_t>(e);
  }
  return true;
}

void list_limits_and_warning(MerdanState& s) {
  InputCards& in = s.in;
  LineTab& lt = s.lt;
  const halvorin::UnitTable& out = s.units;
  if (in.DO_MON != 0) {
    in.BETA_MIN = beta_min_or_default(in);
    in.BETA_MAX = beta_max_or_default(in);
  }
  const std::vector<std::string> lowered = lower_edge_limits(s);
  out.put(Unit::LISTING, Layout("(/,/,21X,42('*'),/)"));
  if (in.DO_MON != 0) {
    out.put(Unit::LISTING, Layout("(5X,'|',3X,'----  PARAMETER LIMITS  ----',4X,'|',3X,'|',5X,"
                    "'---  VOLUME LIMITS  ---',6X,'|',/,5X,'|',35X,'|',3X,'|',34X,'|')"));
    out.put(Unit::LISTING, Layout("(5X,'|',1X,'A MAXIMUM    =',F8.2,' A',10X,'|',3X,'|',1X,"
                    "'VOLUME MINIMUM =',F8.2,' A**3',4X,'|')"),
             {in.A_MAX, in.VOL_MIN});
    out.put(Unit::LISTING, Layout("(5X,'|',1X,'B MAXIMUM    =',F8.2,' A',10X,'|',3X,'|',1X,"
                    "'VOLUME MAXIMUM =',F8.2,' A**3',4X,'|')"),
             {in.B_MAX, in.VOL_MAX});
    out.put(Unit::LISTING, Layout("(5X,'|',1X,'C MAXIMUM    =',F8.2,' A',10X,'|',3X,'|',30X,'    |')"),
             {in.C_MAX});
    out.put(Unit::LISTING, Layout("(5X,'|',1X,'BETA MINIMUM =',F8.2,' Deg.',7X,'|',3X,'|',34X,'|')"),
             {in.BETA_MIN});
    out.put(Unit::LISTING, Layout("(5X,'|',1X,'BETA MAXIMUM =',F8.2,' Deg.',7X,'|',3X,'|',34X,'|')"),
             {in.BETA_MAX});
    out.put(Unit::LISTING, Layout("(6X,35('-'),5X,34('-'),/)"));
  } else if (static_cast<int64_t>(in.DO_CUB) + in.DO_TET + in.DO_HEX + in.DO_ORT == 0) {
    // the flags are any integers the card holds: their sum is taken in 64 bits
    out.put(Unit::LISTING, Layout("(24X,9('-'),'---  VOLUME LIMITS  ---',8('-'),/,24X,'|',38X,'|')"));
    out.put(Unit::LISTING, Layout("(24X,'|',' VOLUME MINIMUM =',F8.2,' A**3',8X,'|')"), {in.VOL_MIN});
    out.put(Unit::LISTING, Layout("(24X,'|',' VOLUME MAXIMUM =',F8.2,' A**3',8X,'|')"), {in.VOL_MAX});
    out.put(Unit::LISTING, Layout("(24X,40('-'),/)"));
  } else {
    out.put(Unit::LISTING, Layout("(5X,'|',3X,'----  PARAMETER LIMITS  ----',4X,'|',3X,'|',5X,"
                    "'---  VOLUME LIMITS  ---',6X,'|',/,5X,'|',35X,'|',3X,'|',34X,'|')"));
    out.put(Unit::LISTING, Layout("(5X,'|',1X,'A MAXIMUM =',F6.2,' A',15X,'|',3X,'|',1X,"
                    "'VOLUME MINIMUM =',F8.2,' A**3',4X,'|')"),
             {in.A_MAX, in.VOL_MIN});
    out.put(Unit::LISTING, Layout("(5X,'|',1X,'B MAXIMUM =',F6.2,' A',15X,'|',3X,'|',1X,"
                    "'VOLUME MAXIMUM =',F8.2,' A**3',4X,'|')"),
             {in.B_MAX, in.VOL_MAX});
    out.put(Unit::LISTING, Layout("(5X,'|',1X,'C MAXIMUM =',F6.2,' A',15X,'|',3X,'|',34X,'|')"), {in.C_MAX});
    out.put(Unit::LISTING, Layout("(6X,35('-'),5X,34('-'),/)"));
  }
  // An edge limit lowered to the longest edge of the search stands under the box it changed.
  for (const std::string& note : lowered) out.put(Unit::LISTING, note);
  out.put(Unit::LISTING, Layout("(31X,'WAVELENGTH =',F9.6)"), {in.WAVE_LEN});
  out.put(Unit::LISTING, Layout("(/,5X,'LOWER FIGURE OF MERIT REQUIRED FOR PRINTED SOLUTION(S) :  M(',I3,"
                  "') = ',F5.1,/)"),
           {s.run.NREF, s.run.MERIT_MIN});

  lt.MODE = 1;
  if (density_mode(in)) {
    lt.MODE = 2;
    out.put(Unit::LISTING, Layout("(/,/,5X,'MOLECULAR WEIGHT =',F9.4,5X,'MEASURED DENSITY =',F8.4,' G.CM(-3)',"
                    "/,37X,'DENSITY ERROR    =',F8.4,' G.CM(-3)',/)"),
             {in.MOL_WT, in.DENS_MEAS, in.DENS_ERR});
  }
  lt.MPERZ = mass_per_formula_unit(in);

  out.put(Unit::LISTING, Layout("(/,/,/,12X,60('*'),/,12X,'**',56X,'**',/,"
                  "12X,'**  ATTENTION  : VOS DONNEES SONT-ELLES IRREPROCHABLES ?  **')"));
  // The English line holds a TAB, as the listing has always had it.
  out.put(Unit::LISTING, std::string(12, ' ') + "**  WARNING    : ARE YOUR DATA IRREPROACHABLE ?\t     **");
  out.put(Unit::LISTING, Layout("(12X,'**',56X,'**',/,12X,60('*'),/,/,/)"));
}

bool read_and_list_input(MerdanState& s, halvorin::RecordSource& input) {
  read_cards(s, input);
  check_lines(s);
  derive_line_errors(s);
  s.run.NSOLUT = 0;
  s.run.NREF = s.in.N_LINES;
  convert_lines(s);
  check_windows(s);
  if (!scale_lines(s))
    refuse_input(s, "A LINE HAS TOO SMALL A D-SPACING (BELOW 0.22 A) FOR THE SEARCH !");
  list_input_lines(s);
  harmonic_check(s);
  if (s.lt.NLIN == 0) {
    s.units.put({Unit::LISTING, Unit::CONSOLE}, Layout("(1X,'EXPERIMENTAL ERROR TOO LARGE !')"));
    return false;
  }
  list_limits_and_warning(s);
  if (s.lt.NLIN < 6) {
    // The searches read lines 5, 6 and NLIN: with fewer lines in use there is no search.
    s.units.put({Unit::LISTING, Unit::CONSOLE}, Layout("(/,1X,'ONLY',I3,' LINES LEFT IN USE : AT LEAST 6 ARE NEEDED FOR THE SEARCH !')"),
                {s.lt.NLIN});
    return false;
  }
  return true;
}

}  // namespace halvorin::merdan
