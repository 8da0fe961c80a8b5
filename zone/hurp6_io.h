// Output of HURP6: every record goes through put(), so the listings, the
// console and the tests (captured output) see the same text.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "hurp6_state.h"

namespace hurp6 {

// Write one record to a unit. For OUT, SHT and the console, character 1 is
// the carriage control (written as is to the files, rendered on the
// console); VER, LOG and SUM records are plain data. Format records with a
// halvorin::Layout first; a layout that yields several records ('/') gives
// one put() per record.
void put(Hurp6State& st, Unit unit, std::string_view record);

// Captured output of a state without open files (tests): records per unit.
std::vector<std::string> captured(const Hurp6State& st, Unit unit);

}  // namespace hurp6
