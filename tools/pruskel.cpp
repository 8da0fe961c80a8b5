#include "tools/pruskel.h"

#include <cmath>
#include <istream>
#include <ostream>

#include "lib/cell/cellconv.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/summary/lister.h"
#include "lib/summary/summary_t.h"
#include "tools/tool_files.h"

namespace halvorin::pruskel {

namespace {


bool is_quit(const std::string& answer) { return answer == "QUIT" || answer == "Quit" || answer == "quit"; }

std::string field12(std::string_view name) { return format_A(std::string(name) + std::string(12, ' '), 12); }

[[noreturn]] void end_run(Console& console, int32_t NSOL) {
  console.put(std::vector<std::string>{"", solutions_processed(NSOL), ""});
  stop_run();
}

// Asks for a name until one is given: QUIT ends the run, a blank or unusable answer asks again.
std::string ask_name(Console& console, const std::vector<std::string>& question, std::string_view prompt) {
  for (;;) {
    console.put(question);
    const std::string answer = trailing_trimmed(console.prompt(prompt));
    if (is_quit(answer)) end_run(console, 0);
    // A name longer than a dataset name is asked again, never cut to another name.
    if (valid_dataset_name(answer)) return answer;
  }
}

// Y or y, anything else (also an empty answer) no.
bool answered_yes(Console& console, std::string_view prompt) {
  const std::string answer = console.prompt(prompt);
  return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
}

}  // namespace

float STR2VAL(Console& console, std::string_view STR, int32_t& IERR) {
  static const Layout kRead("(BN,F20.0)");
  static const Layout kBad("('** Bad number string <',A,'> in STR2VAL **')");
  IERR = 0;
  const std::string text = format_A(std::string(STR) + std::string(20, ' '), 20);
  float value = 0.0f;
  const ReadResult r = kRead.read_record(text, {&value});
  // A value beyond single precision is no number the program can use.
  if (!r.ok() || !std::isfinite(value)) {
    console.put(kBad.line({text}));
    IERR = -1;
    return 0.0f;
  }
  return value;
}

void scale_line(SummaryLineT& line, float RESCALE, int32_t NSOL, Console& console) {
  if (RESCALE == 1.0f) return;
  const float DFAC = 1.0f / RESCALE, QFAC = RESCALE * RESCALE, VFAC = 1.0f / (RESCALE * RESCALE * RESCALE);
  if (line.V > 0.0f) {
    Six D = line.DCELL, Q = line.QCELL;
    float V = 0.0f;
    CELCLC c;
    bool ok;
    if (RESCALE > 1.0f) {
      for (int k = 0; k < 3; ++k) D[static_cast<size_t>(k)] /= RESCALE;
      ok = DQCALC(c, 1, D, Q, V);
    } else {
      for (float& q : Q) q *= QFAC;
      ok = DQCALC(c, 2, D, Q, V);
    }
    if (ok) {
      line.DCELL = D;
      line.QCELL = Q;
      line.V = V;
      return;
    }
    // The values read form no cell after all: scaled field by field like a cell without volume.
  }
  static const Layout kWarning("(' ** Warning: invalid cell in solution',I5,' **')");
  console.put(std::vector<std::string>{"", kWarning.line({NSOL})});
  line.V *= VFAC;
  for (int k = 0; k < 3; ++k) line.DCELL[static_cast<size_t>(k)] *= DFAC;
  for (float& q : line.QCELL) q *= QFAC;
}

namespace {

void print_introduction(Console& console) {
  console.put(std::vector<std::string>{
      "",
      " PRUSKEL v1.1, 13Dec00",
      " Strips a previously-applied rescale factor from the cell data for all the",
      " solutions listed in a user-specified Halvorin summary file (.SUM file),",
      " writing the results to two new .SUM and .SMH files.",
      "",
      " The corresponding logfile is not converted, as this would conflict with its",
      " role of preserving a historical record of that series of indexing runs.",
      "",
      " The KORV dataset (.KVD file) is also not converted, since an unscaled copy will",
      " usually be available already, and if necessary could easily be recreated with",
      " KORV by making an inverse rescaling and saving the resulting unscaled dataset."});
}

// The summary file to unscale, from argument 1 or asked until one opens; returns its name.
std::string open_rescaled_summary(Arguments& args, Console& console, InputFile& input) {
  std::string OLDNAME;
  if (auto a = args.at(1); a && valid_dataset_name(trailing_trimmed(*a))) {
    OLDNAME = trailing_trimmed(*a);
    console.put(std::vector<std::string>{"", " The existing rescaled dataset name was supplied as arg %1 (" + OLDNAME + ")"});
  }
  static const Layout kFailed("(/,' ** Failed to open a file \"',A,'\" in this directory **')");
  for (;;) {
    if (OLDNAME.empty())
      OLDNAME = ask_name(console, {"", " Please enter the name of the Halvorin summary file to be unscaled"},
                         "(without its .SUM extension), or QUIT to exit (no default): ");
    if (input.open(OLDNAME + ".SUM")) break;
    console.put(kFailed.write({OLDNAME + ".SUM"}));
    OLDNAME.clear();
  }
  return OLDNAME + ".SUM";
}

// The name of the unscaled files, from argument 2 or asked: never the input, and an existing
// file only when the user agrees to overwrite it.
std::string ask_unscaled_name(Arguments& args, Console& console, const std::string& input_name) {
  std::string NEWNAME;
  if (auto a = args.at(2); a && valid_dataset_name(trailing_trimmed(*a))) {
    NEWNAME = trailing_trimmed(*a);
    console.put(
        std::vector<std::string>{"", " The name to be used for the unscaled dataset was supplied as arg %2 (" + NEWNAME + ")"});
  }
  static const Layout kExists("(/,' There is already a file \"',A,'\" in this directory')");
  for (;;) {
    if (NEWNAME.empty())
      NEWNAME = ask_name(console, {"", " Please enter the name to be used for the unscaled Halvorin summary file"},
                         " (without any .SUM or .SMH extension), or QUIT to exit (no default): ");
    const std::string sum = NEWNAME + ".SUM", smh = NEWNAME + ".SMH";
    if (sum == input_name || same_file(sum, input_name) || same_file(smh, input_name)) {
      console.put(list_record({"** Must be different from the input file **"}));
      NEWNAME.clear();
      continue;
    }
    bool agreed = true;
    for (const std::string& name : {sum, smh}) {
      if (!file_exists(name)) continue;
      console.put(kExists.write({name}));
      if (!answered_yes(console, " Do you want to overwrite it (Y/N, default N): ")) {
        agreed = false;
        break;
      }
    }
    if (agreed) return NEWNAME;
    NEWNAME.clear();
  }
}

// The factor to remove, from argument 3 or asked until it is a number above zero.
float ask_rescale_factor(Arguments& args, Console& console) {
  float RESCALE = 0.0f;
  if (auto a = args.at(3)) {
    console.put(std::vector<std::string>{"", " The rescale factor to be removed was supplied as arg %3 (" + *a + ")"});
    int32_t IERR = 0;
    RESCALE = STR2VAL(console, *a, IERR);
    if (IERR != 0) {
      console.put(std::vector<std::string>{"", " ** Invalid number string supplied as RESCALE factor in arg %3 **", ""});
      RESCALE = 0.0f;
    } else if (!(RESCALE > 0.0f)) {
      console.put(std::vector<std::string>{"", " ** Rescale factor must be > zero **"});
    }
  }
  while (!(RESCALE > 0.0f)) {
    console.put("");
    const std::string answer = console.prompt(" Please enter the rescale factor to be removed (no default): ");
    static const Layout kFactor("(BN,E10.0)");
    const std::string first10 = format_A(answer + std::string(10, ' '), 10);
    float value = 0.0f;
    if (!kFactor.read_record(first10, {&value}).ok() || !std::isfinite(value)) {
      // Not a number: said so, and the question again.
      int32_t IERR = 0;
      STR2VAL(console, answer, IERR);
      continue;
    }
    RESCALE = value;
    if (!(RESCALE > 0.0f)) console.put(std::vector<std::string>{"", " ** Rescale factor must be > zero **"});
  }
  return RESCALE;
}

// The first solution's description, and the new one for every line when the user wants one;
// returns whether a new one was given.
bool ask_new_description(Console& console, const SummaryLineT& first, std::string& NEWDESC) {
  console.put(std::vector<std::string>{"", " The 80-char description field for the first solution is:", " " + first.DESCR,
                                       " Do you want to change this (if so, the new description will be"});
  if (!answered_yes(console, " used for all solutions in the file)?  Enter Y/N, default N: ")) return false;
  console.put(std::vector<std::string>{"", " Please enter the new description field on the next line:"});
  std::string text;
  if (!console.read_line(text)) error_stop("Unexpected end-of-file while reading console input");
  NEWDESC = format_A(text + std::string(80, ' '), 80);
  return true;
}

// Every line of the input unscaled into both outputs; returns the number of solutions.
int32_t unscale_lines(Console& console, InputFile& input, const std::string& input_name, float RESCALE,
                      ReplacementFile& SUM, ReplacementFile& SMH) {
  int32_t NSOL = 0;
  bool new_description = false;
  std::string NEWDESC;
  std::string record;
  while (input.next(record)) {
    SummaryLineT line;
    if (!read_summary_t(record, line).ok()) {
      console.put(std::vector<std::string>{"", " Error while reading \"" + field12(input_name) + "\""});
      console.put(std::vector<std::string>{"", solutions_processed(NSOL), ""});
      // Neither file replaces its old one: the user's files would give way to part of a run.
      error_stop("");
    }
    ++NSOL;
    if (NSOL == 1) new_description = ask_new_description(console, line, NEWDESC);
    scale_line(line, RESCALE, NSOL, console);
    std::string title = new_description ? NEWDESC : line.DESCR;
    for (Unit* out : {static_cast<Unit*>(&SUM), static_cast<Unit*>(&SMH)}) {
      std::string t = title;
      LISTER_T(*out, false, true, line.I20, line.MERIT, line.V, line.VOLRATIO, line.BL, line.INDXPROG, line.DATE,
               line.TIME, line.PEDIG, line.QCELL, line.DCELL, t);
    }
  }
  return NSOL;
}

}  // namespace

void PRUMAIN(Arguments& args, Console& console) {
  print_introduction(console);
  InputFile input;
  const std::string input_name = open_rescaled_summary(args, console, input);
  const std::string NEWNAME = ask_unscaled_name(args, console, input_name);
  const float RESCALE = ask_rescale_factor(args, console);

  // Both outputs replace their files only when the run succeeds.
  const std::string sum_name = NEWNAME + ".SUM", smh_name = NEWNAME + ".SMH";
  ReplacementFile SUM, SMH;
  OutputSet files;
  files.input(input_name);
  files.add(SUM, sum_name);
  files.add(SMH, smh_name);
  if (const int32_t refused = files.open(); refused >= 0) {
    const std::string& name = refused == 0 ? sum_name : smh_name;
    console.put(std::vector<std::string>{"", " Error while trying to open \"" + field12(name) + "\""});
    error_stop("");
  }
  std::string heading_title;
  const Six zero{};
  LISTER_T(SMH, true, true, 0, "", 0.0f, 0.0f, ' ', "", "", "", "", zero, zero, heading_title);

  const int32_t NSOL = unscale_lines(console, input, input_name, RESCALE, SUM, SMH);
  commit_both_or_stop(SUM, sum_name, SMH, smh_name);
  end_run(console, NSOL);
}

int run_pruskel(Arguments args, std::istream& in, std::ostream& out) {
  Console console(in, out);
  return run_program(console, [&] { PRUMAIN(args, console); });
}

}  // namespace halvorin::pruskel
