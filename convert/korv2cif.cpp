/*
 * Turns one KORV dataset into a small powder CIF file through a console dialogue. K2CMAIN runs the
 * steps in a fixed order: pick the input, load it, settle the output name, then the title line,
 * build the records and write them in one go. They share a K2CState: load fills it, and
 * name_dialogue may replace the working name, so title and records are made after it. Writing
 * starts after the last question, so a run that stops earlier leaves no CIF file.
 */
#include "convert/korv2cif.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "convert/interrupt.h"
#include "lib/cell/kernel.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/stop.h"

namespace halvorin::convert::korv2cif {

namespace {

constexpr std::string_view kProgram = "KORV2CIF";
constexpr std::string_view kVersion = "v1.7b";
constexpr std::string_view kVersionDate = "14Jun00";
constexpr std::string_view kRuler =
    "!--------!---------!---------!---------!---------!---------!---------!---------!";

const std::vector<std::string_view> kUsage = {
    "",
    "KORV2CIF - Converts a KORV dataset to a CIF file",
    "",
    "usage:  KORV2CIF {KORV dataset name (no default)}",
    "    or  KORV2CIF",
    "    or  KORV2CIF /?  {or /h, -?, -h}  to obtain these usage notes",
    "",
    "  If the KORV dataset name has not been specified in the command line,",
    "  it will be requested at run time (no default - type QUIT to exit)",
    "",
    "  In each case the default filename extension for KORV datasets is",
    "  assumed to be .KVD, otherwise the filename must be specified in full,",
    "  including its extension.  It must be present in the working directory.",
    "",
};

PickerTexts picker_texts() {
  PickerTexts t;
  t.extension = ".KVD";
  t.list_heading = {"", "KORV datasets present in this directory:", ""};
  t.none_present = {"", "** There are no KORV datasets (.KVD files) present in this directory"};
  t.stop_when_none = true;
  t.ask_lines = {"", "Please type in the name of the KORV dataset to be converted"};
  t.prompt = "(or QUIT to exit) - the .KVD extension is optional: ";
  t.bare_fallback = true;
  t.found_text = "Input to be read from KORV dataset file: ";
  return t;
}

std::string two(int32_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", static_cast<int>(v % 100));
  return b;
}

// Fills up to the next multiple of 14, with at least one blank. A text already on a multiple gets
// 14 more: _diffrn_radiation_wavelength goes from 28 to 42 characters, _cell_angle_alpha from 17
// to 28.
std::string pad_to_14(std::string s) {
  s.append(14 - s.size() % 14, ' ');
  return s;
}

// A name usable as a CIF block name: no blanks or control characters.
std::string block_name(const std::string& name) {
  std::string b = name.empty() ? "KORV" : name;
  for (char& c : b) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) c = '_';
  }
  return b;
}

constexpr std::string_view kInvalidName = "  ** Invalid name - 1 to 8 characters, no blanks, slashes or quotes **";

bool acceptable_name(const std::string& name) {
  return valid_dataset_name(name) && name.find('"') == std::string::npos;
}

// Loads the dataset (working-name question included); faults end the run.
void load(Frame& frame, K2CState& st, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) frame.fault(53, 200);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) frame.fault(57, 205);
  st.working_name = file;
  // A file named just .KVD keeps its name, since stripping would leave nothing. Any folder part
  // stays in the working name until name_dialogue checks it.
  if (st.working_name.size() > 4 && ends_with_nocase(st.working_name, ".KVD"))
    st.working_name.resize(st.working_name.size() - 4);
  KvdReader reader(std::move(text), KvdCapacity{200, 5000});
  KvdContents& c = st.loaded;
  Dataset& ds = c.dataset;
  // The reads follow the order of the file; a KvdFault from one of them ends the run as a fault
  // report with its own number and line.
  try {
    reader.read_prologue(c);
    if (c.v930) {
      frame.empty();
      frame.print("Title:  " + c.title);
      frame.print("        " + c.save_line);
    } else {
      frame.print("(KORV dataset saved prior to v9.30 - no stored title)");
    }
    if (ds.Dset != st.working_name) {
      frame.empty();
      const std::string a = frame.ask("Do you want to use '" + ds.Dset + "' as working name instead of '" +
                                      st.working_name + "'?  (Y/N, default N): ");
      if (a.empty()) {
        frame.print("(No)");
      } else if (a[0] == 'Y' || a[0] == 'y') {
        // The working name becomes the CIF file's name: a stored name passes the check a
        // typed one does, or a name like ../x would write outside the working folder.
        if (acceptable_name(ds.Dset)) {
          st.working_name = ds.Dset;
          frame.print("  ok");
        } else {
          frame.print(kInvalidName);
        }
      }
    }
    frame.empty();
    reader.read_header(c);
    // From sin(theta) = W0 / 2d, Q = 1e4/d^2 equals sin^2(theta) divided by this term. For 1.5406
    // it is about 5.9336e-5.
    st.w2 = ds.W0 * ds.W0 / 40000.0;
    if (!ABSCODE(ds.Abs)) frame.print("  ** Undefined absences flag (" + ds.Abs + ") **");
    reader.read_records(c);
  } catch (const KvdFault& f) {
    frame.fault(f.number, f.line);
  }
  // The first line decides for the whole dataset: a zero Q there means Q is to be worked out from
  // 2-theta, a nonzero one leaves all values as read.
  if (!ds.observed.empty() && ds.observed[0].OQ == 0.0) {
    for (size_t i = 0; i < ds.observed.size(); ++i) {
      const QResult q = QFROM2TH(ds.observed[i].OT, ds.Z2Th, st.w2);
      if (q.valid) {
        ds.observed[i].OQ = q.Q;
      } else {
        frame.print("  ** Can't calculate valid Qobs from 2theta for line" +
                    console_number(static_cast<int64_t>(i + 1)) + " **");
      }
    }
  }
  frame.print("Dataset " + st.working_name + " loaded");
}

// Asks for the CIF name until one is accepted; returns the file name.
std::string name_dialogue(Frame& frame, K2CState& st, const std::string& input) {
  // A refusal starts over with the name question. End of input inside ask ends the run, which
  // keeps repeated refusals from looping without end.
  for (;;) {
    frame.empty();
    frame.print("Writing observed data as Powder CIF file (Crystallographic Interchange Format)");
    frame.empty();
    const std::string a = frame.ask("Under what name (up to 8 chars, default: same as dataset): ");
    if (!a.empty()) {
      // A name becomes a file name and the CIF block name: 1 to 8 characters, no blank,
      // slash or quote, never cut silently.
      if (!acceptable_name(a)) {
        frame.print(kInvalidName);
        continue;
      }
      // Kept as typed; the file name uses its upper-case form. It is also what Enter stands for in
      // the next round if the overwrite is declined.
      st.working_name = a;
      frame.empty();
    } else {
      // The default comes from the file's name: one that no typed name could be (a folder
      // part, more than 8 characters) is not used.
      if (!acceptable_name(st.working_name)) {
        frame.print(kInvalidName);
        continue;
      }
      frame.print(upper(st.working_name));
    }
    const std::string cif = upper(st.working_name) + ".CIF";
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as existing and is left
    // to unusable_output.
    const auto status = std::filesystem::symlink_status(cif, ec);
    if (std::filesystem::exists(status)) {
      if (Frame::unusable_output(cif, input)) {
        frame.print(open_error(cif));
        continue;
      }
      const std::string y = frame.ask("Powder CIF file of this name already exists - overwrite (Y/N)? ");
      if (!y.empty() && (y[0] == 'Y' || y[0] == 'y')) {
        frame.print("  Ok");
        return cif;
      }
      frame.print("  ** Not saved **");
      frame.print("Please retry using a different name:");
      continue;
    }
    frame.print("Creating new Powder CIF file for dataset " + st.working_name);
    return cif;
  }
}

// Returns the text for _pd_block_ID, such as QUARTZ (2002/07/03 at 09:05:07) = Quartz, test. Name
// and title share 50 columns, so QUARTZ leaves 44 for the title.
std::string title_dialogue(Frame& frame, const K2CState& st) {
  // Names longer than 8 characters come only from a file name; keep at least one column.
  const int w = std::max(1, 50 - static_cast<int>(st.working_name.size()));
  frame.empty();
  frame.print("You may now input/edit up to" + console_number(static_cast<int64_t>(w)) +
              "characters of descriptive title");
  frame.print("which will follow " + st.working_name + " (yyyy/mm/dd at hh:mm:ss) = " + " in the header line");
  frame.print("(in order to make any changes, the entire title must be typed in)");
  frame.print("or just press ENTER to obtain the existing title as default");
  frame.empty();
  // The 11 blanks match the width of both title labels below, so the ruler stands over the text;
  // its last mark is the last column kept.
  frame.print(std::string(11, ' ') + std::string(kRuler.substr(0, static_cast<size_t>(w - 1))) + "!");
  const std::string def = st.loaded.title.substr(0, static_cast<size_t>(w));
  frame.print("Title:     " + def);
  std::string t = frame.ask("New Title: ");
  if (t.empty()) {
    t = def;
    frame.print("** no change **");
    frame.print("Use:       " + t);
  } else {
    if (t.size() > static_cast<size_t>(w)) t.resize(static_cast<size_t>(w));
    frame.empty();
  }
  // Read once, after the answer, so all parts of the stamp belong to one moment.
  const ClockReading r = read_clock();
  const std::string line = st.working_name + " (" + std::to_string(r.year) + "/" + two(r.month) + "/" + two(r.day) +
                           " at " + two(r.hour) + ":" + two(r.minute) + ":" + two(r.second) + ") = " + t;
  frame.print("  giving title line:");
  frame.print(line);
  frame.empty();
  return line;
}

}  // namespace

QResult QFROM2TH(double two_theta, double zero, double w2) {
  const double t = two_theta + zero;
  // Written as negations so that a NaN angle is rejected too.
  if (!(t > 0.0) || !(t < 180.0) || w2 == 0.0 || !std::isfinite(w2)) return {};
  const double s = std::sin(t / (2.0 * kDeg));
  // Dividing by 2 * kDeg turns 2-theta in degrees into theta in radians. For 20.859 and 1.5406 the
  // sine is about 0.1810 and Q about 552.3, a d of 4.2552.
  return {s * s / w2, true};
}

bool ABSCODE(const std::string& abs) {
  for (const char* f : {"P", "A", "B", "C", "I", "F", "R1", "R2"})
    if (abs == f) return true;
  return false;
}

std::optional<double> d_spacing(const Dataset& ds, const ObservedLine& line) {
  if (const auto d = cell::d_from_two_theta(line.OT + ds.Z2Th, ds.W0, kDeg)) return d;
  // No usable angle (a dataset of Q values only): d from Q where there is one.
  if (line.OQ > 0.0) {
    // Q 625 gives 4 and 1600 gives 2.5. The check on the result keeps a non-finite number out of
    // the CIF.
    const double d = cell::d_from_q(line.OQ);
    if (std::isfinite(d)) return d;
  }
  return std::nullopt;
}

std::string wavelength_text(double W0, int& too_long) {
  too_long = 0;
  const float f = static_cast<float>(W0);
  if (!std::isfinite(f)) return std::string(9, ' ') + "?";
  std::string t = console_number(static_cast<double>(f), 7);
  t.pop_back();  // the trailing blank of the console form is not part of the text
  if (t.size() > 10) {
    // Rounding to 7 decimals shortens small values: 1.234567e-5 is 123.4567 units of 1e-7, rounds
    // to 123 and comes out as .0000123. A text still over 10 characters is returned uncut, with
    // its length in too_long.
    const float r = static_cast<float>(std::floor(static_cast<double>(f) * 1e7 + 0.5) / 1e7);
    t = console_number(static_cast<double>(r), 7);
    t.pop_back();
    if (t.size() > 10) too_long = static_cast<int>(t.size());
  }
  if (t.size() < 10) t.insert(0, 10 - t.size(), ' ');
  return t;
}

std::vector<std::string> cif_text_value(const std::string& text) {
  // A single-quoted value ends at a quote followed by white space; such a title goes
  // into a text field, where only a semicolon at the start of a line would end it.
  bool safe = true;
  // The last character is left out, since a quote there is followed by the closing quote and not
  // by white space. A title with it's stays quoted; one with a blank after 'test' becomes a text
  // field.
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\'' && (text[i + 1] == ' ' || text[i + 1] == '\t')) safe = false;
  if (safe) return {"'" + text + "'"};
  return {";" + text, ";"};
}

std::vector<std::string> cif_records(const K2CState& st, const std::string& title_line) {
  const Dataset& ds = st.loaded.dataset;
  std::vector<std::string> r;
  r.push_back("data_" + block_name(st.working_name));
  r.push_back("_pd_block_ID");
  for (auto& v : cif_text_value(title_line)) r.push_back(v);
  r.push_back("_computing_data_reduction");
  r.push_back("'KORV2CIF " + std::string(kVersion) + ", " + std::string(kVersionDate) +
              ", (Halvorin suite: questions to the suite's maintainers)'");
  int too_long = 0;
  r.push_back(pad_to_14("_diffrn_radiation_wavelength") + wavelength_text(ds.W0, too_long));
  // Ctype 0 leaves the cell items out; otherwise DD must hold its values in the order of these
  // names.
  if (ds.Ctype != 0) {
    const char* names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                            "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    for (size_t i = 0; i < 6; ++i) r.push_back(pad_to_14(names[i]) + console_number(ds.cell.DD[i], 16));
  }
  if (!ds.observed.empty()) {
    r.push_back("loop_");
    r.push_back("_pd_proc_d_spacing");
    for (const ObservedLine& o : ds.observed) {
      const auto d = d_spacing(ds, o);
      if (!d) {
        // The row is kept, so rows still match observed lines; the ? stands in column 14, where
        // the numbers end.
        r.push_back(std::string(13, ' ') + "?");
        continue;
      }
      char buf[64];
      std::snprintf(buf, sizeof buf, "%14.8f", *d);
      r.push_back(buf);
    }
  }
  r.push_back("");
  return r;
}

void K2CMAIN(const Arguments& args, Console& console) {
  Frame frame(console, kProgram);
  frame.empty();
  frame.print("KORV2CIF - KORV Dataset to CIF Conversion Program");
  frame.print(std::string(kVersion) + ", " + std::string(kVersionDate));
  const std::string cmd = Frame::command_line(args);
  if (Frame::usage_request(cmd)) {
    for (auto l : kUsage) frame.print(l);
    stop_run();
  }
  // Armed ahead of the first question, so Ctrl+C at a prompt ends with the interruption message.
  arm_interrupt_trap();
  K2CState st;
  const std::string file = frame.pick_input(picker_texts(), cmd);
  load(frame, st, file);
  const std::string cif = name_dialogue(frame, st, file);
  const std::string title_line = title_dialogue(frame, st);
  int too_long = 0;
  // Called here for the length alone, so that the message comes before the records are built; the
  // run goes on after it.
  wavelength_text(st.loaded.dataset.W0, too_long);
  if (too_long > 0)
    frame.print("** ERROR - lambda$ >10char (" + console_number(static_cast<int64_t>(too_long)) + " ) **");
  std::vector<std::string> recs = cif_records(st, title_line);
  // write_output ends each record with a line feed, so this makes the line ends CR LF.
  for (auto& rec : recs) rec += '\r';
  // A failed write does not come back from here. After a good one the signals stay held, so Ctrl+C
  // cannot cut off the closing messages.
  frame.write_output(cif, recs, 900);
  frame.print("Powder CIF file successfully written to disk as dataset " + st.working_name);
  frame.empty();
  frame.print("CIF file written for dataset " + st.working_name);
  frame.empty();
  frame.print("Run completed");
}

}  // namespace halvorin::convert::korv2cif
