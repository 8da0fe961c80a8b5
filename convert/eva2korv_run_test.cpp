#include "convert/eva2korv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <limits>
#include <cstring>
#include <regex>

#include "convert/convert_test_support.h"
#include "testsupport/harness.h"

namespace halvorin::convert::eva {
namespace {

namespace ts = halvorin::testsupport;
namespace fs = std::filesystem;


const std::string kExe = EVA2KORV_PATH;

struct Peak {
  double two_theta;
  float intensity;
};

void put(std::string& b, size_t at, const void* v, size_t n) {
  if (b.size() < at + n) b.resize(at + n, '\0');
  std::memcpy(b.data() + at, v, n);  // the test machine is little-endian, as the files are
}
template <class T>
void put(std::string& b, size_t at, T v) {
  put(b, at, &v, sizeof v);
}

// Diffrac+: 712-byte header (title at byte 327, wavelength at 625), block of L1 bytes, records of L2.
std::string diffrac_plus(const std::string& title, double lambda, const std::vector<Peak>& peaks,
                         int32_t l1 = 20, int32_t l2 = 24, int32_t n = INT32_MIN) {
  std::string b(712, '\0');
  b[3] = '1';
  put(b, 326, title.data(), title.size());
  put(b, 624, lambda);
  put(b, 712, l1);
  put(b, 716, l2);
  put(b, 720, n == INT32_MIN ? static_cast<int32_t>(peaks.size()) : n);
  b.resize(712 + static_cast<size_t>(l1), '\0');
  for (const Peak& p : peaks) {
    const size_t at = b.size();
    b.resize(at + static_cast<size_t>(l2), '\0');
    put(b, at, p.two_theta);
    put(b, at + 8, p.intensity);
  }
  return b;
}

// Diffrac-AT V2-V3: 256-byte header (title at byte 41, wavelength at 191), block of L1, records of 16.
std::string diffrac_at(const std::string& title, float lambda, const std::vector<Peak>& peaks, int16_t l1 = 10) {
  std::string b(256, '\0');
  b[0] = 'V';
  b[3] = '2';
  put(b, 40, title.data(), title.size());
  put(b, 190, lambda);
  put(b, 256, l1);
  put(b, 262, static_cast<int16_t>(peaks.size()));
  b.resize(256 + static_cast<size_t>(l1), '\0');
  for (const Peak& p : peaks) {
    const size_t at = b.size();
    b.resize(at + 16, '\0');
    put(b, at, static_cast<float>(p.two_theta));
    put(b, at + 4, p.intensity);
  }
  return b;
}

// Out of file order, one peak without intensity, two of equal angle.
const std::vector<Peak> kPeaks = {{26.639, 50.0f}, {20.859, 100.0f}, {30.0, 0.0f}, {36.5, 20.0f}, {36.5, 30.0f}};

std::vector<std::string> without_stamp(const std::string& text) {
  auto l = ts::split_crlf_records(text);
  if (!l.empty())
    l[0] = std::regex_replace(l[0], std::regex(" on [ 0-9]\\d-[ 0-9]\\d-\\d{4} at [ 0-9]\\d:[ 0-9]\\d:[ 0-9]\\d\"$"),
                              " on STAMP\"");
  return l;
}

TEST(Eva2Korv, BothLayoutsGiveTheSameSortedPeaks) {
  const std::vector<std::string> expected_all = {
      "\"KORV v9.30c dataset, saved as QZ by EVA2KORV v1.0 on STAMP\"",
      "\"Quartz\"",
      "\"To use with KORV versions prior to v9.30, delete these first 3 lines\"",
      "\"QZ\",  4,0,0,0,0,1.540600,0,1,\"P\"",
      "0,0,0,0, 20.859,     100.0",
      "0,0,0,0, 26.639,      50.0",
      "0,0,0,0, 36.500,      20.0",
      "0,0,0,0, 36.500,      30.0",
  };
  const std::vector<std::string> expected_strong = {
      expected_all[0], expected_all[1], expected_all[2], "\"QZ\",  1,0,0,0,0,1.540600,0,1,\"P\"", expected_all[4]};
  for (const std::string& bytes : {diffrac_plus("Quartz", 1.5406, kPeaks), diffrac_at("Quartz\0\0 ", 1.5406f, kPeaks)}) {
    ts::ScratchDir dir("convert");
    dir.write("QZ.dif", bytes);
    const auto r = ts::run_executable(kExe, {"QZ", "OUT"}, {"\n", dir.path()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(without_stamp(dir.read("OUT.kvd")), expected_all) << r.output;
    EXPECT_NE(r.output.find(" =>   1 reflections with intensity not above 0 left out"), std::string::npos);
    EXPECT_NE(r.output.find(" =>   4 reflections saved in file OUT.kvd"), std::string::npos);
    const auto s = ts::run_executable(kExe, {"QZ", "OUT"}, {"n\nabc\n0.6\n", dir.path()});
    ASSERT_EQ(s.status, 0) << s.output;
    EXPECT_NE(s.output.find(" => Give a real value, please try again"), std::string::npos);
    EXPECT_EQ(without_stamp(dir.read("OUT.kvd")), expected_strong);
  }
}

TEST(Eva2Korv, DamagedOrUnsupportedFilesLeaveTheOutputAlone) {
  std::string unknown = diffrac_plus("Q", 1.5406, kPeaks);
  unknown[3] = 'X';
  std::vector<Peak> many(401, Peak{20.0, 1.0f});
  const std::string full = diffrac_plus("Q", 1.5406, kPeaks);
  struct Case {
    std::string bytes, message;
  };
  const Case cases[] = {
      {unknown, " => Dif file is not of the supported format "},
      {"PEAK" + std::string(200, '\0'), " => Diffrac-AT V1 files hold no wavelength"},
      {diffrac_plus("Q", 1.5406, many), " => File announces 401 peaks"},
      {diffrac_plus("Q", 1.5406, kPeaks, 20, 24, -3), " => File announces -3 peaks"},
      {diffrac_plus("Q", 1.5406, kPeaks, 20, 8), " => Peak record length below 12"},
      {diffrac_plus("Q", 1.5406, kPeaks, 4, 24), " => Peak block length below 12"},
      {diffrac_at("Q", 1.5406f, kPeaks, 6), " => Peak block length below 8"},
      {full.substr(0, full.size() - 1), " => File ends before its 5 peaks"},
      {full.substr(0, 300), " => File ends inside its header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ts::ScratchDir dir("convert");
    dir.write("QZ.DIF", c.bytes);
    dir.write("QZ.kvd", "existing\n");
    const auto r = ts::run_executable(kExe, {"QZ"}, {"\n\n", dir.path()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(dir.read("QZ.kvd"), "existing\n");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"QZ.DIF", "QZ.kvd"}));
  }
}

// A peak record whose 2-theta is no diffraction angle (at or below 0, at or past 180
// degrees) is reported with its number and left out; a file whose every peak is left out
// writes no dataset.  The kept records are derived by hand: ('0,0,0,0,',F7.3,',',F10.1).
TEST(Eva2Korv, PeaksAtNoAngleAreLeftOut) {
  const std::vector<Peak> mixed = {{-5.0, 10.0f},  {20.859, 100.0f}, {0.0, 20.0f},
                                   {200.5, 30.0f}, {180.0, 40.0f},   {26.639, 50.0f}};
  for (const std::string& bytes : {diffrac_plus("Quartz", 1.5406, mixed), diffrac_at("Quartz", 1.5406f, mixed)}) {
    ts::ScratchDir dir("convert");
    dir.write("QZ.dif", bytes);
    const auto r = ts::run_executable(kExe, {"QZ", "OUT"}, {"\n", dir.path(), 10.0});
    ASSERT_EQ(r.status, 0) << r.output;
    for (int k : {1, 3, 4, 5})
      EXPECT_NE(r.output.find(" => Peak " + std::to_string(k) +
                              " holds no 2theta above 0 and below 180 degrees - not used\n"),
                std::string::npos)
          << r.output;
    for (int k : {2, 6}) EXPECT_EQ(r.output.find(" => Peak " + std::to_string(k) + " "), std::string::npos);
    const auto l = without_stamp(dir.read("OUT.kvd"));
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[3], "\"QZ\",  2,0,0,0,0,1.540600,0,1,\"P\"");
    EXPECT_EQ(l[4], "0,0,0,0, 20.859,     100.0");
    EXPECT_EQ(l[5], "0,0,0,0, 26.639,      50.0");
  }
  ts::ScratchDir dir("convert");
  dir.write("QZ.dif", diffrac_plus("Quartz", 1.5406, {{-0.0, 10.0f}, {1e300, 20.0f}}));
  dir.write("QZ.kvd", "existing\n");
  const auto r = ts::run_executable(kExe, {"QZ"}, {"\n\n", dir.path(), 10.0});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(" => No peak of file QZ.dif can be used -> STOP"), std::string::npos) << r.output;
  EXPECT_EQ(dir.read("QZ.kvd"), "existing\n");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"QZ.dif", "QZ.kvd"}));
}

// A peak record whose 2-theta or intensity is no number (NaN, +-Inf), or whose 2-theta is so
// near 0 that the dataset would show it as 0.000, is no peak: it is reported with its number
// and left out, and the peaks after it are read on.  The kept records are derived by hand:
// ('0,0,0,0,',F7.3,',',F10.1) of the good peaks (20.859 and 26.639 degrees).
TEST(Eva2Korv, PeaksWithNoNumberAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const float fnan = std::numeric_limits<float>::quiet_NaN(), finf = std::numeric_limits<float>::infinity();
  const std::string no_number = " holds no valid number - not used";
  const std::string no_angle = " holds no 2theta above 0 and below 180 degrees - not used";
  struct Case {
    std::string what;
    Peak bad;
    std::string report;
  };
  const Case cases[] = {
      {"2-theta NaN", {nan, 10.0f}, no_number},
      {"2-theta +Inf", {inf, 10.0f}, no_number},
      {"2-theta -Inf", {-inf, 10.0f}, no_number},
      {"intensity NaN", {23.0, fnan}, no_number},
      {"intensity +Inf", {23.0, finf}, no_number},
      {"intensity -Inf", {23.0, -finf}, no_number},
      {"2-theta of 5e-324", {5e-324, 10.0f}, no_angle},
      {"2-theta of 0.0004", {0.0004, 10.0f}, no_angle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::ScratchDir dir("convert");
    // the bad record first, between and last
    dir.write("QZ.dif", diffrac_plus("Quartz", 1.5406, {c.bad, {20.859, 100.0f}, c.bad, {26.639, 50.0f}, c.bad}));
    const auto r = ts::run_executable(kExe, {"QZ", "OUT"}, {"\n", dir.path(), 10.0});
    EXPECT_EQ(r.status, 0) << r.output;
    if (r.status != 0) continue;
    for (int k : {1, 3, 5}) EXPECT_NE(r.output.find(" => Peak " + std::to_string(k) + c.report + "\n"), std::string::npos) << r.output;
    for (int k : {2, 4}) EXPECT_EQ(r.output.find(" => Peak " + std::to_string(k) + " "), std::string::npos);
    EXPECT_NE(r.output.find(" =>   2 reflections saved in file OUT.kvd"), std::string::npos) << r.output;
    const auto l = without_stamp(dir.read("OUT.kvd"));
    EXPECT_EQ(l.size(), 6u);
    if (l.size() != 6u) continue;
    EXPECT_EQ(l[3], "\"QZ\",  2,0,0,0,0,1.540600,0,1,\"P\"");
    EXPECT_EQ(l[4], "0,0,0,0, 20.859,     100.0");
    EXPECT_EQ(l[5], "0,0,0,0, 26.639,      50.0");
  }
  // A file of such peaks only writes no dataset, as one of peaks at no angle does.
  ts::ScratchDir dir("convert");
  dir.write("QZ.dif", diffrac_plus("Quartz", 1.5406, {{nan, 10.0f}, {5e-324, 20.0f}, {21.0, fnan}}));
  dir.write("QZ.kvd", "existing\n");
  const auto r = ts::run_executable(kExe, {"QZ"}, {"\n\n", dir.path(), 10.0});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(" => No peak of file QZ.dif can be used -> STOP"), std::string::npos) << r.output;
  EXPECT_EQ(dir.read("QZ.kvd"), "existing\n");
}

TEST(Eva2Korv, NamesTitlesAndMissingInput) {
  ts::ScratchDir dir("convert");
  const auto missing = ts::run_executable(kExe, {"NONE", "X"}, {"", dir.path()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find(" => File NONE.DIF does not exist -> STOP"), std::string::npos);
  EXPECT_TRUE(dir.files().empty());
  const auto long_name = ts::run_executable(kExe, {"ABCDEFGHIJKLMNOPQ"}, {"", dir.path()});
  EXPECT_EQ(long_name.status, 1);
  EXPECT_NE(long_name.output.find(" => Name longer than 16 characters"), std::string::npos);
  // a blank title is asked for; no peaks gives the count "  0"; both names asked
  dir.write("E.dif", diffrac_plus("", 1.5406, {}));
  const auto r = ts::run_executable(kExe, {}, {"E\n\nbad \"x\"\nEmpty run\n\n", dir.path()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" => Output file (without extension, def= E): "), std::string::npos);
  const auto l = without_stamp(dir.read("E.kvd"));
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1], "\"Empty run\"");
  EXPECT_EQ(l[3], "\"E\",  0,0,0,0,0,1.540600,0,1,\"P\"");
  std::vector<double> tt = {3, 1, 2, 1};
  std::vector<float> in = {0, 1, 2, 3};
  PKSORT(tt, in);
  EXPECT_EQ(tt, (std::vector<double>{1, 1, 2, 3}));
  EXPECT_EQ(in, (std::vector<float>{1, 3, 2, 0}));
  EXPECT_EQ(NBLEN(std::string("ab \0 \0", 6)), 2u);
}


// Only a regular file is read, and only as far as its header announces; names are files
// of the working folder.  A refused run touches no file, inside the folder or beside it.
TEST(Eva2Korv, InputsAndNamesAreCheckedBeforeAnythingIsWritten) {
  const std::string good = diffrac_plus("Quartz", 1.5406, kPeaks);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> prepare;  // in the working folder
    std::string message;
  };
  const std::vector<Case> cases = {
      {"FIFO input", {"QZ", "OUT"}, [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "QZ.dif").c_str(), 0644), 0); },
       "Error while trying to open QZ.dif"},
      {"input linked to a device", {"QZ", "OUT"},
       [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "QZ.dif"); }, "Error while trying to open QZ.dif"},
      {"folder input", {"QZ", "OUT"}, [](const fs::path& d) { fs::create_directory(d / "QZ.dif"); },
       "Error while trying to open QZ.dif"},
      {"output a link to the input", {"QZ", "OUT"},
       [&](const fs::path& d) {
         ts::write_file(d / "QZ.dif", good);
         fs::remove(d / "OUT.kvd");
         fs::create_symlink("QZ.dif", d / "OUT.kvd");
       },
       "Error while trying to open OUT.kvd"},
      {"output name with a folder part", {"QZ", "../evil"},
       [&](const fs::path& d) { ts::write_file(d / "QZ.dif", good); },
       " => Invalid name (no slash, backslash, blank or control character, no leading dot): ../evil -> STOP"},
      {"input name with a folder part", {"../QZ", "OUT"}, [&](const fs::path& d) { ts::write_file(d / "QZ.dif", good); },
       " => Invalid name (no slash, backslash, blank or control character, no leading dot): ../QZ -> STOP"},
      {"name with a blank", {"QZ", "my out"}, [&](const fs::path& d) { ts::write_file(d / "QZ.dif", good); },
       " => Invalid name (no slash, backslash, blank or control character, no leading dot): my out -> STOP"},
      {"hidden name", {"QZ", ".out"}, [&](const fs::path& d) { ts::write_file(d / "QZ.dif", good); },
       " => Invalid name (no slash, backslash, blank or control character, no leading dot): .out -> STOP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir top("convert");
    const fs::path dir = top / "work";
    fs::create_directory(dir);
    ts::write_file(top / "QZ.dif", good);
    ts::write_file(dir / "OUT.kvd", "existing\n");
    c.prepare(dir);
    const auto before = ts::snapshot_folder(top.path());
    const auto before_work = ts::snapshot_folder(dir);
    const auto r = ts::run_executable(kExe, c.args, {"\n", dir, 10.0});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Internal error"), std::string::npos) << r.output;
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(top.path())).empty());
    EXPECT_TRUE(ts::changed_entries(before_work, ts::snapshot_folder(dir)).empty());
  }
}

// Bytes beyond the announced peaks are never read: a file with a long tail, or one whose
// header announces records far apart, is read as its header says and quickly.
TEST(Eva2Korv, ReadingEndsWithTheAnnouncedPeaks) {
  std::string tail_file = diffrac_plus("Quartz", 1.5406, kPeaks);
  tail_file.append(20u << 20, '\xff');  // 20 MB after the last peak
  // records 4 MB apart: only their first 12 bytes are read
  const std::string sparse = diffrac_plus("Quartz", 1.5406, kPeaks, 20, 4 << 20);
  for (const std::string& bytes : {tail_file, sparse}) {
    ts::ScratchDir dir("convert");
    dir.write("QZ.dif", bytes);
#if defined(__SANITIZE_ADDRESS__)
    const auto r = ts::run_executable(kExe, {"QZ", "OUT"}, {"\n", dir.path(), 20.0});
#else
    // 16 MB of address space less than the file's size: reading it whole would fail
    const auto r = ts::run_executable("/bin/sh", {"-c", "ulimit -v 16384 && exec \"$0\" QZ OUT", kExe},
                                      {"\n", dir.path(), 20.0});
#endif
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const auto l = without_stamp(dir.read("OUT.kvd"));
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[3], "\"QZ\",  4,0,0,0,0,1.540600,0,1,\"P\"");
    EXPECT_EQ(l[4], "0,0,0,0, 20.859,     100.0");
  }
}

}  // namespace
}  // namespace halvorin::convert::eva
