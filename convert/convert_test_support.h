// CIF values as gemmi reads them, for the converter tests (scratch folders and runs of the
// programs come from the shared harness in testsupport/).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace halvorin::convert::test {

namespace fs = std::filesystem;

// The values of a tag as gemmi reads them from a CIF file; `ok` false when gemmi
// refused the file.
struct GemmiValues {
  bool ok = false;
  std::vector<std::string> values;
  std::string output;
};

inline GemmiValues gemmi_values(const fs::path& file, const std::string& tag) {
  GemmiValues g;
  const std::string cmd = "gemmi grep -b '" + tag + "' '" + file.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return g;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) g.output.append(buf, n);
  const int raw = pclose(p);
  g.ok = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
  std::istringstream in(g.output);
  std::string line;
  while (std::getline(in, line)) {
    // "block:value" without the block name given -b: the value alone
    g.values.push_back(line);
  }
  return g;
}

}  // namespace halvorin::convert::test
