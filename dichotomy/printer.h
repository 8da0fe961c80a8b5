// Where MERDAN91 writes: its listing and the console. Records carry their carriage-control
// character in column 1, as the layouts give them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "lib/runtime/format.h"

namespace halvorin::merdan {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual void listing(const std::vector<std::string>& records) = 0;
  virtual void console(const std::vector<std::string>& records) = 0;

  void list(const halvorin::Layout& layout, std::initializer_list<halvorin::OutItem> items = {}) {
    listing(layout.write(items));
  }
  void con(const halvorin::Layout& layout, std::initializer_list<halvorin::OutItem> items = {}) {
    console(layout.write(items));
  }
  void both(const halvorin::Layout& layout, std::initializer_list<halvorin::OutItem> items = {}) {
    const std::vector<std::string> records = layout.write(items);
    listing(records);
    console(records);
  }
};

// Keeps every record in memory: the tests read the listing and the console from here.
class MemoryPrinter : public Printer {
 public:
  void listing(const std::vector<std::string>& records) override {
    listing_records.insert(listing_records.end(), records.begin(), records.end());
  }
  void console(const std::vector<std::string>& records) override {
    console_records.insert(console_records.end(), records.begin(), records.end());
  }
  std::vector<std::string> listing_records;
  std::vector<std::string> console_records;
};

}  // namespace halvorin::merdan
