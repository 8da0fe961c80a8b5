#include "symmetry/vosmain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <ostream>

#include "lib/runtime/format.h"
#include "lib/runtime/outputs.h"
#include "lib/runtime/stop.h"
#include "lib/summary/summary_t.h"
#include "symmetry/vkdrive.h"
#include "symmetry/voskarn_io.h"

namespace halvorin::voskarn {

namespace {

std::string trailing_trimmed(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// The name as it stands in a 12-character field: blank-padded after it.
std::string field12(std::string_view name) { return format_A(std::string(name) + std::string(12, ' '), 12); }

// The running summary is replaced through a temporary file, so nothing opens it for writing:
// an existing one must still be a file this run could write, as every output opened with the
// others is, or a read-only summary would be replaced where any other output is refused.
bool replaceable(const std::string& name) {
  struct stat lst {};
  if (::lstat(name.c_str(), &lst) != 0) return errno == ENOENT;
  const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT;  // a link to nothing: the rename puts the file in its place
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

[[noreturn]] void auto_mode_failure(Console& console) {
  console.put(std::vector<std::string>{" ** Without a valid summary file (auto mode), VOSKRN cannot proceed", ""});
  error_stop("");
}

[[noreturn]] void quit(Console& console) {
  console.put(std::vector<std::string>{"", solutions_processed(0), ""});
  stop_run();
}

// The second argument, echoed when given; true for AUTO (or auto), which never prompts.
bool run_mode_is_auto(Arguments& args, Console& console) {
  if (args.count() < 2) return false;
  const std::string mode = trailing_trimmed(*args.at(2));
  if (mode.empty()) return false;
  console.put(" Run mode = " + mode + " (arg %2)");
  return mode == "AUTO" || mode == "auto";
}

// The first argument when it is a dataset name, echoed; empty otherwise.
std::string dataset_argument(Arguments& args, Console& console) {
  if (args.count() < 1) return {};
  // A name that is no dataset name (too long, a path) is never cut to another one.
  const std::string name = trailing_trimmed(*args.at(1));
  if (!valid_dataset_name(name)) return {};
  console.put(" Dataset name = " + name + " (Arg %1)");
  return name;
}

// Opens <dataset>.SUM, asking for the dataset name while there is none or its file does not
// open (auto mode stops instead of asking); the file's name.
std::string open_summary(Console& console, bool auto_mode, std::string& dataset, InputFile& summary) {
  for (;;) {
    if (dataset.empty()) {
      if (auto_mode) auto_mode_failure(console);
      for (;;) {
        console.put(std::vector<std::string>{"", " Please enter the name of the Halvorin summary file to be used"});
        const std::string answer =
            trailing_trimmed(console.prompt("(without its .SUM extension), or QUIT to exit (no default): "));
        if (answer == "QUIT" || answer == "Quit" || answer == "quit") quit(console);
        if (valid_dataset_name(answer)) {
          dataset = answer;
          break;
        }
      }
    }
    const std::string input_name = dataset + ".SUM";
    if (summary.open(input_name)) return input_name;
    console.put(std::vector<std::string>{"", " ** Failed to open file \"" + input_name + "\" in this directory"});
    if (auto_mode) auto_mode_failure(console);
    dataset.clear();
  }
}

// The fields of one summary line that the analysis and the running summary carry.
void take_summary_line(const SummaryLineT& line, SumRec& s) {
  s.I20 = line.I20;
  s.MERITTXT = line.MERIT;
  s.VOLIN = line.V;
  s.VOLRATIO = line.VOLRATIO;
  s.BL = line.BL;
  s.INDXPROG = line.INDXPROG;
  s.RUNDATE = line.DATE;
  s.RUNTIME = line.TIME;
  s.PEDIG = line.PEDIG;
  s.DCELL = line.DCELL;
  s.QCELL = line.QCELL;
  s.DESCR = line.DESCR;
}

}  // namespace

std::vector<std::string> vkm_heading() {
  return {"Running summary of lattice-symmetry analyses of all solutions logged so far for this dataset name,",
          "sorted in descending order of original I20 then Merit (as defined by each program)",
          std::string(51, ' ') + "Metric/Niggli Reduced cell " + std::string(36, '-') + std::string(5, ' ') +
              "Input cell from indexing summary " + std::string(32, '-'),
          "I20  Merit IndexProg     Date     Time    Pedig    Volume   V/V1     a        b        c     alpha    beta"
          "   gamma     Volume   V/RV BL    a        b        c     alpha    beta   gamma   Description (up to "
          "80-chars, from Run-Title line)"};
}

std::string vkm_line(const VoskarnState& st, float volume_ratio, float reduced_ratio) {
  static const Layout kLine(
      "(I2,A8,1X,A12,1X,A7,1X,A8,A7,F11.3,F6.2,3F9.4,3F8.3,F11.3,F6.2,1X,A1,3F9.4,3F8.3,2X,20A4)");
  const SumRec& s = st.sumrec;
  const LpRes& r = st.lpres;
  std::vector<OutItem> items = {s.I20,      s.MERITTXT, s.INDXPROG, s.RUNDATE,  s.RUNTIME,  s.PEDIG,
                                r.RVOL,     volume_ratio, r.RCELL[0], r.RCELL[1], r.RCELL[2], r.RCELL[3],
                                r.RCELL[4], r.RCELL[5], s.VOLIN,    reduced_ratio, s.BL,    s.DCELL[0],
                                s.DCELL[1], s.DCELL[2], s.DCELL[3], s.DCELL[4], s.DCELL[5]};
  const auto words = halvorin::words(s.DESCR, 20, 4);
  for (const auto& w : words) items.emplace_back(w);
  return kLine.write(items).front();
}

void VOSMAIN(VoskarnState& st, Arguments& args, Console& console) {
  console.put(std::vector<std::string>{"", " VOSKARN v1.5, 30Apr02", "", " Writes a .VKM file of metric/Niggli reduced cells corresponding to the",
               " solutions listed in a user-specified Halvorin summary file (.SUM file),", ""});
  const bool auto_mode = run_mode_is_auto(args, console);
  std::string dataset = dataset_argument(args, console);
  InputFile summary;
  const std::string input_name = open_summary(console, auto_mode, dataset, summary);
  st.DSET = dataset;

  const std::string vkm_name = dataset + ".VKM";
  const std::string vko_name = dataset + ".VKO";
  auto refuse = [&](const std::string& name) {
    console.put(std::vector<std::string>{"", " Error while trying to open \"" + field12(name) + "\""});
    error_stop("");
  };
  // The two outputs are one checked set: neither may be the summary file or the other output,
  // also through a link, nor an existing thing that is not a regular file.  Both are written
  // to temporary files and replace the old ones only at a finished run, so a refusal or a
  // failed run leaves both as they were.
  if (same_identity(file_identity(vkm_name), file_identity(input_name)) || !replaceable(vkm_name)) refuse(vkm_name);
  // Through a link the file it leads to is replaced, as the other outputs are written through
  // theirs; replacing the link itself would leave its file stale beside a new one.
  ReplacementFile vkm;
  if (!vkm.open(file_identity(vkm_name).path)) refuse(vkm_name);
  ReplacementFile vko;
  OutputSet outputs;
  outputs.input(input_name).input(vkm_name);
  outputs.add(vko, vko_name);
  if (outputs.open() >= 0) refuse(vko_name);
  st.units.screen = &console;
  st.units.listing = &vko;
  vkm.put(vkm_heading());

  st.sumrec = SumRec{};
  st.sumrec.NSOL = 0;
  st.have_rvol1 = false;
  st.refused = 0;
  // The listing is written out before the running summary replaces its file, so a write
  // error in either leaves both old files in place.
  auto finish = [&] {
    vko.close();
    if (!vkm.commit()) error_stop(write_error(vkm_name));
    if (!vko.commit()) error_stop(write_error(vko_name));
  };

  std::string record;
  while (summary.next(record)) {
    SumRec& s = st.sumrec;
    SummaryLineT line;
    const ReadResult read = read_summary_t(record, line, input_name, summary.record_number());
    if (!read.ok()) {
      // The record and its field, or the user cannot tell which line of the file to mend.
      static const Layout kNotSummary("(' ** Record',I5,' is not a summary line: ',A)");
      const std::string why = read.detail.empty() ? "it does not fit the summary layout" : read.detail;
      console.put(std::vector<std::string>{"", " Error while reading \"" + field12(input_name) + "\"",
                                           kNotSummary.line({read.record, why}), solutions_processed(s.NSOL)});
      // Neither file is replaced: the outputs of an earlier run would give way to part of this one.
      error_stop("");
    }
    take_summary_line(line, s);
    ++s.NSOL;
    st.lpres.SUMMODE = true;
    try {
      VKDRIVE(st);
    } catch (const SolutionRefused& refusal) {
      static const Layout kRefused("(' ** Solution',I5,' not analysed: ',A)");
      const std::vector<std::string> report = {"", " " + refusal.message,
                                               kRefused.line({s.NSOL, refusal.reason}), ""};
      to_screen(st, report);
      to_listing(st, report);
      ++st.refused;
      continue;
    }
    if (!st.have_rvol1) {
      st.RVOL1 = st.lpres.RVOL;
      st.have_rvol1 = true;
    }
    // Both volumes are of analysed cells, which span volume.
    const float v_v1 = st.RVOL1 > 0.0f ? st.lpres.RVOL / st.RVOL1 : 0.0f;
    const float v_rv = st.lpres.RVOL > 0.0f ? s.VOLIN / st.lpres.RVOL : 0.0f;
    vkm.put(vkm_line(st, v_v1, v_rv));
  }

  console.put(std::vector<std::string>{"", solutions_processed(st.sumrec.NSOL), ""});
  finish();
  if (st.refused > 0)
    error_stop(" ** " + std::to_string(st.refused) + " of " + std::to_string(st.sumrec.NSOL) +
               " solutions not analysed");
  stop_run();
}

int run_voskarn(Arguments args, std::istream& in, std::ostream& out) {
  Console console(in, out);
  VoskarnState st;
  return run_program(console, [&] { VOSMAIN(st, args, console); });
}

}  // namespace halvorin::voskarn
