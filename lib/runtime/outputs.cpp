#include "lib/runtime/outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "lib/runtime/stop.h"

namespace halvorin {

namespace fs = std::filesystem;

namespace {

// Records are collected and written in blocks of this size.
constexpr size_t kBufferSize = 1 << 16;
// A chain of links longer than this is a loop (the system's own limit is 40).
constexpr int kMaxLinks = 40;

// The outputs the run has open, in the order they were opened, and a write error found by
// a destructor (it cannot stop the run itself).  One run per thread.
std::vector<OutputFile*>& open_outputs() {
  thread_local std::vector<OutputFile*> list;
  return list;
}
std::string& pending_write_error() {
  thread_local std::string message;
  return message;
}

// The absolute path a name leads to when every link on the way is followed, also the last
// one when its target does not exist yet.
std::string resolved_path(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  if (ec) p = name;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    const fs::path t(std::string(target, static_cast<size_t>(n)));
    p = t.is_absolute() ? t : p.parent_path() / t;
  }
  p = p.lexically_normal();
  fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) folder = p.parent_path();
  return (folder / p.filename()).string();
}

enum class NameState { absent, dangling_link, regular, refused };

// What is at the name now: nothing, a link to nothing, a regular file, or anything else
// (a folder, a FIFO, a device, a loop of links, a folder that cannot be searched).
NameState name_state(const std::string& name) {
  struct stat lst {};
  if (::lstat(name.c_str(), &lst) != 0) return errno == ENOENT ? NameState::absent : NameState::refused;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    return S_ISLNK(lst.st_mode) && errno == ENOENT ? NameState::dangling_link : NameState::refused;
  }
  return S_ISREG(st.st_mode) ? NameState::regular : NameState::refused;
}

void close_descriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

// ---------------------------------------------------------------- temporary files and signals

// The signals that end a run from outside and must not leave a temporary file behind.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// The names of the run's temporary files, in fixed storage: a signal handler may neither
// allocate nor follow a pointer into memory the program is changing.  A slot's name is
// written while the signals are held back and only then marked in use.
struct TemporaryNames {
  static constexpr size_t kSlots = 32;
  static constexpr size_t kNameSize = 4096;
  volatile sig_atomic_t used[kSlots];
  char names[kSlots][kNameSize];
};

TemporaryNames& temporary_names() {
  // Process-wide, not per thread: the handler runs on whichever thread the signal hits.
  static TemporaryNames names{};
  return names;
}

// The slot now holding `name`, or -1 when the name is too long or every slot is taken (the
// caller then refuses the file: it could not be removed on a signal).  Signals held by the caller.
int32_t remember_temporary(const std::string& name) {
  TemporaryNames& t = temporary_names();
  if (name.size() >= TemporaryNames::kNameSize) return -1;
  for (size_t i = 0; i < TemporaryNames::kSlots; ++i) {
    if (t.used[i]) continue;
    std::memcpy(t.names[i], name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t.used[i] = 1;
    return static_cast<int32_t>(i);
  }
  return -1;
}

void forget_temporary(int32_t slot) {
  if (slot >= 0 && static_cast<size_t>(slot) < TemporaryNames::kSlots)
    temporary_names().used[static_cast<size_t>(slot)] = 0;
}

extern "C" void remove_temporaries_and_reraise(int sig) {
  remove_temporary_files();
  // The handler was reset to the default action on entry; unblocking the signal now ends
  // the run the way the signal would have ended it without the handler.
  ::raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(1);
}

}  // namespace

void remove_temporary_files() noexcept {
  TemporaryNames& t = temporary_names();
  for (size_t i = 0; i < TemporaryNames::kSlots; ++i)
    if (t.used[i]) ::unlink(t.names[i]);
}

void arm_signal_cleanup() {
  ::signal(SIGXFSZ, SIG_IGN);
  for (int sig : kCleanupSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_reraise;
    sa.sa_mask = cleanup_signal_set();
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
}

SignalHold::SignalHold() {
  const sigset_t set = cleanup_signal_set();
  held_ = ::sigprocmask(SIG_BLOCK, &set, &previous_) == 0;
}

SignalHold::~SignalHold() {
  if (held_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

FileIdentity file_identity(const std::string& name) {
  FileIdentity id;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  id.path = resolved_path(name);
  return id;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

// ---------------------------------------------------------------- OutputFile

OutputFile::~OutputFile() {
  if (fd_ >= 0 && !close_quietly() && pending_write_error().empty()) pending_write_error() = write_error(name_);
}

void OutputFile::attach(int fd, const std::string& name) {
  fd_ = fd;
  name_ = name;
  buffer_.clear();
  failed_ = false;
  open_outputs().push_back(this);
}

bool OutputFile::write_buffer() {
  if (failed_) return false;
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return !failed_;
}

bool OutputFile::close_quietly() {
  if (fd_ < 0) return !failed_;
  bool ok = write_buffer();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (!ok) failed_ = true;
  auto& list = open_outputs();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  return ok;
}

bool OutputFile::open(const std::string& name) {
  if (is_open()) close();
  OutputSet one;
  one.add(*this, name);
  return one.open() < 0;
}

void OutputFile::open_or_stop(const std::string& name) {
  if (!open(name)) error_stop(open_error(name));
}

void OutputFile::close() {
  if (fd_ < 0) return;
  if (!close_quietly()) error_stop(write_error(name_));
}

void OutputFile::flush() {
  if (fd_ >= 0 && !write_buffer()) error_stop(write_error(name_));
}

void OutputFile::emit(std::string_view record) {
  if (fd_ < 0 || failed_) error_stop(write_error(name_));
  buffer_ += record;
  buffer_ += '\n';
  if (buffer_.size() >= kBufferSize && !write_buffer()) error_stop(write_error(name_));
}

// ---------------------------------------------------------------- OutputSet

OutputSet& OutputSet::input(const std::string& name) {
  inputs_.push_back(name);
  return *this;
}

OutputFile& OutputSet::add(const std::string& name, std::string refusal) {
  owned_.emplace_back();
  return add(owned_.back(), name, std::move(refusal));
}

OutputFile& OutputSet::add(OutputFile& file, const std::string& name, std::string refusal) {
  entries_.push_back(Entry{&file, name, std::move(refusal)});
  return file;
}

int32_t OutputSet::open() {
  const size_t n = entries_.size();
  std::vector<ReplacementFile*> replacing(n, nullptr);
  for (size_t i = 0; i < n; ++i) replacing[i] = dynamic_cast<ReplacementFile*>(entries_[i].file);
  // 1. Every name is checked before anything is opened.
  std::vector<NameState> states(n);
  std::vector<FileIdentity> ids(n);
  std::vector<FileIdentity> inputs;
  for (const auto& in : inputs_) inputs.push_back(file_identity(in));
  std::vector<FileIdentity> others;  // outputs the run already has open
  for (OutputFile* f : open_outputs()) {
    if (std::any_of(entries_.begin(), entries_.end(), [f](const Entry& e) { return e.file == f; })) continue;
    // A replacement is known by the file it will replace, not by its temporary file.
    if (auto* r = dynamic_cast<ReplacementFile*>(f); r && !r->target_.empty()) others.push_back(file_identity(r->target_));
    struct stat st {};
    if (::fstat(f->fd_, &st) != 0) continue;
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    others.push_back(id);
  }
  for (size_t i = 0; i < n; ++i) {
    states[i] = name_state(entries_[i].name);
    if (states[i] == NameState::refused) return static_cast<int32_t>(i);
    ids[i] = file_identity(entries_[i].name);
    auto same = [&](const FileIdentity& o) { return same_identity(ids[i], o); };
    if (std::any_of(inputs.begin(), inputs.end(), same) || std::any_of(others.begin(), others.end(), same) ||
        std::any_of(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), same))
      return static_cast<int32_t>(i);
  }
  // 2. Every file is opened without truncating it.  O_NONBLOCK keeps a FIFO that appeared
  // since the check from blocking the run; the type is checked again on the open file.
  // A replacement gets its temporary file next to the file it replaces; the file itself must
  // be writable, as it would have to be for an output written in place.
  std::vector<int> fds(n, -1);
  std::vector<bool> created(n, false);
  std::vector<std::string> temps(n), targets(n);
  std::vector<int32_t> slots(n, -1);
  SignalHold hold;  // a temporary file is known to the signal handling as soon as it exists
  auto undo = [&](size_t failed) {
    for (size_t k = 0; k < n; ++k) {
      close_descriptor(fds[k]);
      if (created[k]) ::unlink(entries_[k].name.c_str());
      if (!temps[k].empty()) ::unlink(temps[k].c_str());
      forget_temporary(slots[k]);
    }
    return static_cast<int32_t>(failed);
  };
  for (size_t i = 0; i < n; ++i) {
    if (replacing[i] != nullptr) {
      mode_t mode = 0;
      if (states[i] == NameState::regular) {
        const int probe = ::open(entries_[i].name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) return undo(i);
        struct stat st {};
        const bool regular = ::fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
        ::close(probe);
        if (!regular) return undo(i);
        mode = st.st_mode & 07777;
      } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
      }
      struct stat lst {};
      const bool link = ::lstat(entries_[i].name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
      targets[i] = link ? ids[i].path : entries_[i].name;
      std::string pattern = targets[i] + ".tmpXXXXXX";
      fds[i] = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fds[i] < 0) return undo(i);
      temps[i] = pattern;
      slots[i] = remember_temporary(pattern);
      if (slots[i] < 0) return undo(i);
      // The new file gets the old one's permissions, or those of a newly created file.
      ::fchmod(fds[i], mode);
      continue;
    }
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (states[i] == NameState::absent) flags |= O_CREAT | O_EXCL;
    if (states[i] == NameState::dangling_link) flags |= O_CREAT;
    fds[i] = ::open(entries_[i].name.c_str(), flags, 0666);
    if (fds[i] < 0) return undo(i);
    created[i] = states[i] == NameState::absent;
    struct stat st {};
    if (::fstat(fds[i], &st) != 0 || !S_ISREG(st.st_mode)) return undo(i);
    if (states[i] == NameState::regular && (st.st_dev != ids[i].device || st.st_ino != ids[i].inode))
      return undo(i);
    const int fl = ::fcntl(fds[i], F_GETFL);
    if (fl < 0 || ::fcntl(fds[i], F_SETFL, fl & ~O_NONBLOCK) != 0) return undo(i);
  }
  // 3. All are open: now they are written anew.
  for (size_t i = 0; i < n; ++i)
    if (replacing[i] == nullptr && !created[i] && ::ftruncate(fds[i], 0) != 0) return undo(i);
  for (size_t i = 0; i < n; ++i) {
    OutputFile& f = *entries_[i].file;
    if (replacing[i] != nullptr) {
      ReplacementFile& r = *replacing[i];
      r.discard();
      r.attach(fds[i], entries_[i].name);
      r.temp_ = temps[i];
      r.target_ = targets[i];
      r.slot_ = slots[i];
      r.committed_ = false;
      continue;
    }
    if (f.is_open()) f.close();
    f.attach(fds[i], entries_[i].name);
  }
  return -1;
}

void OutputSet::open_or_stop() {
  const int32_t refused = open();
  if (refused < 0) return;
  const Entry& e = entries_[static_cast<size_t>(refused)];
  error_stop(e.refusal.empty() ? open_error(e.name) : e.refusal);
}

void OutputSet::close() {
  std::string first;
  for (auto& e : entries_) {
    if (!e.file->is_open()) continue;
    if (!e.file->close_quietly() && first.empty()) first = write_error(e.file->name());
  }
  if (!first.empty()) error_stop(first);
}

void close_run_outputs() {
  const std::vector<OutputFile*> list = open_outputs();
  std::string first;
  for (OutputFile* f : list)
    if (!f->close_quietly() && first.empty()) first = write_error(f->name());
  if (!first.empty()) error_stop(first);
}

std::string take_pending_write_error() {
  std::string m = std::move(pending_write_error());
  pending_write_error().clear();
  return m;
}

// ---------------------------------------------------------------- ReplacementFile

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  if (!committed_ && !temp_.empty()) {
    close_quietly();
    SignalHold hold;
    ::unlink(temp_.c_str());
    forget_temporary(slot_);
  } else if (is_open()) {
    close_quietly();
  }
  temp_.clear();
  slot_ = -1;
}

bool ReplacementFile::open(const std::string& name) {
  discard();
  committed_ = false;
  OutputSet one;
  one.add(*this, name);
  return one.open() < 0;
}

void ReplacementFile::open_or_stop(const std::string& name) {
  if (!open(name)) error_stop(open_error(name));
}

bool ReplacementFile::commit() {
  if (temp_.empty()) return false;
  const bool written = close_quietly();
  SignalHold hold;
  const bool renamed = written && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!renamed) ::unlink(temp_.c_str());
  forget_temporary(slot_);
  slot_ = -1;
  temp_.clear();
  committed_ = renamed;
  return renamed;
}

// ---------------------------------------------------------------- flag files

FlagFile::~FlagFile() { release(); }

void FlagFile::release() {
  close_descriptor(fd_);  // closing the descriptor releases the lock
  fd_ = -1;
}

FlagFile::Status FlagFile::acquire(const std::string& name) {
  release();
  constexpr int kRead = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = -1;
  struct stat lst {};
  if (::lstat(name.c_str(), &lst) != 0) {
    if (errno != ENOENT) return Status::cannot_open;
    fd = ::open(name.c_str(), kRead | O_CREAT | O_EXCL, 0666);
    // Another run created it in the meantime: use that one.
    if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), kRead);
  } else {
    fd = ::open(name.c_str(), kRead);
  }
  if (fd < 0) return Status::cannot_open;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::cannot_open;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return Status::in_use;
  }
  // A file system without advisory locks runs unguarded rather than not at all.
  fd_ = fd;
  return Status::locked;
}

void FlagFile::acquire_or_stop(const std::string& name, std::string_view program, const std::string& open_message) {
  switch (acquire(name)) {
    case Status::locked:
      return;
    case Status::in_use:
      error_stop(in_use_message(program));
    case Status::cannot_open:
      error_stop(open_message);
  }
}

std::string in_use_message(std::string_view program) {
  return "Another run of " + std::string(program) + " is using this folder";
}

bool touch_flag_file(const std::string& name) {
  switch (name_state(name)) {
    case NameState::regular:
      return true;
    case NameState::dangling_link:
      return false;
    case NameState::refused: {
      // A FIFO or a device is a usable flag file; a folder is not.
      struct stat st {};
      return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    }
    case NameState::absent:
      break;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == EEXIST;
}

}  // namespace halvorin
