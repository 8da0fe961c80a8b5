#include "dichotomy/control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "dichotomy/cubic.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "zone/zonecore.h"

namespace halvorin::merdan {

using halvorin::Layout;

bool search_available(CrystalSystem system) { return system == CrystalSystem::cubic; }

double elapsed_clock() { return halvorin::SECNOW(); }

double elapsed_since_start(const MerdanState& s) {
  return halvorin::elapsed_seconds(s.main.TSTART, elapsed_clock());
}

namespace {

// First-level box count over [low, high] in 0.4 A boxes; a count that does not fit is
// held to what a 32-bit counter can take (the volume tests end such scans long before).
int32_t box_count(float low, float high, bool plus_one) {
  const float n = (high - low) / 0.4f + (plus_one ? 1.0f : 0.0f);
  if (!(n > 0.0f)) return 0;
  if (n >= 2.0e9f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(n);
}

const char* system_name(CrystalSystem system) {
  switch (system) {
    case CrystalSystem::cubic: return "CUBIC";
    case CrystalSystem::tetragonal: return "TETRAGONAL";
    case CrystalSystem::hexagonal: return "HEXAGONAL";
    case CrystalSystem::orthorhombic: return "ORTHORHOMBIC";
    case CrystalSystem::monoclinic: return "MONOCLINIC";
    case CrystalSystem::triclinic: return "TRICLINIC";
  }
  return "";
}

void system_line(MerdanState& s, CrystalSystem system, bool console, bool listing) {
  const std::string name = std::string(system_name(system)) + " SYSTEM";
  const std::vector<std::string> records = {std::string(8, ' ') + name,
                                            std::string(8, ' ') + std::string(name.size(), '-')};
  if (console) s.out->console(records);
  if (listing) s.out->listing(records);
}

void console_separator(MerdanState& s, bool with_blank) {
  if (with_blank) s.out->console({halvorin::list_record({" "})});
  s.out->console({halvorin::list_record({std::string(52, '+')})});
}

void domain_lines(MerdanState& s) {
  static const Layout kDomain(
      "(/,2X,'VOLUME DOMAIN BEING SCANNED :',/,2X,27('='),/,15X,'LOWER BOUND = ',F7.2,' A**3',"
      "5X,'HIGHER BOUND = ',F7.2,' A**3',/)");
  s.out->both(kDomain, {s.lt.VOLLOW, s.lt.VOLHIGH});
}

void no_solution(MerdanState& s) {
  static const Layout kNone("(/,36X,'NO SOLUTION',/)");
  s.out->list(kNone);
}

void not_available(MerdanState& s, CrystalSystem system) {
  static const Layout kNotAvailable(
      "(/,8X,'THE SEARCH FOR ',A,' SOLUTION(S) IS NOT AVAILABLE IN THIS VERSION - NOT SEARCHED',/)");
  console_separator(s, true);
  system_line(s, system, true, true);
  s.out->both(kNotAvailable, {system_name(system)});
}

// Calls the search of one system in the current domain; true when it produced a solution.
bool run_search(MerdanState& s, CrystalSystem system) {
  s.main.VREF = s.lt.VOLCAP;
  switch (system) {
    case CrystalSystem::cubic: CUBSRCH(s, s.main.A_LOW, s.in.A_MAX, s.main.N_A); break;
    default: return false;  // not built: filtered out by search_available
  }
  return std::fabs(s.main.VREF - s.lt.VOLCAP) > 1.0E-12f;
}

// One domain of the density mode for formula-unit count z: false when the Z loop ends,
// `skip` true when this Z is passed over.
bool density_domain(MerdanState& s, int32_t z, bool& skip) {
  LineTab& lt = s.lt;
  skip = false;
  lt.VOLLOW = static_cast<float>(z) * s.main.VZMIN;
  lt.VOLHIGH = static_cast<float>(z) * s.main.VZMAX;
  if (lt.VOLHIGH < s.in.VOL_MIN) {
    skip = true;
    return true;
  }
  lt.VOLHIGH = std::min(lt.VOLHIGH, s.main.VMAXS);
  if (lt.VOLLOW >= s.main.VMAXS) return false;
  lt.VOLLOW = std::max(lt.VOLLOW, s.in.VOL_MIN);
  lt.ZCUR = z;
  return true;
}

void cubic_group_volume(MerdanState& s) {
  LineTab& lt = s.lt;
  s.out->list(Layout("(/,3X,'SEARCH OF CUBIC SOLUTION(S)',/,3X,27('*'),/,/)"));
  lt.VOLLOW = s.in.VOL_MIN;
  lt.VOLHIGH = s.main.VMAXS;
  domain_lines(s);
  system_line(s, CrystalSystem::cubic, true, true);
  if (!run_search(s, CrystalSystem::cubic)) no_solution(s);
  s.out->list(Layout("(/,2X,'END OF SEARCH FOR CUBIC SOLUTION(S)',/,2X,35('*'))"));
  lt.VOLHIGH = s.in.VOL_MIN;
  s.main.VREF = lt.VOLCAP;
  s.main.VMAXS = std::min(s.main.VMAXS, lt.VOLCAP);
}

void cubic_group_density(MerdanState& s) {
  s.out->list(Layout("(/,3X,'SEARCH OF CUBIC SOLUTION(S)',/,3X,27('*'),/,/)"));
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
  s.out->list(Layout("(/,2X,'END OF SEARCH FOR CUBIC SOLUTION(S)',/,2X,35('*'))"));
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
  std::vector<CrystalSystem> systems;
  for (CrystalSystem sys : wanted) {
    if (search_available(sys))
      systems.push_back(sys);
    else
      not_available(s, sys);
  }
  if (systems.empty()) return;

  s.out->list(Layout("(/,/,3X,'SEARCH OF TETRAGONAL AND/OR HEXAGONAL AND/OR ORTHORHOMBIC "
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
  s.out->list(Layout("(/,/,2X,'END OF SEARCH FOR TETRAGONAL AND/OR HEXAGONAL AND/OR "
                     "ORTHORHOMBIC SOLUTION(S)',/,2X,77('*'))"));
  s.out->list(Layout("(/,2X,'---  CALCULATION TIME FOR SEARCH DOWN TO ORTHORHOMBIC SYMMETRY :',"
                     "F9.3,' SEC.',/)"),
              {elapsed_since_start(s)});
  s.main.VREF = lt.VOLCAP;
  if (lt.MODE != 2) s.main.VMAXS = std::min(s.main.VMAXS, lt.VOLCAP);
}

}  // namespace

void set_search_bounds(MerdanState& s) {
  const InputCards& in = s.in;
  LineTab& lt = s.lt;
  MainVals& m = s.main;
  // Lowest edges of the scan: the largest spacing, less its error, is the shortest
  // possible edge; a second line that is half the first is a 200 and gives no new edge.
  m.A_LOW = lt.DLIN[0] - lt.DERR[0];
  if (std::fabs(2.0f * lt.DLIN[1] - lt.DLIN[0]) <= 2.0f * lt.DERR[1] + lt.DERR[0])
    m.B_LOW = lt.DLIN[2] - lt.DERR[2];
  else
    m.B_LOW = lt.DLIN[1] - lt.DERR[1];
  m.C_LOW = 2.5f;
  m.N_A = box_count(m.A_LOW, in.A_MAX, true);
  m.N_B = box_count(m.B_LOW, in.B_MAX, true);
  m.N_C = box_count(m.C_LOW, in.C_MAX, true);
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
    m.VZMIN = lt.MPERZ / (in.DENS_MEAS + in.DENS_ERR);
    m.VZMAX = lt.MPERZ / (in.DENS_MEAS - in.DENS_ERR);
    if (in.DO_CUB != 0) cubic_group_density(s);
  } else {
    lt.VOLHIGH = in.VOL_MIN;
    const float shells = (in.VOL_MAX - in.VOL_MIN) / 400.0f;
    m.NSHELL = shells >= 0.0f ? (shells < 1.0e6f ? static_cast<int32_t>(shells) + 1 : 1000000) : 0;
    if (in.DO_CUB != 0) cubic_group_volume(s);
  }
  uniaxial_orthorhombic_group(s);
  if (in.DO_MON != 0 && !search_available(CrystalSystem::monoclinic))
    not_available(s, CrystalSystem::monoclinic);
  if (in.DO_TRI != 0 && !search_available(CrystalSystem::triclinic))
    not_available(s, CrystalSystem::triclinic);
  final_block(s);
}

void final_block(MerdanState& s) {
  s.out->list(Layout("(/,2X,'---  T O T A L   CALCULATION TIME : ',F10.4,' SEC.',/)"),
              {elapsed_since_start(s)});
  s.out->list(Layout(
      "(/,14X,'MERDAN91 : USEFUL REFERENCES',/,14X,'--------',/,"
      "16X,'* ','Successive dichotomy: cell-parameter intervals halved level by level',/,"
      "16X,'* ','Dichotomy from cubic to triclinic in volume shells or density domains')"));
  halvorin::stop_run();
}

}  // namespace halvorin::merdan
