/*
 * Drives one table with memory units and a console bound side by side, and checks which records
 * arrive, which are dropped and how each kind of unit keeps them.
 */
#include "lib/runtime/unit_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "lib/runtime/console.h"

namespace halvorin {
namespace {

enum class ProgramUnit : int32_t { CONSOLE = 0, VER = 4, OUT = 6, SHT = 7 };

TEST(UnitTable, RecordsGoToTheirNumbersAndUnboundNumbersDropThem) {
  UnitTable table;
  MemoryUnits mem;
  mem.bind(table, {ProgramUnit::OUT, ProgramUnit::SHT});
  std::istringstream in;
  std::ostringstream out;
  Console console(in, out);
  table.bind(ProgramUnit::CONSOLE, &console);
  static const Layout kTitle("('1',A,I5)");
  table.put({ProgramUnit::OUT, ProgramUnit::SHT, ProgramUnit::CONSOLE}, kTitle, {"TITLE", 12});
  table.put(ProgramUnit::VER, "dropped: nothing is bound to 4");
  // A plain 7 reaches the same slot as SHT, since both convert to the same int32_t.
  table.put(7, std::vector<std::string>{" one", " two"});
  table.put(-1, "dropped: no such number");
  table.put(100, "dropped: no such number");
  console.finish();
  EXPECT_EQ(mem.records(ProgramUnit::OUT), (std::vector<std::string>{"1TITLE   12"}));
  EXPECT_EQ(mem.records(7), (std::vector<std::string>{"1TITLE   12", " one", " two"}));
  // The leading 1 is carriage control: the console turns it into a line break, while memory units
  // keep the character.
  EXPECT_EQ(out.str(), "\nTITLE   12\n");
  EXPECT_EQ(table.at(4), nullptr);
  table.bind(ProgramUnit::OUT, nullptr);
  table.put(ProgramUnit::OUT, "dropped after unbinding");
  // Still the title alone, so unbinding kept the earlier record.
  EXPECT_EQ(mem.records(6).size(), 1u);
}

}  // namespace
}  // namespace halvorin
