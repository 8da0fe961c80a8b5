#include "lib/runtime/files.h"

#include <fstream>
#include <filesystem>
#include <system_error>

#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"

namespace halvorin {

namespace fs = std::filesystem;

bool InputFile::open(const std::string& name) {
  name_ = name;
  records_.clear();
  pos_ = 0;
  open_ = false;
  std::error_code ec;
  if (!fs::is_regular_file(name, ec)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // A Ctrl-Z marks the end of a file written on the old systems; drop it and what follows.
  size_t eof_mark = all.find('\x1a');
  if (eof_mark != std::string::npos) all.erase(eof_mark);
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    size_t end = nl == std::string::npos ? all.size() : nl;
    std::string rec = all.substr(start, end - start);
    if (!rec.empty() && rec.back() == '\r') rec.pop_back();
    records_.push_back(std::move(rec));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  open_ = true;
  return true;
}

void InputFile::open_or_stop(const std::string& name) {
  if (!open(name)) error_stop(open_error(name));
}

bool InputFile::next(std::string& record) {
  if (pos_ >= static_cast<int32_t>(records_.size())) return false;
  record = records_[static_cast<size_t>(pos_++)];
  return true;
}

void stop_on(const ReadResult& result) {
  if (result.status == ReadStatus::end_of_file) error_stop(eof_error(result.file));
  error_stop(read_error(result.file, result.record));
}

void read_or_stop(const Layout& layout, RecordSource& source, std::initializer_list<InItem> items) {
  ReadResult r = layout.read(source, items);
  if (!r.ok()) stop_on(r);
}

bool same_file(const std::string& a, const std::string& b) {
  return same_identity(file_identity(a), file_identity(b));
}

bool file_exists(const std::string& name) {
  std::error_code ec;
  return fs::exists(name, ec);
}

bool valid_dataset_name(std::string_view name) {
  if (name.empty() || name.size() > 8 || name[0] == '.') return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ' ' || u < 32 || u == 127) return false;
  }
  return true;
}

Arguments::Arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

std::optional<std::string> Arguments::at(size_t i) const {
  if (i < 1 || i > args_.size()) return std::nullopt;
  return args_[i - 1];
}

std::optional<std::string> Arguments::take() {
  if (taken_ >= args_.size()) return std::nullopt;
  return args_[taken_++];
}

std::string file_name(Arguments& args, Console& console) {
  if (auto a = args.take()) {
    if (a->find_first_not_of(" \t") != std::string::npos) return *a;
  }
  for (;;) {
    std::string answer = console.prompt(kFileNamePrompt);
    size_t first = answer.find_first_not_of(" \t");
    if (first != std::string::npos) {
      size_t last = answer.find_last_not_of(" \t");
      return answer.substr(first, last - first + 1);
    }
  }
}

}  // namespace halvorin
