// The main program: the three file names, the files, and the loop over the dataset blocks
// with the trials, the end-of-trials control and the refinement.
#include "trialerror/druso.h"
#include "trialerror/keyboard.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/outputs.h"
#include "lib/runtime/stop.h"

namespace halvorin::druso {

namespace {

constexpr std::string_view kInputError = " OPEN ERROR ON DRUSO INPUT DATA FILE ";
constexpr std::string_view kOutputError = " OPEN ERROR ON PRINTER OUTPUT FILE ";
constexpr std::string_view kCondensedError = " OPEN ERROR ON CONDENSED OUTPUT FILE ";

// The prompt as a record of its own; the answer is read from the next line.
std::string ask(Console& console, std::string_view prompt) {
  console.line(prompt);
  console.finish();
  std::string answer;
  if (!console.read_line(answer)) error_stop("Unexpected end-of-file while reading console input");
  return answer;
}

void write_statistics(Druso& st) {
  static const Layout kStats(
      "(' NUMBER OF CELLS WITH ',I3,' OR MORE INDEXABLE LINES ',/,' IN MONOCLINIC (020)-TESTS ',"
      "I5,' SOLUTIONS ',/,' IN MONOCLINIC DOMINANT ZONE TESTS ',I5,' SOLUTIONS ',/,"
      "' IN MONOCLINIC GENERAL TESTS ',I5,' SOLUTIONS ',/,' IN TRICLINIC TESTS ',I5,' SOLUTIONS ')");
  const RunBlock& r = st.run;
  st.units.put(OUT, kStats, {st.kw.IQ, r.NMON020, r.NMONZONE, r.NMONGEN, r.NTRICOK});
}

// One block's trials, from the first phase to the statistics.
void run_trials(Druso& st) {
  for (;;) {
    SYMTESTS(st);
    bool trials_over = false;
    while (!trials_over) {
      const int32_t state = NEXTPHAS(st);
      if (state == 2) break;
      if (state == 3) {
        trials_over = true;
        break;
      }
      REFCELL(st);
      if (st.run.REFST != 1) trials_over = true;
    }
    if (!trials_over) continue;

    RunBlock& r = st.run;
    if (r.SOLACC != 1) {
      if (r.VSTATE == 2) {
        start_second_pass(st);
        continue;
      }
      if (r.NEGVOL == 1 && r.TRICSW == 1) {
        r.TRICSW = 2;
        continue;
      }
    }
    if (st.kw.MONO != 0) {
      write_statistics(st);
    } else if (r.TRICSW == 0) {
      // no statistics for a block without lower-symmetry trials
    } else if (r.VSTATE == 2) {
      start_second_pass(st);
      continue;
    } else {
      write_statistics(st);
    }
    return;
  }
}

}  // namespace

void start_second_pass(Druso& st) {
  RunBlock& r = st.run;
  TestBlock& t = st.ts;
  r.VCUR = r.VFULL;
  t.DVOL = r.VFULL > 0.0f ? t.WL6 / (r.VFULL * r.VFULL) : 0.0f;
  st.kw.SHORT = 1;
  r.MONSTG = 0;
  r.ISYS = MONOCLINIC;
  st.kw.SELECT = 0;
  r.VPASS = 2;
  r.VSTATE = 3;
}

void run_blocks(Druso& st) {
  for (;;) {
    RDINPUT(st);
    run_trials(st);
    if (st.kw.CONTINUE <= 0) return;
  }
}

void CELLMAIN(Console& console) {
  InputFile input;
  const std::string in_name = ask(console, " Input file......: ");
  if (in_name.empty() || !input.open(in_name)) error_stop(std::string(kInputError));
  const std::string out_name = ask(console, " Output file.....: ");
  const std::string cnd_name = ask(console, " Condensed output file.....: ");
  if (out_name.empty()) error_stop(std::string(kOutputError));
  if (cnd_name.empty()) error_stop(std::string(kCondensedError));
  // Both outputs are checked (not the input, not each other, also through a link; a regular
  // file or a new one, never a folder, FIFO or device) before either is truncated, so a
  // refused name leaves the previous run's listings as they were.
  OutputFile out, cnd;
  OutputSet files;
  files.input(in_name);
  files.add(out, out_name, std::string(kOutputError));
  files.add(cnd, cnd_name, std::string(kCondensedError));
  files.open_or_stop();

  Druso st;
  st.units.bind(CON, &console);
  st.units.bind(OUT, &out);
  st.units.bind(CND, &cnd);
  st.io.input = &input;
  TerminalKeys keys;
  st.io.key = [&keys]() { return keys.poll(); };
  run_blocks(st);
  // a write error, also in the last buffered records, is an error stop, never a normal end
  files.close();
}

}  // namespace halvorin::druso
