// The crystal systems, one type for the whole suite.  Each program keeps its own numbering
// of them (its own order of searches and tables) and maps it to this type where it meets
// the library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvorin {

enum class CrystalSystem : int32_t { cubic, tetragonal, hexagonal, rhombohedral, orthorhombic, monoclinic, triclinic };

inline constexpr std::array<CrystalSystem, 7> kCrystalSystems = {
    CrystalSystem::cubic,        CrystalSystem::tetragonal, CrystalSystem::hexagonal, CrystalSystem::rhombohedral,
    CrystalSystem::orthorhombic, CrystalSystem::monoclinic, CrystalSystem::triclinic};

// The 3-letter code that pedigree texts carry: "Cub", "Tet", "Hex", "Ort", "Mon", "Tri".  A
// rhombohedral lattice is described on hexagonal axes and carries "Hex".
constexpr std::string_view pedigree_code(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::cubic: return "Cub";
    case CrystalSystem::tetragonal: return "Tet";
    case CrystalSystem::hexagonal:
    case CrystalSystem::rhombohedral: return "Hex";
    case CrystalSystem::orthorhombic: return "Ort";
    case CrystalSystem::monoclinic: return "Mon";
    case CrystalSystem::triclinic: return "Tri";
  }
  return "Tri";
}

// The system of a pedigree code (its first three characters); rhombohedral is never
// returned, as it shares "Hex".
constexpr std::optional<CrystalSystem> system_of_pedigree_code(std::string_view code) {
  code = code.substr(0, 3);
  for (CrystalSystem s : kCrystalSystems)
    if (s != CrystalSystem::rhombohedral && pedigree_code(s) == code) return s;
  return std::nullopt;
}

// The name in lower case ("cubic", ..., "triclinic").
constexpr std::string_view system_name(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::cubic: return "cubic";
    case CrystalSystem::tetragonal: return "tetragonal";
    case CrystalSystem::hexagonal: return "hexagonal";
    case CrystalSystem::rhombohedral: return "rhombohedral";
    case CrystalSystem::orthorhombic: return "orthorhombic";
    case CrystalSystem::monoclinic: return "monoclinic";
    case CrystalSystem::triclinic: return "triclinic";
  }
  return "triclinic";
}

}  // namespace halvorin
