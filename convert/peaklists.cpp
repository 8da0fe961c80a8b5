/*
 * Holds the console texts and settings of the peak-list converters and runs the one flow they
 * share, from banner to written dataset. Each settings object is filled by its own make function
 * and handed out as a const reference. The flow takes from it the texts, the versions and the
 * kind, which picks the reader. That reader turns the file's whole text into a PeakTable, which
 * feeds the save dialogue and the Dataset given to KVDWRITE. Output is written last, after the
 * questions about name, title and wavelength.
 */
#include "convert/peaklists.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

#include "convert/interrupt.h"
#include "lib/runtime/stop.h"

namespace halvorin::convert {

namespace {

// `prog` counts only when `udi` is false, and any name other than XF2KORV gets the WinFit notes.
// The views point at string literals, so they stay valid after the return.
std::vector<std::string_view> usage_of(std::string_view prog, bool udi) {
  if (udi) {
    return {"UDI2KORV - Converts a Philips UDI peakfile to a KORV dataset",
            "",
            "usage:  UDI2KORV {UDI-file name (no default)}",
            "    or  UDI2KORV",
            "    or  UDI2KORV /?  {or /h, -?, -h}  to obtain these usage notes",
            "",
            "  If the UDIfile name has not been specified in the command line,",
            "  it will be requested at run time (no default - type QUIT to exit)",
            "",
            "  In each case the default filename extension for UDI-files is",
            "  assumed to be .UDI, otherwise the filename must be specified in full,",
            "  including its extension.  It must be present in the working directory.",
            ""};
  }
  if (prog == "XF2KORV") {
    return {"",
            "XF2KORV - Converts an XFIT peaks list file to a KORV dataset",
            "",
            "usage:  XF2KORV {XFIT peaksfile name, default XFIT.TXT}",
            "    or  XF2KORV",
            "    or  XF2KORV /?  {/h, -?, or -h}  to obtain these usage notes",
            "",
            "  If the peaks list filename has not been specified in the command line,",
            "  it will be requested at run time (default XFIT.TXT, type QUIT to exit)",
            "",
            "  In each case the default filename extension for XFIT peaks list files is",
            "  assumed to be .TXT, otherwise the filename must be specified in full,",
            "  including its extension.  It must be present in the working directory.",
            ""};
  }
  return {"",
          "WF2KORV - Converts a WinFit peaks list file to a KORV dataset",
          "",
          "usage:  WF2KORV {WinFit peaksfile name, default WINFIT.DAT}",
          "    or  WF2KORV",
          "    or  WF2KORV /?  {/h, -?, or -h}  to obtain these usage notes",
          "",
          "  If the peaks list filename has not been specified in the command line,",
          "  it will be requested at run time (default WINFIT.DAT, type QUIT to exit)",
          "",
          "  In each case the default filename extension for WinFit peaks list files",
          "  is assumed to be .DAT, otherwise the filename must be specified in full,",
          "  including its extension.  It must be present in the working directory.",
          ""};
}

// `stop_after_usage` keeps its default of false, so a run that asked for the usage notes goes on
// to ask for a file.
PeakConverter make_xf() {
  PeakConverter c;
  c.program = "XF2KORV";
  c.banner = {"", "XF2KORV - XFIT Peakslist to KORV Dataset Conversion Program", "v1.7c, 2Aug02", ""};
  c.usage = usage_of("XF2KORV", false);
  c.picker.extension = ".TXT";
  c.picker.default_file = "XFIT.TXT";
  c.picker.list_heading = {".TXT files present in this directory:", ""};
  c.picker.none_present = {"", "** There are no .TXT files present in this directory"};
  c.picker.ask_lines = {"", "Please type in the name of the XFIT Peakslist file",
                        "to be translated - extension optional, if omitted"};
  c.picker.prompt = "it will be assumed to be .TXT (default XFIT.TXT): ";
  c.picker.found_text = "Input to be read from XFIT peakslist file: ";
  c.save.placeholder = "XFIT";
  c.korv_version = "9.30c";
  // Repeats the version shown in the banner, as a separate literal: the banner goes to the
  // console, this one to KVDWRITE. Change both together.
  c.version = "v1.7c";
  c.kind = PeakConverter::Kind::XFIT;
  return c;
}

PeakConverter make_wf() {
  PeakConverter c;
  c.program = "WF2KORV";
  c.banner = {"", "WF2KORV - WINFIT Peakslist to KORV Dataset Conversion Program", "v1.7b, 24Jul02", ""};
  c.usage = usage_of("WF2KORV", false);
  c.picker.extension = ".DAT";
  c.picker.default_file = "WINFIT.DAT";
  c.picker.list_heading = {".DAT files present in this directory:", ""};
  c.picker.none_present = {"", "** There are no .DAT files present in this directory"};
  c.picker.ask_lines = {"", "Please type in the name of the WinFit peaks list file",
                        "to be translated - extension optional, if omitted"};
  c.picker.prompt = "it will be assumed to be .DAT (default WINFIT.DAT): ";
  c.picker.found_text = "Input to be read from WINFIT peakslist file: ";
  c.save.placeholder = "WINFIT";
  c.korv_version = "9.30c";
  c.version = "v1.7b";
  c.kind = PeakConverter::Kind::WinFit;
  return c;
}

// The flow branches on `kind`, while the picker and the save dialogue get their own `udi` flags,
// so the three settings must agree. No default file is set, in line with the usage notes.
PeakConverter make_udi() {
  PeakConverter c;
  c.program = "UDI2KORV";
  c.banner = {"", "UDI2KORV  -  Converts Philips UDI data file to KORV KVD data file", "", "Version v1.30, 3Jul02", ""};
  c.usage = usage_of("UDI2KORV", true);
  c.stop_after_usage = true;
  c.picker.extension = ".UDI";
  c.picker.list_heading = {"", "UDI-files present in this directory:", ""};
  c.picker.none_present = {"", "** There are no Philips UDI-files (*.UDI) present in this directory"};
  c.picker.stop_when_none = true;
  c.picker.ask_lines = {"", "Please type in the name of the UDI-file to be converted"};
  c.picker.prompt = "(or QUIT to exit) - the .UDI extension is optional: ";
  c.picker.udi = true;
  c.save.udi = true;
  c.korv_version = "9.34b";
  c.version = "v1.30";
  c.kind = PeakConverter::Kind::UDI;
  return c;
}

}  // namespace

// The static is built on the first call and lives until the program ends, so callers may keep the
// reference.
const PeakConverter& xf2korv() {
  static const PeakConverter c = make_xf();
  return c;
}
const PeakConverter& wf2korv() {
  static const PeakConverter c = make_wf();
  return c;
}
const PeakConverter& udi2korv() {
  static const PeakConverter c = make_udi();
  return c;
}

void run_peak_converter(const PeakConverter& pc, const Arguments& args, Console& console) {
  Frame frame(console, pc.program);
  for (auto l : pc.banner) frame.print(l);
  std::string cmd = Frame::command_line(args);
  if (Frame::usage_request(cmd)) {
    for (auto l : pc.usage) frame.print(l);
    if (pc.stop_after_usage) stop_run();
    // The help switch is no file name: left in place, "/?" would go to `pick_input` as the file to
    // convert.
    cmd.clear();
  }
  // Ctrl+C ends every converter the same way, UDI2KORV included.
  arm_interrupt_trap();
  const bool udi = pc.kind == PeakConverter::Kind::UDI;
  // The 500 repeats the limit inside UDIREAD, which accepts 500 peaks and faults on the next one;
  // the two must change together.
  if (udi) frame.print("Max no. of obs lines:   500");
  const std::string file = frame.pick_input(pc.picker, cmd);
  std::ifstream in(file, std::ios::binary);
  if (!in) frame.fault(53, 100);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) frame.fault(57, 105);
  PeakTable t;
  switch (pc.kind) {
    case PeakConverter::Kind::XFIT: t = XFREAD(frame, file, text); break;
    case PeakConverter::Kind::WinFit: t = WFTOKEN(frame, file, text); break;
    case PeakConverter::Kind::UDI: {
      std::string base = file;
      // The base name is the dataset name that UDIREAD reports and proposes. "QUARTZ.UDI" has 10
      // characters and is cut to "QUARTZ"; a file called just ".UDI" has only 4 and keeps its
      // name, as the cut would leave nothing.
      if (base.size() > 4 && ends_with_nocase(base, ".UDI")) base.resize(base.size() - 4);
      t = UDIREAD(frame, base, file, text);
      break;
    }
  }
  // A list of 32767 peaks passes and one of 32768 faults, before the user has answered any of the
  // questions below. UDI lists meet their own lower limit in the reader.
  if (t.two_theta.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) frame.fault(6, 400);
  const SaveChoice choice = frame.save_dialogue(pc.save, t.default_name, file);
  const std::string title = udi ? frame.udi_title_editor(t.title) : frame.title_editor();
  Dataset ds;
  ds.Dset = choice.dataset;
  // Only a UDI table carries a wavelength from its file; for the other kinds the user is asked,
  // after the title.
  ds.W0 = udi ? t.W0 : frame.wavelength_question();
  for (size_t i = 0; i < t.two_theta.size(); ++i) {
    ObservedLine o;
    o.OT = t.two_theta[i];
    // `area` shares its index with `two_theta`, so a reader must add one entry per peak to both, 0
    // where the list has no areas.
    o.OI = t.area[i];
    ds.observed.push_back(o);
  }
  // Uses the dataset name chosen in the save dialogue, which may differ from the one proposed:
  // "QUARTZ" with title "S1 (a: b)" gives "QUARTZ = S1 (a: b)".
  const std::string title_record = udi ? ds.Dset + " = " + title : title;
  const auto recs = KVDWRITE({pc.korv_version, pc.program, pc.version, title_record}, ds);
  frame.write_output(choice.file, recs, 800);
  if (udi) {
    frame.empty();
    frame.print("Data successfully saved to disk as dataset " + ds.Dset);
    return;
  }
  // Relies on the first record starting with a quote and ending with a quote and CR. One character
  // goes at the front and two at the end: a 5-character record holding AB gives substr(1, 2),
  // which is AB. A record under 3 characters would make the length wrap around.
  const std::string saved = recs[0].substr(1, recs[0].size() - 3);  // without quotes and CR
  frame.empty();
  frame.print("Data successfully saved to disk:");
  frame.print("  " + saved);
  frame.empty();
  frame.print("KORV dataset file written for dataset " + ds.Dset);
  frame.empty();
  frame.print("Run completed");
}

}  // namespace halvorin::convert
