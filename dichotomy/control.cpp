#include "dichotomy/control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "dichotomy/cubic.h"
#include "dichotomy/edge_limits.h"
#include "dichotomy/input.h"
#include "dichotomy/monoclinic.h"
#include "dichotomy/orthorhombic.h"
#include "dichotomy/tetragonal_hexagonal.h"
#include "dichotomy/triclinic_driver.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::merdan {

using halvorin::Layout;

double elapsed_clock() { return halvorin::SECNOW(); }

double elapsed_since_start(const MerdanState& s) {
  return halvorin::elapsed_seconds(s.main.TSTART, elapsed_clock());
}

namespace {

// First-level box count over [low, high] in 0.4 A boxes.  The input limits keep it to a
// few thousand; it is held far below the largest 32-bit count all the same, since the
// searches run their counters up to it inclusive and a counter at its largest value never
// passes it.
int32_t box_count(float low, float high, bool plus_one) {
  constexpr float kMostBoxes = 1.0e6f;
  const float n = (high - low) / 0.4f + (plus_one ? 1.0f : 0.0f);
  if (!(n > 0.0f)) return 0;
  if (n >= kMostBoxes) return static_cast<int32_t>(kMostBoxes);
  return static_cast<int32_t>(n);
}

// The system as the listing names it.
const char* listing_name(CrystalSystem system) {
  switch (system) {
    case CrystalSystem::cubic: return "CUBIC";
    case CrystalSystem::tetragonal: return "TETRAGONAL";
    case CrystalSystem::hexagonal: return "HEXAGONAL";
    case CrystalSystem::orthorhombic: return "ORTHORHOMBIC";
    case CrystalSystem::monoclinic: return "MONOCLINIC";
    case CrystalSystem::triclinic: return "TRICLINIC";
    case CrystalSystem::rhombohedral: break;  // searched as hexagonal
  }
  return "";
}

void system_line(MerdanState& s, CrystalSystem system, bool console, bool listing) {
  const std::string name = std::string(listing_name(system)) + " SYSTEM";
  const std::vector<std::string> records = {std::string(8, ' ') + name,
                                            std::string(8, ' ') + std::string(name.size(), '-')};
  if (console) s.units.put(Unit::CONSOLE, records);
  if (listing) s.units.put(Unit::LISTING, records);
}

void console_separator(MerdanState& s, bool with_blank) {
  if (with_blank) s.units.put(Unit::CONSOLE, halvorin::list_record({" "}));
  s.units.put(Unit::CONSOLE, halvorin::list_record({std::string(52, '+')}));
}

std::vector<std::string> domain_records(const MerdanState& s) {
  static const Layout kDomain(
      "(/,2X,'VOLUME DOMAIN BEING SCANNED :',/,2X,27('='),/,15X,'LOWER BOUND = ',F7.2,' A**3',"
      "5X,'HIGHER BOUND = ',F7.2,' A**3',/)");
  return kDomain.write({s.lt.VOLLOW, s.lt.VOLHIGH});
}

void domain_lines(MerdanState& s) {
  const std::vector<std::string> records = domain_records(s);
  s.units.put(Unit::LISTING, records);
  s.units.put(Unit::CONSOLE, records);
}

void no_solution(MerdanState& s) {
  static const Layout kNone("(/,36X,'NO SOLUTION',/)");
  s.units.put(Unit::LISTING, kNone);
}

// Calls the search of one system in the current domain; true when it produced a solution.
bool run_search(MerdanState& s, CrystalSystem system) {
  s.main.VREF = s.lt.VOLCAP;
  switch (system) {
    case CrystalSystem::cubic: CUBSRCH(s, s.main.A_LOW, s.in.A_MAX, s.main.N_A); break;
    case CrystalSystem::tetragonal: TEHSRCH(s, s.main.C_LOW, s.main.N_C, kTetragonalFlag); break;
    case CrystalSystem::hexagonal: TEHSRCH(s, s.main.C_LOW, s.main.N_C, kHexagonalFlag); break;
    case CrystalSystem::orthorhombic:
      ORTSRCH(s, s.main.A_LOW, s.main.B_LOW, s.main.C_LOW, s.main.N_A, s.main.N_B, s.main.N_C);
      break;
    default: return false;  // monoclinic and triclinic run from their own groups
  }
  return std::fabs(s.main.VREF - s.lt.VOLCAP) > 1.0E-12f;
}

// One domain of the density mode for formula-unit count z: false when the Z loop ends,
// `skip` true when this Z is passed over.
bool density_domain(MerdanState& s, int32_t z, bool& skip, bool end_above_cap = true) {
  LineTab& lt = s.lt;
  skip = false;
  lt.VOLLOW = static_cast<float>(z) * s.main.VZMIN;
  lt.VOLHIGH = static_cast<float>(z) * s.main.VZMAX;
  if (lt.VOLHIGH < s.in.VOL_MIN) {
    skip = true;
    return true;
  }
  lt.VOLHIGH = std::min(lt.VOLHIGH, s.main.VMAXS);
  if (lt.VOLLOW >= s.main.VMAXS) {
    // The monoclinic loop passes over such a Z; the others end there.
    skip = true;
    return !end_above_cap;
  }
  lt.VOLLOW = std::max(lt.VOLLOW, s.in.VOL_MIN);
  lt.ZCUR = z;
  return true;
}

void cubic_group_volume(MerdanState& s) {
  LineTab& lt = s.lt;
  s.units.put(Unit::LISTING, Layout("(/,3X,'SEARCH OF CUBIC SOLUTION(S)',/,3X,27('*'),/,/)"));
  lt.VOLLOW = s.in.VOL_MIN;
  lt.VOLHIGH = s.main.VMAXS;
  domain_lines(s);
  system_line(s, CrystalSystem::cubic, true, true);
  if (!run_search(s, CrystalSystem::cubic)) no_solution(s);
  s.units.put(Unit::LISTING, Layout("(/,2X,'END OF SEARCH FOR CUBIC SOLUTION(S)',/,2X,35('*'))"));
  lt.VOLHIGH = s.in.VOL_MIN;
  s.main.VREF = lt.VOLCAP;
  s.main.VMAXS = std::min(s.main.VMAXS, lt.VOLCAP);
}

void cubic_group_density(MerdanState& s) {
  s.units.put(Unit::LISTING, Layout("(/,3X,'SEARCH OF CUBIC SOLUTION(S)',/,3X,27('*'),/,/)"));
  console_separator(s, false);
  system_line(s, CrystalSystem::cubic, true, true);
  for (int32_t z = 1; z <= 50; ++z) {
    bool skip = false;
    if (!density_domain(s, z, skip)) break;
    if (skip) continue;
    domain_lines(s);
    // A cubic solution sends the run straight on to the next group.
    if (run_search(s, CrystalSystem::cubic)) return;
    no_solution(s);
  }
  s.units.put(Unit::LISTING, Layout("(/,2X,'END OF SEARCH FOR CUBIC SOLUTION(S)',/,2X,35('*'))"));
  s.main.VREF = s.lt.VOLCAP;
  s.main.VMAXS = std::min(s.main.VMAXS, s.lt.VOLCAP);
}

// Tetragonal, hexagonal and orthorhombic searches over the volume shells or the Z domains.
void uniaxial_orthorhombic_group(MerdanState& s) {
  LineTab& lt = s.lt;
  std::vector<CrystalSystem> wanted;
  if (s.in.DO_TET != 0) wanted.push_back(CrystalSystem::tetragonal);
  if (s.in.DO_HEX != 0) wanted.push_back(CrystalSystem::hexagonal);
  if (s.in.DO_ORT != 0) wanted.push_back(CrystalSystem::orthorhombic);
  if (wanted.empty()) return;
  const std::vector<CrystalSystem>& systems = wanted;

  s.units.put(Unit::LISTING, Layout("(/,/,3X,'SEARCH OF TETRAGONAL AND/OR HEXAGONAL AND/OR ORTHORHOMBIC "
                     "SOLUTION(S)',/,3X,69('*'),/)"));
  // The searches of one domain; true when an orthorhombic solution ends the domain loop.
  auto one_domain = [&]() {
    domain_lines(s);
    bool ortho_found = false;
    for (CrystalSystem sys : systems) {
      console_separator(s, true);
      system_line(s, sys, true, true);
      const bool found = run_search(s, sys);
      if (!found) no_solution(s);
      if (found && sys == CrystalSystem::orthorhombic) ortho_found = true;
    }
    return ortho_found;
  };
  if (lt.MODE == 2) {
    for (int32_t z = 1; z <= 50; ++z) {
      bool skip = false;
      if (!density_domain(s, z, skip)) break;
      if (skip) continue;
      if (one_domain()) break;
    }
  } else {
    lt.VOLHIGH = s.in.VOL_MIN;
    for (int32_t shell = 1; shell <= s.main.NSHELL; ++shell) {
      lt.VOLLOW = lt.VOLHIGH;
      lt.VOLHIGH = std::min(lt.VOLLOW + 400.0f, s.main.VMAXS);
      if (lt.VOLLOW >= s.main.VMAXS) break;
      if (one_domain()) break;
    }
  }
  s.units.put(Unit::LISTING, Layout("(/,/,2X,'END OF SEARCH FOR TETRAGONAL AND/OR HEXAGONAL AND/OR "
                     "ORTHORHOMBIC SOLUTION(S)',/,2X,77('*'))"));
  s.units.put(Unit::LISTING, Layout("(/,2X,'---  CALCULATION TIME FOR SEARCH DOWN TO ORTHORHOMBIC SYMMETRY :',"
                     "F9.3,' SEC.',/)"),
              {elapsed_since_start(s)});
  s.main.VREF = lt.VOLCAP;
  if (lt.MODE != 2) s.main.VMAXS = std::min(s.main.VMAXS, lt.VOLCAP);
}


// Whole number of 0.4 A boxes over [low, high], no box added; what does not fit is held to
// what a counter can take.
int32_t pass_count(float low, float high) { return box_count(low, high, false); }

// Monoclinic searches: a first pass within limits drawn from the first line, then passes
// whose limits grow by 8 A up to those of the input.
void monoclinic_group(MerdanState& s) {
  const InputCards& in = s.in;
  LineTab& lt = s.lt;
  MainVals& m = s.main;
  MonLim& mon = s.mon;
  static const Layout kLimits(
      "(/,3X,'SEARCH OF MONOCLINIC SOLUTION(S) WITHIN THE LIMITS ON LINEAR PARAMETERS',/,3X,"
      "71('*'),/,3X,'(SLIGHT TOLERANCE ACCEPTED):','  A MAX=',F7.3,'   B MAX=',F7.3,'   C MAX=',F7.3)");
  static const Layout kExtension(
      "(/,3X,'EXTENSION OF THE SEARCH OF MONOCLINIC SOLUTION(S)',/,3X,'WITHIN THE LIMITS ON "
      "LINEAR PARAMETERS :',/,14X,'A MAX =',F8.3,6X,'B MAX =',F8.3,6X,'C MAX =',F8.3)");
  s.units.put(Unit::LISTING, Layout("(/,/,3X,'SEARCH OF MONOCLINIC SOLUTION(S)',/,3X,32('*'),/)"));
  console_separator(s, true);
  system_line(s, CrystalSystem::monoclinic, true, true);
  const float beta_min = in.BETA_MIN * lt.RAD, beta_max = in.BETA_MAX * lt.RAD;
  const float sin_min = std::sin(beta_min), sin_max = std::sin(beta_max);
  const float user_a = in.A_MAX, user_c = in.C_MAX;
  const MonoclinicLows lows = monoclinic_lows(m.B_LOW, m.C_LOW, sin_max);
  const float a_low = lows.a, b_low = lows.b, c_low = lows.c;
  float a_max = sin_min * in.A_MAX, b_max = in.B_MAX, c_max = sin_min * in.C_MAX;
  const float a_fin = a_max, b_fin = b_max;
  // c' never passes a': a final c limit above the a limit could never be reached.
  const float c_fin = std::min(c_max, a_fin);
  // Twice the largest spacing line 1 may have; without a positive Q' window it sets no limit.
  const float q1 = lt.QLIN[0] - lt.QERR[0];
  if (q1 > 0.0f) {
    const float D = 2.0f / std::sqrt(q1);
    a_max = std::min((D + 0.5f) * sin_min, a_max);
    b_max = std::min(D + 0.5f, b_max);
  }
  c_max = std::min(a_max, c_max);
  mon.MONPASS = 1;
  auto printed_limits = [&](float sine) {
    mon.AMAXPR = std::min(user_a, a_max / sine);
    mon.CMAXPR = std::min(user_c, c_max / sine);
  };
  printed_limits(sin_min);
  const std::vector<std::string> first_limits = kLimits.write({mon.AMAXPR, b_max, mon.CMAXPR});
  s.units.put(Unit::CONSOLE, first_limits);
  s.units.put(Unit::LISTING, first_limits);
  if (lt.MODE == 2) m.VREF = lt.VOLCAP;
  bool found = false;
  for (;;) {
    const int32_t n_a = pass_count(a_low, a_max), n_b = pass_count(b_low, b_max),
                  n_c = pass_count(c_low, c_max);
    lt.VOLHIGH = in.VOL_MIN;
    printed_limits(sin_min);
    if (mon.MONPASS == 0) {
      if (lt.MODE == 2) {
        s.units.put(Unit::CONSOLE, first_limits);
        s.units.put(Unit::LISTING, first_limits);
      } else {
        const std::vector<std::string> ext = kExtension.write({mon.AMAXPR, b_max, mon.CMAXPR});
        s.units.put(Unit::LISTING, ext);
        s.units.put(Unit::CONSOLE, ext);
      }
    }
    printed_limits(sin_max);
    auto one_domain = [&]() {
      domain_lines(s);
      m.VREF = lt.VOLCAP;
      MONSRCH(s, a_low, n_a, n_b, c_low, n_c, beta_max, beta_min, b_low);
      if (std::fabs(m.VREF - lt.VOLCAP) > 1.0E-12f) return true;
      no_solution(s);
      return false;
    };
    if (lt.MODE == 2) {
      for (int32_t z = 1; z <= 50 && !found; ++z) {
        bool skip = false;
        if (!density_domain(s, z, skip, false)) break;
        if (skip) continue;
        found = one_domain();
      }
    } else {
      for (int32_t shell = 1; shell <= m.NSHELL && !found; ++shell) {
        lt.VOLLOW = lt.VOLHIGH;
        lt.VOLHIGH = std::min(lt.VOLLOW + 400.0f, m.VMAXS);
        if (lt.VOLLOW >= m.VMAXS) continue;
        found = one_domain();
      }
    }
    if (found) break;
    mon.AMONSV = a_max;
    mon.BMONSV = b_max;
    mon.CMONSV = c_max;
    if (a_max >= a_fin && b_max >= b_fin && c_max >= c_fin) break;
    a_max = std::min(a_max + 8.0f, a_fin);
    b_max = std::min(b_max + 8.0f, b_fin);
    c_max = std::min(std::min(c_max + 8.0f, c_fin), a_max);
    mon.MONPASS = 0;
  }
  s.edge.A_MAX = a_max;
  s.units.put(Unit::LISTING, Layout("(/,2X,'END OF SEARCH FOR MONOCLINIC SOLUTIONS',/,2X,38('*'))"));
  s.units.put(Unit::LISTING, Layout("(/,2X,'---  CALCULATION TIME FOR SEARCH DOWN TO MONOCLINIC SYMMETRY :',"
                     "F9.3,' SEC.',/)"),
              {elapsed_since_start(s)});
}


// Triclinic searches in volume windows around the volume estimate from the last line, then
// above it, then below it.
void triclinic_group_volume(MerdanState& s) {
  const InputCards& in = s.in;
  LineTab& lt = s.lt;
  MainVals& m = s.main;
  s.units.put(Unit::LISTING, Layout("(/,/,3X,'SEARCH OF TRICLINIC SOLUTION(S)',/,3X,31('*'),/)"));
  system_line(s, CrystalSystem::triclinic, false, true);
  console_separator(s, true);
  system_line(s, CrystalSystem::triclinic, true, false);
  m.VREF = lt.VOLCAP;
  m.VMAXS = std::min(m.VMAXS, lt.VOLCAP);
  const float est_low = 0.7f * m.VOLEST, est_high = 1.3f * m.VOLEST;
  float wlow = std::max(est_low, in.VOL_MIN), whigh = std::min(est_high, m.VMAXS);
  int32_t phase = 1;
  if (whigh < wlow) {
    wlow = in.VOL_MIN;
    whigh = m.VMAXS;
    phase = 3;
  }
  const float first_wlow = wlow;
  bool found = false;
  while (!found) {
    const float width = whigh - wlow;
    // An empty window (or one that runs backwards) holds no volume domain.
    if (width > 0.0f) {
      const float step = (wlow == est_low && whigh == est_high) ? width : std::min(200.0f, width);
      const float n = width / step;
      const int32_t count = n < 1.0e6f ? static_cast<int32_t>(n) : 1000000;
      for (int32_t i = 0; i <= count; ++i) {
        const float vl = wlow + static_cast<float>(i) * step;
        if (vl >= whigh) break;
        const float vh = std::min(vl + step, whigh);
        lt.VOLLOW = vl;
        lt.VOLHIGH = vh;
        domain_lines(s);
        m.VREF = lt.VOLCAP;
        TRISRCH(s, vl, vh);
        if (std::fabs(m.VREF - lt.VOLCAP) > 1.0E-12f) {
          found = true;
          break;
        }
        no_solution(s);
      }
    }
    if (found) break;
    if (phase == 1 && whigh != m.VMAXS) {
      wlow = whigh;
      whigh = m.VMAXS;
      phase = 2;
    } else if (phase <= 2 && first_wlow != in.VOL_MIN) {
      wlow = in.VOL_MIN;
      whigh = first_wlow;
      phase = 3;
    } else {
      break;
    }
  }
  s.units.put(Unit::LISTING, Layout("(/,/,2X,'END OF SEARCH FOR TRICLINIC SOLUTIONS',/,2X,37('*'))"));
}

// Triclinic searches in the Z domains of the density: first those that meet the window
// around the volume estimate, then the rest.
void triclinic_group_density(MerdanState& s) {
  const InputCards& in = s.in;
  LineTab& lt = s.lt;
  MainVals& m = s.main;
  s.units.put(Unit::LISTING, Layout("(/,/,3X,'SEARCH OF TRICLINIC SOLUTION(S)',/,3X,31('*'),/)"));
  system_line(s, CrystalSystem::triclinic, false, true);
  m.VREF = lt.VOLCAP;
  m.VMAXS = std::min(m.VMAXS, lt.VOLCAP);
  float wlow = std::max(0.7f * m.VOLEST, in.VOL_MIN), whigh = std::min(1.3f * m.VOLEST, m.VMAXS);
  int32_t first_z = 0, last_z = 0;
  // One Z domain; true when it gave a solution.
  auto one_z = [&](int32_t z) {
    const float vl = static_cast<float>(z) * m.VZMIN;
    const float vh = std::min(static_cast<float>(z) * m.VZMAX, m.VMAXS);
    console_separator(s, true);
    system_line(s, CrystalSystem::triclinic, true, false);
    lt.VOLLOW = vl;
    lt.VOLHIGH = vh;
    lt.ZCUR = z;
    const std::vector<std::string> domain = domain_records(s);
    s.units.put(Unit::CONSOLE, domain);
    s.units.put(Unit::LISTING, domain);
    system_line(s, CrystalSystem::triclinic, false, true);
    m.VREF = lt.VOLCAP;
    TRISRCH(s, vl, vh);
    if (std::fabs(m.VREF - lt.VOLCAP) > 1.0E-12f) return true;
    no_solution(s);
    return false;
  };
  bool found = false;
  last_z = 50;
  for (int32_t z = 1; z <= 50; ++z) {
    const float vl = static_cast<float>(z) * m.VZMIN, vh = static_cast<float>(z) * m.VZMAX;
    if (vh < wlow) continue;
    if (vl > whigh) {
      last_z = z - 1;
      break;
    }
    if (first_z == 0) first_z = z;
    if (one_z(z)) {
      found = true;
      break;
    }
  }
  if (!found && !(wlow == in.VOL_MIN && whigh == m.VMAXS)) {
    wlow = in.VOL_MIN;
    whigh = m.VMAXS;
    for (int32_t z = 1; z <= 50; ++z) {
      // Z values of the first pass are not scanned twice; when it scanned none, none is
      // passed over.
      if (first_z != 0 && z >= first_z && z <= last_z) continue;
      const float vl = static_cast<float>(z) * m.VZMIN, vh = static_cast<float>(z) * m.VZMAX;
      if (vh < wlow) continue;
      if (vl > whigh) break;
      if (one_z(z)) break;
    }
  }
  s.units.put(Unit::LISTING, Layout("(/,/,2X,'END OF SEARCH FOR TRICLINIC SOLUTIONS',/,2X,37('*'))"));
}

}  // namespace

float second_edge_low(const LineTab& lt) {
  // A second line that is half the first is a 200 and gives no new edge.
  if (std::fabs(2.0f * lt.DLIN[1] - lt.DLIN[0]) <= 2.0f * lt.DERR[1] + lt.DERR[0]) return lt.DLIN[2] - lt.DERR[2];
  return lt.DLIN[1] - lt.DERR[1];
}

MonoclinicLows monoclinic_lows(float b_low, float c_low, float sin_beta_max) {
  MonoclinicLows lows;
  lows.a = sin_beta_max * b_low;
  lows.b = c_low;
  const float c0 = sin_beta_max * c_low;
  const float span = (lows.a - c0) / 0.4f;
  int32_t K = std::fabs(span) < 1.0e6f ? static_cast<int32_t>(std::lround(span)) : 0;
  if (0.4f * static_cast<float>(K) < lows.a - c0) K += 1;
  lows.c = lows.a - 0.4f * static_cast<float>(K);
  return lows;
}

void set_search_bounds(MerdanState& s) {
  const InputCards& in = s.in;
  LineTab& lt = s.lt;
  MainVals& m = s.main;
  // Lowest edges of the scan: the largest spacing, less its error, is the shortest
  // possible edge.
  m.A_LOW = lt.DLIN[0] - lt.DERR[0];
  m.B_LOW = second_edge_low(lt);
  m.C_LOW = kLowestEdge;
  // Below monoclinic no cell within the volume limit reaches past the longest usable edge:
  // a longer limit the monoclinic scan may need would only add empty boxes to these scans.
  const float longest = longest_usable_edge(in.VOL_MAX);
  m.N_A = box_count(m.A_LOW, std::min(in.A_MAX, longest), true);
  m.N_B = box_count(m.B_LOW, std::min(in.B_MAX, longest), true);
  m.N_C = box_count(m.C_LOW, std::min(in.C_MAX, longest), true);
  s.edge.A_MAX = in.A_MAX;
  s.edge.D1MIN = m.A_LOW;
  s.edge.D2MIN = m.B_LOW;
  lt.VOLCAP = m.VMAXS = m.VREF = in.VOL_MAX;
}

void search_control(MerdanState& s) {
  const InputCards& in = s.in;
  LineTab& lt = s.lt;
  MainVals& m = s.main;
  set_search_bounds(s);
  if (lt.MODE == 2) {
    // Volume per formula unit allowed by the measured density; the density error was
    // checked to be smaller than the density.
    const FormulaUnitVolumes z = formula_unit_volumes(in);
    m.VZMIN = z.low;
    m.VZMAX = z.high;
    if (in.DO_CUB != 0) cubic_group_density(s);
  } else {
    lt.VOLHIGH = in.VOL_MIN;
    const float shells = (in.VOL_MAX - in.VOL_MIN) / 400.0f;
    m.NSHELL = shells >= 0.0f ? (shells < 1.0e6f ? static_cast<int32_t>(shells) + 1 : 1000000) : 0;
    if (in.DO_CUB != 0) cubic_group_volume(s);
  }
  uniaxial_orthorhombic_group(s);
  if (in.DO_MON != 0) monoclinic_group(s);
  if (in.DO_TRI != 0) {
    if (lt.MODE == 2)
      triclinic_group_density(s);
    else
      triclinic_group_volume(s);
  }
  final_block(s);
}

void final_block(MerdanState& s, RunEnd end) {
  s.units.put(Unit::LISTING, Layout("(/,2X,'---  T O T A L   CALCULATION TIME : ',F10.4,' SEC.',/)"),
              {elapsed_since_start(s)});
  s.units.put(Unit::LISTING, Layout(
      "(/,14X,'MERDAN91 : USEFUL REFERENCES',/,14X,'--------',/,"
      "16X,'* ','Successive dichotomy: cell-parameter intervals halved level by level',/,"
      "16X,'* ','Dichotomy from cubic to triclinic in volume shells or density domains')"));
  // A run that searched nothing because of its input is no normal end: the message above it
  // stands last on the console, and the status says the run failed.
  if (end == RunEnd::refused) halvorin::refused_stop("");
  halvorin::stop_run();
}

}  // namespace halvorin::merdan
