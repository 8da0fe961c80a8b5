#include "convert/eva2korv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "convert/interrupt.h"
#include "convert/korvfile.h"
#include "convert/peaklist_fields.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace halvorin::convert::eva {

namespace {

constexpr size_t kNameLength = 16;  // the name fields hold 20 characters with the extension

uint64_t le(std::string_view b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}
int32_t i32(std::string_view b, size_t at) { return static_cast<int32_t>(static_cast<uint32_t>(le(b, at, 4))); }
int16_t i16(std::string_view b, size_t at) { return static_cast<int16_t>(static_cast<uint16_t>(le(b, at, 2))); }
float f32(std::string_view b, size_t at) { return std::bit_cast<float>(static_cast<uint32_t>(le(b, at, 4))); }
double f64(std::string_view b, size_t at) { return std::bit_cast<double>(le(b, at, 8)); }

std::string clean_title(std::string_view raw) {
  std::string t(raw.substr(0, NBLEN(raw)));
  for (char& c : t) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';  // NULs and controls inside a stored title
    if (c == '"') c = '\'';           // a double quote would end the title's string in the dataset file
  }
  return t;
}

// A fixed field, or the plain number form when the value is too wide for it.
std::string field(double v, int w, int d) {
  std::string s = format_F(v, w, d);
  return s.find('*') == std::string::npos ? s : number_text(v);
}

std::string i2(int32_t v) { return format_I(v, 2); }

void say(Console& con, std::string_view text) { con.line(text); }

// The rules of a dataset name, with the longer names that the name fields allow.
bool usable_name(std::string_view n) {
  if (n.empty() || n[0] == '.') return false;
  for (char c : n) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ' ' || u < 32 || u == 127) return false;
  }
  return true;
}

[[noreturn]] void refuse(Console& con, std::string_view text) {
  say(con, text);
  throw ProgramStop{1, std::string()};
}

}  // namespace

size_t NBLEN(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return n;
}

void PKSORT(std::vector<double>& two_theta, std::vector<float>& intensity) {
  // Straight insertion on the full-precision value: equal angles keep their file order.
  for (size_t j = 1; j < two_theta.size(); ++j) {
    const double a = two_theta[j];
    const float b = intensity[j];
    size_t i = j;
    while (i > 0 && two_theta[i - 1] > a) {
      two_theta[i] = two_theta[i - 1];
      intensity[i] = intensity[i - 1];
      --i;
    }
    two_theta[i] = a;
    intensity[i] = b;
  }
}

Layout recognise(std::string_view b) {
  if (b.size() < 4) return Layout::Unsupported;
  if (b[3] == '1') return Layout::DiffracPlus;
  if (b[3] == '2') return Layout::V2V3;
  if (b.substr(0, 4) == "PEAK") return Layout::V1;
  return Layout::Unsupported;
}

DifPeaks read_dif(std::string_view bytes) {
  return read_dif(bytes.size(), [bytes](uint64_t at, size_t n) {
    return at <= bytes.size() ? std::string(bytes.substr(static_cast<size_t>(at), n)) : std::string();
  });
}

DifPeaks read_dif(uint64_t size, const ByteFetch& fetch) {
  DifPeaks p;
  // The longest header and the peak-block header after it: nothing beyond this is read
  // except the peak records themselves.
  const std::string b = fetch(0, 724);
  p.layout = recognise(b);
  uint64_t start = 0, record = 0;
  int64_t n = 0;
  switch (p.layout) {
    case Layout::Unsupported:
      p.refusal = " => Dif file is not of the supported format ";
      return p;
    case Layout::V1:
      // Nothing in a V1 file gives its wavelength, so its positions cannot be told as 2-theta.
      p.refusal = " => Diffrac-AT V1 files hold no wavelength - not supported -> STOP";
      return p;
    case Layout::DiffracPlus: {
      if (size < 724 || b.size() < 724) {
        p.refusal = " => File ends inside its header -> STOP";
        return p;
      }
      p.title = clean_title(std::string_view(b).substr(326, 60));
      p.wavelength = f64(b, 624);
      const int32_t l1 = i32(b, 712), l2 = i32(b, 716);
      n = i32(b, 720);
      if (l1 < 12 || l2 < 12) {
        p.refusal = l1 < 12 ? " => Peak block length below 12 in file header -> STOP"
                            : " => Peak record length below 12 in file header -> STOP";
        return p;
      }
      start = 712 + static_cast<uint64_t>(l1);
      record = static_cast<uint64_t>(l2);
      break;
    }
    case Layout::V2V3: {
      if (size < 264 || b.size() < 264) {
        p.refusal = " => File ends inside its header -> STOP";
        return p;
      }
      p.title = clean_title(std::string_view(b).substr(40, 32));
      p.wavelength = f32(b, 190);
      const int16_t l1 = i16(b, 256);
      n = i16(b, 262);
      if (l1 < 8) {
        p.refusal = " => Peak block length below 8 in file header -> STOP";
        return p;
      }
      start = 256 + static_cast<uint64_t>(l1);
      record = 16;
      break;
    }
  }
  if (n < 0 || n > kCapacity) {
    p.refusal = " => File announces " + std::to_string(n) + " peaks, not 0 to " + std::to_string(kCapacity) + " -> STOP";
    return p;
  }
  if (start + static_cast<uint64_t>(n) * record > size) {
    p.refusal = " => File ends before its " + std::to_string(n) + " peaks -> STOP";
    return p;
  }
  const size_t used = p.layout == Layout::DiffracPlus ? 12 : 8;  // 2-theta and intensity of a record
  for (int64_t i = 0; i < n; ++i) {
    const std::string r = fetch(start + static_cast<uint64_t>(i) * record, used);
    if (r.size() < used) {
      p.refusal = " => File ends before its " + std::to_string(n) + " peaks -> STOP";
      return p;
    }
    const double tt = p.layout == Layout::DiffracPlus ? f64(r, 0) : static_cast<double>(f32(r, 0));
    const float in = f32(r, p.layout == Layout::DiffracPlus ? 8 : 4);
    // A value that is no number is one peak's fault: it is left out, and the peaks after it
    // are read on.
    if (!std::isfinite(tt) || !std::isfinite(in)) {
      p.not_used.push_back({i + 1, DifPeaks::NotUsed::Why::NoNumber});
      continue;
    }
    // A position below 0, at 0 or past 180 degrees would be a peak at no angle, and so would
    // one so near 0 that the dataset shows it as 0.000.
    if (!diffraction_angle(tt) || field(tt, 7, 3) == field(0.0, 7, 3)) {
      p.not_used.push_back({i + 1, DifPeaks::NotUsed::Why::NoAngle});
      continue;
    }
    p.two_theta.push_back(tt);
    p.intensity.push_back(in);
  }
  if (!std::isfinite(p.wavelength)) p.refusal = " => Wavelength in file is no valid number -> STOP";
  return p;
}

std::vector<std::string> kvd_records(const std::string& name, const std::string& title, double wavelength,
                                     const std::vector<double>& two_theta, const std::vector<float>& intensity) {
  const ClockReading r = read_clock();
  std::vector<std::string> recs;
  recs.push_back("\"KORV v9.30c dataset, saved as " + name + " by EVA2KORV v1.0 on " + i2(r.day) + "-" + i2(r.month) +
                 "-" + format_I(r.year, 4) + " at " + i2(r.hour) + ":" + i2(r.minute) + ":" + i2(r.second) + "\"");
  recs.push_back("\"" + title + "\"");
  recs.push_back("\"" + std::string(kPriorNote) + "\"");
  recs.push_back("\"" + name + "\"," + format_I(static_cast<int64_t>(two_theta.size()), 3) + ",0,0,0,0," +
                 field(wavelength, 8, 6) + ",0,1,\"P\"");
  for (size_t i = 0; i < two_theta.size(); ++i)
    recs.push_back("0,0,0,0," + field(two_theta[i], 7, 3) + "," + field(static_cast<double>(intensity[i]), 10, 1));
  return recs;
}

namespace {

void show_banner(Console& con) {
  const std::string frame_line = std::string(10, ' ') + std::string(53, '-');
  say(con, "");
  say(con, frame_line);
  for (const char* l : {"          --          Conversion program DIF --> KVD         --",
                        "          --        for the KORV dataset file system         --",
                        "          --                                                 --",
                        "          --   Peak list files (extension .dif) from the     --",
                        "          --      Socabim EVA software are supported,        --",
                        "          --  versions Diffrac-AT V1, V2-V3, and Diffrac+    --",
                        "          --                                                 --",
                        "          --  Usage: eva2korv name1 name2                    --",
                        "          --  name1: input file without extension            --",
                        "          --  name2: output file without extension (optional)--"})
    say(con, l);
  say(con, frame_line);
  say(con, std::string(11, ' '));
}

void check_name(Console& con, const std::string& n) {
  // Names are never cut; a quote would end the name's string in the dataset file.
  if (n.size() > kNameLength) refuse(con, " => Name longer than 16 characters: " + n + " -> STOP");
  if (n.find('"') != std::string::npos) refuse(con, " => Name holds a double quote: " + n + " -> STOP");
  // A name is a file of the working folder: no folder part (../x would write elsewhere),
  // as for every converter's dataset names.
  if (!usable_name(n))
    refuse(con, " => Invalid name (no slash, backslash, blank or control character, no leading dot): " + n +
                    " -> STOP");
}

// The input name from the command line, or asked until one is given; STOP ends the run.
std::string input_name(const Arguments& args, Console& con) {
  std::string in = args.at(1).value_or("");
  in.resize(NBLEN(in));
  while (in.empty()) {
    in = con.prompt(" => Input file (without extension):  ");
    in.resize(NBLEN(in));
  }
  if (in.compare(0, 4, "STOP") == 0 || in.compare(0, 4, "stop") == 0) stop_run();
  return in;
}

// The output name from the command line, or asked with the input name as the default.
std::string output_name(const Arguments& args, Console& con, const std::string& in) {
  std::string out = args.at(2).value_or("");
  out.resize(NBLEN(out));
  if (out.empty()) {
    out = con.prompt(" => Output file (without extension, def= " + in + "): ");
    out.resize(NBLEN(out));
    if (out.empty()) out = in;
  }
  return out;
}

// The DIF file of that name (extension .dif, else .DIF): its header and peak records.
// `dif` receives the name of the file read.
DifPeaks read_dif_file(Console& con, const std::string& in, std::string& dif) {
  dif = in + ".dif";
  say(con, " => Input file:  " + dif);
  if (!file_exists(dif)) {
    dif = in + ".DIF";
    if (!file_exists(dif)) refuse(con, " => File " + dif + " does not exist -> STOP");
  }
  // Only a regular file is read: a FIFO would hold the run, a device or a folder has no
  // end or no bytes.  O_NONBLOCK keeps the open itself from waiting.
  const int fd = ::open(dif.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    error_stop(open_error(dif));
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto fetch = [&](uint64_t at, size_t n) {
    std::string buf(n, '\0');
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd, buf.data() + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        ::close(fd);
        error_stop(read_error(dif));
      }
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    buf.resize(got);
    return buf;
  };
  DifPeaks p = read_dif(size, fetch);
  ::close(fd);
  return p;
}

// The title stored in the file, or one asked of the user (the input name when none is given).
std::string dataset_title(Console& con, const DifPeaks& p, const std::string& in) {
  std::string title = p.title;
  if (title.empty()) {
    say(con, " => Give sample/run information to be used as the title line (max 72 char): ");
    for (;;) {
      title = con.prompt(" => ");
      if (title.size() > 72) title.resize(72);
      if (title.find('"') == std::string::npos) break;
      say(con, " => A title cannot hold a double quote, please try again");
    }
    title.resize(NBLEN(title));
    if (title.empty()) title = in;
  }
  return title;
}

// The fraction of the strongest intensity at or below which a peak is left out; 0 keeps all.
float intensity_fraction(Console& con) {
  float frac = 0.0f;
  const std::string all = con.prompt(" => Use all reflections (def=y)  ");
  if (!all.empty() && (all[0] == 'n' || all[0] == 'N')) {
    std::string a = con.prompt(" => Give fraction of maximum peak intensity below which peaks are not used: ");
    for (;;) {
      const size_t s = a.find_first_not_of(" \t");
      const size_t e = s == std::string::npos ? s : a.find_first_of(" \t,", s);
      const std::string item = s == std::string::npos ? "" : a.substr(s, e == std::string::npos ? e : e - s);
      char* end = nullptr;
      const float v = item.empty() ? 0.0f : std::strtof(item.c_str(), &end);
      if (!item.empty() && end && *end == '\0' && std::isfinite(v)) {
        frac = v;
        break;
      }
      say(con, " => Give a real value, please try again");
      a = con.prompt("");
    }
  }
  return frac;
}

}  // namespace

void E2KMAIN(const Arguments& args, Console& con) {
  show_banner(con);
  const std::string in = input_name(args, con);
  check_name(con, in);
  const std::string out = output_name(args, con, in);
  check_name(con, out);
  std::string dif;
  DifPeaks p = read_dif_file(con, in, dif);
  const std::string kvd = out + ".kvd";
  say(con, " => Output file: " + kvd);

  switch (p.layout) {
    case Layout::DiffracPlus: say(con, " => Diffrac+ dif-file detected "); break;
    case Layout::V2V3: say(con, " => Diffrac-AT V2-V3 dif-file detected "); break;
    case Layout::V1: say(con, " => Diffrac-AT V1 dif-file detected "); break;
    case Layout::Unsupported: break;
  }
  if (!p.refusal.empty()) refuse(con, p.refusal);
  for (const DifPeaks::NotUsed& k : p.not_used)
    say(con, " => Peak " + std::to_string(k.peak) +
                 (k.why == DifPeaks::NotUsed::Why::NoNumber ? " holds no valid number - not used"
                                                            : " holds no 2theta above 0 and below 180 degrees - not used"));
  // A file whose every peak was left out has nothing to convert; one that announces none
  // gives a dataset without lines.
  if (p.two_theta.empty() && !p.not_used.empty()) refuse(con, " => No peak of file " + dif + " can be used -> STOP");

  const std::string title = dataset_title(con, p, in);
  say(con, " => Wavelength " + format_F(p.wavelength, 8, 5) + " Angstrom found in file");
  PKSORT(p.two_theta, p.intensity);
  float imax = -100.0f;
  for (float v : p.intensity)
    if (v > imax) imax = v;

  const float frac = intensity_fraction(con);
  std::vector<double> keep_tt;
  std::vector<float> keep_in;
  const float limit = frac * imax;
  for (size_t i = 0; i < p.two_theta.size(); ++i) {
    if (p.intensity[i] > limit) {
      keep_tt.push_back(p.two_theta[i]);
      keep_in.push_back(p.intensity[i]);
    }
  }
  const size_t dropped = p.two_theta.size() - keep_tt.size();
  if (dropped > 0)
    say(con, " =>" + format_I(static_cast<int64_t>(dropped), 4) + " reflections with intensity not above " +
                 number_text(static_cast<double>(limit), 7) + " left out");

  std::vector<std::string> recs = kvd_records(in, title, p.wavelength, keep_tt, keep_in);
  for (auto& r : recs) r += '\r';
  {
    InterruptHold hold;
    ReplacementFile file;
    // The dataset may not be the peak file itself, also through a link.
    if (same_file(kvd, dif) || !file.open(kvd)) error_stop(open_error(kvd));
    file.put(recs);
    if (!file.commit()) error_stop(write_error(kvd));
  }
  say(con, " =>" + format_I(static_cast<int64_t>(keep_tt.size()), 4) + " reflections saved in file " + out + ".kvd");
}

}  // namespace halvorin::convert::eva
