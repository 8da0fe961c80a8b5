// The KORV dataset file: a comma-separated text file of quoted strings and numbers in a
// shortest decimal form, with a three-record prologue (save line, title, note) in the
// v9.30 form.  The writer is shared by the peak-list converters, the reader by KORV2CIF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin::convert {

struct ObservedLine {
  double OQ = 0.0;  // Q = 1e4/d^2, 0 when only 2-theta is known
  int16_t OH = 0, OK = 0, OL = 0;
  double OT = 0.0;  // 2-theta, degrees
  double OI = 0.0;  // intensity code
};

struct CalculatedLine {
  double CQ = 0.0;
  int16_t CH = 0, CK = 0, CL = 0;
};

struct CellTable {
  std::array<double, 6> DD{}, PP{}, QQ{}, RR{}, DSC{}, RSC{};
  std::array<int16_t, 6> LL{};
};

struct Dataset {
  std::string Dset;
  int16_t Ctype = 0;
  double Qmax = 0.0;
  int16_t Hflag = 0;
  double W0 = 1.5406;
  double Z2Th = 0.0;
  int16_t Dflag = 1;
  std::string Abs = "P";
  std::vector<ObservedLine> observed;  // Nobs% = its size
  CellTable cell;                      // written and read only when Ctype% is non-zero
  std::vector<CalculatedLine> calculated;  // Ncalc% = its size
};

inline constexpr std::string_view kPriorNote =
    "To use with KORV versions prior to v9.30, delete these first 3 lines";

// The shortest decimal text of a value rounded to `digits` significant digits: fixed
// notation without a zero before the point (".5", "-.25", "1.5406") while it fits,
// otherwise exponent notation with the given letter ("1D+20").
std::string number_text(double value, int digits = 16, char exponent_letter = 'D');

// A number printed between texts on the console: a blank (or "-") before, one blank after.
std::string console_number(double value, int digits = 7);
std::string console_number(int64_t value);

// "03Jul02": day with a leading zero, month name, year modulo 100.
std::string ddmonyy();

// The records of a v9.30 dataset file, each ending in CR (the file adds the LF).
struct KvdWriteRequest {
  std::string_view korv_version;  // "9.30c"
  std::string_view program;        // "XF2KORV"
  std::string_view program_version;
  std::string_view title;
};
std::string save_line(const KvdWriteRequest& req, const Dataset& ds);
std::vector<std::string> KVDWRITE(const KvdWriteRequest& req, const Dataset& ds);

// A fault met while reading a dataset, with the converters' error number: 62 input past
// end of file, 9 more lines than a table holds, 13 not a number, 6 integer out of range.
struct KvdFault {
  int number = 0;
  int line = 0;  // the place in the reader, for the fault report
};

struct KvdCapacity {
  int32_t observed = 200;
  int32_t calculated = 5000;
};

// Items of a dataset file read one after the other, regardless of how they are spread
// over lines; an item ends at a comma or at the end of a line.
class KvdItems {
 public:
  explicit KvdItems(std::string text) : text_(std::move(text)) {}
  std::string string_item();
  double real_item();
  int16_t integer_item();

 private:
  std::string raw_item(bool quoted_allowed, bool& quoted);
  std::string text_;
  size_t pos_ = 0;
};

struct KvdContents {
  Dataset dataset;
  bool v930 = false;        // the prologue was present
  std::string save_line;    // empty for the older form
  std::string title;        // empty for the older form
};

// Reading in two steps, so the caller can talk to the user between prologue and header.
class KvdReader {
 public:
  KvdReader(std::string text, KvdCapacity capacity) : items_(std::move(text)), capacity_(capacity) {}
  // Reads the prologue (when present) and the dataset name.
  void read_prologue(KvdContents& out);
  // Reads the header items after the name.
  void read_header(KvdContents& out);
  // Reads the observed records, the cell table and the calculated records.
  void read_records(KvdContents& out);

 private:
  KvdItems items_;
  KvdCapacity capacity_;
  int32_t nobs_ = 0, ncalc_ = 0;
};

// The whole file at once (tests and tools).
KvdContents KVDREAD(std::string text, KvdCapacity capacity = {});

}  // namespace halvorin::convert
