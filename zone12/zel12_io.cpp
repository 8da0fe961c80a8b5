#include "zone12/zel12_io.h"

#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "lib/runtime/console.h"
#include "lib/runtime/outputs.h"
#include "lib/runtime/stop.h"
#include "lib/zone/line_files.h"
#include "lib/zone/reader.h"
#include "zone12/driver.h"
#include "zone12/reader.h"

namespace halvorin::zel12 {

namespace {

constexpr std::string_view kInputError = " INPUT FILE ERROR ";
constexpr std::string_view kOutputError = " OUTPUT FILE ERROR ";
constexpr std::string_view kVerifName = "zel_verif";

// Any directory entry under that name, a dangling link included.
bool name_taken(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

}  // namespace

RecordSource& input_unit(Zel12State& st, int32_t unit) {
  Zel12Io& io = *st.io;
  if (unit == kDeckUnit) return *io.deck;
  auto it = io.line_files.find(unit);
  if (it != io.line_files.end()) return *it->second;
  // Another unit is a file the run does not name: the file-name rule applies.  The
  // run's own outputs and the console are never read as cards.
  io.opening_line_file = true;
  if (io.dialogue == nullptr || io.args == nullptr) error_stop(open_error("unit " + std::to_string(unit)));
  zone::LineFile file = zone::open_line_file(*io.args, *io.dialogue, io.own_files);
  io.opening_line_file = false;
  RecordSource& src = *file.file;
  io.line_files.emplace(unit, std::move(file.file));
  io.line_names.emplace(unit, file.name);
  return src;
}

namespace {

// The line files that the deck's problems name (INDAT), asked for and opened before any
// output is touched: the deck is read through once by the problem reader alone, with every
// output dropped. A line file that is missing (or a name refused, or the end of the
// answers) stops the run here with the outputs as they were. The END card, the end of the
// deck or a card that does not read end this reading only: the run itself meets them in
// their place, after the problems before them.
std::map<int32_t, std::string> name_line_files(Console& console, Arguments& args, const std::string& in_name,
                                               const std::vector<std::string>& own_files) {
  InputFile deck;
  if (!deck.open(in_name)) error_stop(std::string(kInputError));
  auto st = std::make_unique<Zel12State>();
  Zel12Io io;
  io.deck = &deck;
  io.dialogue = &console;
  io.args = &args;
  io.own_files = own_files;
  st->io = &io;
  // The reader returns only with a problem: the END card and the end of the deck stop.
  zone::read_deck_for_line_files(console, io.opening_line_file, [&st] {
    st->trial.TRIAL = {};
    st->trial.NCOMB = 0;
    ProblemArgs pa;
    READER(*st, pa);
    return true;
  });
  return io.line_names;
}

}  // namespace

void bind_outputs(Zel12State& st, Unit& listing, Unit& shortout, Unit& verif, Unit& console) {
  st.units.bind(Out::LISTING, &listing);
  st.units.bind(Out::SHORT, &shortout);
  st.units.bind(Out::VERIF, &verif);
  st.units.bind(Out::CONSOLE, &console);
}

void CapturedIo::attach(Zel12State& st, std::vector<std::string> cards) {
  deck = std::make_unique<TextSource>(std::move(cards), "deck");
  units.bind(st.units, {Out::LISTING, Out::SHORT, Out::VERIF, Out::CONSOLE});
  io.deck = deck.get();
  st.io = &io;
}

void zel12_run(Console& console, Arguments& args) {
  // Every name is asked and every output checked before any output is touched.
  InputFile deck;
  const std::string in_name = console.prompt(" GIVE INPUT FILE NAME ");
  if (in_name.empty() || !deck.open(in_name)) error_stop(std::string(kInputError));

  const std::string out_name = console.prompt(" GIVE OUTPUT FILE NAME ");
  if (out_name.empty()) error_stop(std::string(kOutputError));
  const std::string sht_name = console.prompt(" GIVE SHORT OUTPUT FILE NAME ");
  // The short output is a new file: an existing one makes the open fail, and the line after
  // the message says so, or a second run with the same answers fails without a reason.
  if (sht_name.empty()) error_stop(std::string(kOutputError));
  if (name_taken(sht_name))
    error_stop(std::string(kOutputError) + "\n THE SHORT OUTPUT FILE " + sht_name +
               " EXISTS ALREADY: IT MUST BE A NEW FILE");
  const std::string verif_name(kVerifName);
  const std::vector<std::string> own_files = {out_name, sht_name, verif_name};

  // Every input before any output: the line files the problems name are opened now.
  const std::map<int32_t, std::string> line_names = name_line_files(console, args, in_name, own_files);
  std::map<int32_t, std::unique_ptr<InputFile>> line_files = zone::open_line_files(line_names);

  // The outputs as one checked set: nothing is truncated before every name has passed.
  OutputSet files;
  files.input(in_name);
  for (const auto& [unit, name] : line_names) files.input(name);
  OutputFile& out = files.add(out_name, std::string(kOutputError));
  OutputFile& sht = files.add(sht_name, std::string(kOutputError));
  OutputFile& verif = files.add(verif_name);
  files.open_or_stop();

  Zel12State st;
  bind_outputs(st, out, sht, verif, console);
  Zel12Io io;
  io.deck = &deck;
  io.dialogue = &console;
  io.args = &args;
  io.own_files = own_files;
  io.line_files = std::move(line_files);
  io.line_names = line_names;
  st.io = &io;
  // Every stop closes the outputs checked, so a write error in the last records is an
  // error stop.
  ZONEMAIN(st);
}

}  // namespace halvorin::zel12
