/*
 * Reads input files record by record and holds the small helpers around file names and arguments.
 * An InputFile shares its descriptor with its copies through a Handle, while its own Cursor keeps
 * the position and a block of bytes. next() takes the record that at_end() may have read ahead, or
 * else asks the cursor for one, and it notes where the record starts so that backspace() can
 * return there. The free functions turn failed reads into error stops, test names and get a file
 * name from the arguments or the console.
 */
#include "lib/runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <system_error>

#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"

namespace halvorin {

namespace fs = std::filesystem;

// Owns the descriptor and closes it when the last InputFile sharing it lets go. Copying is deleted
// because two owners would close the same descriptor twice.
struct InputFile::Handle {
  explicit Handle(int descriptor) : fd(descriptor) {}
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int fd = -1;
};

namespace {
constexpr size_t kReadBlock = 1 << 16;
}  // namespace

// Uses pread with the cursor's own offset, so cursors on one descriptor do not move each other. A
// record longer than the block is collected in pieces over several turns of the loop.
bool InputFile::Cursor::read(int fd, std::string& record, int64_t& start) {
  record.clear();
  // offset is where the buffered bytes end in the file, so the unread ones are subtracted: with
  // offset 65536, begin 100 and end 65536 the record starts at 100.
  start = offset - static_cast<int64_t>(end - begin);
  bool any = false;
  for (;;) {
    if (begin == end) {
      if (eof) break;
      buffer.resize(kReadBlock);
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      // A read failure ends the file where it happened, as the end of the file would.
      if (n <= 0) {
        eof = true;
        break;
      }
      begin = 0;
      end = static_cast<size_t>(n);
      offset += n;
    }
    // Separates an empty record from the end of the file: a lone LF sets this and gives "", while
    // a file whose last byte was an LF gives no further record.
    any = true;
    const char* from = buffer.data() + begin;
    const void* nl = std::memchr(from, '\n', end - begin);
    if (nl != nullptr) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - from);
      record.append(from, len);
      begin += len + 1;
      // The CR is tested on the collected record and not in the buffer, so a CR LF pair split
      // between two blocks is handled too.
      if (!record.empty() && record.back() == '\r') record.pop_back();
      return true;
    }
    record.append(from, end - begin);
    begin = end;
  }
  if (!any) return false;
  // The last record has no LF: a Ctrl-Z that ends the file is the old systems' end mark.
  if (!record.empty() && record.back() == '\x1a') {
    record.pop_back();
    if (record.empty()) return false;
  }
  // After the Ctrl-Z test, because the mark stands behind the CR: "b", CR, Ctrl-Z must give "b".
  if (!record.empty() && record.back() == '\r') record.pop_back();
  return true;
}

void InputFile::Cursor::seek(int64_t to) {
  begin = end = 0;
  offset = to;
  eof = false;
}

bool InputFile::open(const std::string& name) {
  name_ = name;
  handle_.reset();
  cursor_ = Cursor{};
  ahead_ = false;
  last_start_ = -1;
  all_.clear();
  all_read_ = false;
  pos_ = 0;
  open_ = false;
  // Non-blocking, so that a FIFO put in the file's place never holds the run.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // The type is checked on the opened descriptor and not on the name, so the answer holds for the
  // very file that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  handle_ = std::make_shared<Handle>(fd);
  open_ = true;
  return true;
}

void InputFile::open_or_stop(const std::string& name) {
  if (!open(name)) error_stop(open_error(name));
}

bool InputFile::next(std::string& record) {
  if (!handle_) return false;
  int64_t start = 0;
  if (ahead_) {
    record = std::move(ahead_record_);
    start = ahead_start_;
    ahead_ = false;
  } else {
    // A failed read leaves the caller's record as it was.
    std::string got;
    if (!cursor_.read(handle_->fd, got, start)) return false;
    record = std::move(got);
  }
  last_start_ = start;
  ++pos_;
  return true;
}

bool InputFile::at_end() const {
  if (ahead_) return false;
  if (!handle_) return true;
  // The record read is kept for next(), so repeated calls read nothing more. The cursor already
  // stands behind that record, while pos_ and last_start_ still describe the one handed out before
  // it.
  ahead_ = cursor_.read(handle_->fd, ahead_record_, ahead_start_);
  return !ahead_;
}

void InputFile::rewind() {
  cursor_.seek(0);
  ahead_ = false;
  last_start_ = -1;
  pos_ = 0;
}

void InputFile::backspace() {
  if (pos_ <= 0 || !handle_) return;
  if (last_start_ >= 0) {
    // Seeking also drops the buffer and clears the end mark, so this works after next() has
    // reported the end. A record read ahead is discarded and will be read again.
    cursor_.seek(last_start_);
    ahead_ = false;
    last_start_ = -1;
    --pos_;
    return;
  }
  // A second backspace in a row: read again from the top up to the record before.
  const int32_t target = pos_ - 1;
  // From record 20000 the first backspace seeks, and the second reads 19998 records from the top.
  // That loop sets last_start_ again, so a third one can seek.
  rewind();
  std::string skipped;
  while (pos_ < target && next(skipped)) {
  }
}

const std::vector<std::string>& InputFile::records() const {
  if (!all_read_ && handle_) {
    // A cursor of its own, so reading the whole file leaves the position of next() alone.
    Cursor whole;
    std::string record;
    int64_t start = 0;
    while (whole.read(handle_->fd, record, start)) all_.push_back(record);
    all_read_ = true;
  }
  return all_;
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
    // Unsigned, so that bytes above 127 do not turn negative and count as control characters.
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
    // A blank argument is used up all the same. One that is not blank is returned with its outer
    // blanks, while a console answer is trimmed.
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
