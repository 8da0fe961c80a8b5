// Fixtures of the DRUSO90 tests: a dataset block run in memory, card images of patterns, and
// records picked from a listing by key or column.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "trialerror/druso.h"
#include "lib/runtime/stop.h"
#include "testsupport/harness.h"

namespace halvorin::druso::test {

struct MemoryRun {
  MemoryUnit con, out, cnd;
  int status = 0;
  std::string stop_message;
  std::unique_ptr<Druso> st = std::make_unique<Druso>();
};

// Runs the dataset loop over the text as an input file; the stop (if any) is caught.
inline std::unique_ptr<MemoryRun> run_text(const std::string& text) {
  auto r = std::make_unique<MemoryRun>();
  TextSource src(testsupport::split_records(text), "test.dat");
  r->st->units.bind(CON, &r->con);
  r->st->units.bind(OUT, &r->out);
  r->st->units.bind(CND, &r->cnd);
  r->st->io.input = &src;
  try {
    run_blocks(*r->st);
  } catch (const ProgramStop& stop) {
    r->status = stop.status;
    r->stop_message = stop.message;
  }
  r->st->io.input = nullptr;
  return r;
}

// A line card (F16.6,3X,A4).
inline std::string line_card(double value, const std::string& note = "") {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%16.6f   %s", value, note.c_str());
  return buf;
}

inline std::string block(const std::string& title, const std::vector<double>& values,
                         const std::string& keywords) {
  std::string s = title + "\n";
  for (double v : values) s += line_card(v) + "\n";
  s += line_card(0.0) + "\n";
  s += keywords + "\n";
  return s;
}

inline int count_containing(const std::vector<std::string>& records, const std::string& text) {
  int n = 0;
  for (const auto& r : records)
    if (r.find(text) != std::string::npos) ++n;
  return n;
}

inline bool contains(const std::vector<std::string>& records, const std::string& text) {
  return count_containing(records, text) > 0;
}

// Index of the first record at or after `from` that starts with `key`, or -1.
inline int find_record(const std::vector<std::string>& records, const std::string& key, int from = 0) {
  for (int i = from; i < static_cast<int>(records.size()); ++i)
    if (records[static_cast<size_t>(i)].compare(0, key.size(), key) == 0) return i;
  return -1;
}

inline double field(const std::string& record, int first_col, int last_col) {
  if (static_cast<int>(record.size()) < last_col) return NAN;
  return std::stod(record.substr(static_cast<size_t>(first_col - 1),
                                 static_cast<size_t>(last_col - first_col + 1)));
}

}  // namespace halvorin::druso::test
