/*
 * Writes output so that a regular file shows up under its final name only once it is complete.
 * Bytes go to a hidden temporary in the target's directory; Commit sets its mode, syncs and closes
 * it, and Place moves it to the final name. Destroying the object without a successful Commit
 * removes the temporary. Standard output, FIFOs and devices are written directly, so what reached
 * them cannot be taken back. Failures are thrown as InputError or UsageError.
 */
#include "tools/atomic_output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/cli.h"
#include "tools/interrupt.h"

namespace tools {
namespace {

std::string SymlinkRefusal(const std::string& shown) {
  return shown + ": is a symbolic link; not replaced (name the file it points to)";
}

// Signals stay blocked while a temporary file is made and registered, so
// none can fall between the two and leave the file behind.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  // Restores the saved mask rather than unblocking the three signals, so one the caller had
  // already blocked stays blocked.
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Six name characters that differ between tries and between processes;
// O_EXCL settles any clash.
std::string Suffix(uint64_t& state) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  std::string s;
  // Takes the base-62 digits of z, lowest first: a z of 63 would give "bb" and then four "a".
  for (int i = 0; i < 6; ++i, z /= 62) s += kChars[z % 62];
  return s;
}

}  // namespace

// Loops because write may accept fewer bytes than asked: if 4096 of 10000 go out, the next call
// starts at byte 4096 with 5904 left. A call interrupted before it wrote anything is repeated.
void WriteAll(int fd, const void* data, size_t size, const std::string& name) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError(ErrnoText(name, errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// For "-" file_ stays null, and that null is what sends Write to standard output and makes Commit
// do nothing.
NamedOutput::NamedOutput(const std::string& path, mode_t mode, bool force, const std::vector<FileId>& inputs)
    : name_(path == "-" ? "(standard output)" : path) {
  if (path != "-") file_ = std::make_unique<AtomicOutput>(path, mode, force, inputs);
}

void NamedOutput::Write(const void* data, size_t size) {
  if (file_) {
    file_->Write(data, size);
  } else {
    WriteAll(STDOUT_FILENO, data, size, name_);
  }
  // Reached only when the whole block went out, since a failed write throws first.
  written_ += static_cast<int64_t>(size);
}

void NamedOutput::Commit() {
  if (file_) file_->Commit();
}

void RefuseTerminalOutput(const std::string& command, const std::string& path, bool force) {
  if (path == "-" && !force && ::isatty(STDOUT_FILENO) == 1) {
    throw UsageError(command + ": binary output is not written to a terminal; redirect standard output, or -f");
  }
}

AtomicOutput::AtomicOutput(const std::string& path, mode_t mode, bool force, const std::vector<FileId>& inputs)
    : shown_(path), mode_(mode), force_(force) {
  // stat follows links, so an input is recognised by device and inode even through a symbolic
  // link, a hard link or another spelling of its path. If stat fails there is nothing to compare,
  // and the checks below decide.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    for (const FileId& in : inputs) {
      if (in.dev == st.st_dev && in.ino == st.st_ino) {
        throw InputError(path + (in.name == path ? ": is also an input" : ": is the same file as the input " + in.name) +
                         "; not overwritten");
      }
    }
  }
  const size_t slash = path.rfind('/');
  // "out" gives ".", "/out" gives "/", and "a/b/out" gives "a/b". A path ending in a slash leaves
  // name_ empty and is refused below.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") throw InputError(path + ": is a directory");

  const bool exists = ::lstat(path.c_str(), &st) == 0;
  // ENOENT also covers a missing parent directory; that case passes here and fails when the
  // directory is opened.
  if (!exists && errno != ENOENT) throw InputError(ErrnoText(path, errno));
  if (exists) {
    if (S_ISLNK(st.st_mode)) throw InputError(SymlinkRefusal(path));
    if (S_ISDIR(st.st_mode)) throw InputError(path + ": is a directory");
    if (S_ISSOCK(st.st_mode)) throw InputError(path + ": is a socket; nothing can be written into it");
    if (S_ISREG(st.st_mode) && !force) throw InputError(path + ": already exists; not overwritten without -f");
  }
  // Later steps name the file relative to this handle, so they stay in the same directory even if
  // its path is renamed meanwhile. O_PATH suffices, as the handle only anchors the *at calls.
  dirfd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirfd_ < 0) throw InputError(ErrnoText(path, errno));
  own_dirfd_ = true;
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device is the user's channel: written into, never
    // replaced by a file of ours.
    fd_ = ::openat(dirfd_, name_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) throw InputError(ErrnoText(path, errno));
    struct stat now;
    if (::fstat(fd_, &now) != 0) throw InputError(ErrnoText(path, errno));
    // The name may have come to mean something else since lstat, so the type is checked again on
    // the open descriptor.
    if (S_ISREG(now.st_mode) || S_ISDIR(now.st_mode)) throw InputError(path + ": changed while being opened");
    direct_ = true;
    return;
  }
  CreateTemporary();
}

// Borrows dirfd: own_dirfd_ is not set here, and the caller must keep the directory open until
// this object is gone. An existing target is not looked for, so a clash shows only in Place.
AtomicOutput::AtomicOutput(int dirfd, std::string name, std::string shown, mode_t mode, bool force)
    : shown_(std::move(shown)), name_(std::move(name)), dirfd_(dirfd), mode_(mode), force_(force) {
  CreateTemporary();
}

void AtomicOutput::CreateTemporary() {
  // Hidden and marked, so an interrupted run leaves a name nobody mistakes
  // for the finished file; cut so the whole stays within a name's limit.
  std::string stem = ".";
  // At most 1 + 200 + 6 + 6 = 213 bytes with the marker and the suffix, under the usual limit of
  // 255.
  stem.append(name_, 0, 200);
  stem += ".part-";
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                   static_cast<uint64_t>(::getpid()) << 12 ^ reinterpret_cast<uintptr_t>(this);
  SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = stem + Suffix(state);
    // Only the owner can open the unfinished file; Commit gives it its real mode.
    fd_ = ::openat(dirfd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      temp_ = temp;
      slot_ = RegisterTemporary(dirfd_, temp_.c_str());
      return;
    }
    // Only a name clash is worth another suffix; other errors would come back each time.
    if (errno != EEXIST) break;
  }
  throw InputError(ErrnoText(shown_, errno));
}

AtomicOutput::~AtomicOutput() {
  if (fd_ >= 0) ::close(fd_);
  // temp_ is non-empty only while a temporary still awaits its final name, so a committed file is
  // not touched.
  if (!temp_.empty()) ::unlinkat(dirfd_, temp_.c_str(), 0);
  ForgetTemporary(slot_);
  if (own_dirfd_) ::close(dirfd_);
}

void AtomicOutput::Write(const void* data, size_t size) {
  WriteAll(fd_, data, size, shown_);
  written_ += static_cast<int64_t>(size);
}

void AtomicOutput::Commit() {
  if (direct_) {
    const int fd = fd_;
    // Cleared before close, so that the destructor does not close the same number again if this
    // throws.
    fd_ = -1;
    if (::close(fd) != 0) throw InputError(ErrnoText(shown_, errno));
    return;
  }
  // The mask can be read only by setting it, so it is put back at once. fchmod ignores it, hence
  // the masking by hand: mode 0666 with mask 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, mode_ & ~mask) != 0) throw InputError(ErrnoText(shown_, errno));
  // On the disk before it has its name, so a crash cannot leave a short
  // file under the final name.
  if (::fsync(fd_) != 0) throw InputError(ErrnoText(shown_, errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw InputError(ErrnoText(shown_, errno));
  Place();
  // Tells the destructor there is nothing to remove; if Place throws, the name is still set and
  // the temporary goes.
  temp_.clear();
}

void AtomicOutput::Place() {
  const char* from = temp_.c_str();
  const char* to = name_.c_str();
  int err = 0;
  // Fails with EEXIST instead of replacing, even under force_, so that the link check below comes
  // before any overwrite.
  if (::renameat2(dirfd_, from, dirfd_, to, RENAME_NOREPLACE) == 0) return;
  err = errno;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    // No exclusive rename on this file system: a hard link is exclusive too.
    if (::linkat(dirfd_, from, dirfd_, to, 0) == 0) {
      ::unlinkat(dirfd_, from, 0);
      return;
    }
    err = errno;
    if (err != EEXIST) {
      // Nor hard links: the check is as close to the rename as it gets.
      struct stat st;
      if (::fstatat(dirfd_, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Joins the path of a failed exclusive rename, so force_ and the link check apply here
        // too.
        err = EEXIST;
      } else if (::renameat(dirfd_, from, dirfd_, to) == 0) {
        return;
      } else {
        throw InputError(ErrnoText(shown_, errno));
      }
    }
  }
  if (err != EEXIST) throw InputError(ErrnoText(shown_, err));
  if (!force_) throw InputError(shown_ + ": appeared while being written; not replaced (-f overwrites)");
  struct stat st;
  // Looks at the name itself, not its target: even force_ does not replace a symbolic link.
  if (::fstatat(dirfd_, to, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    throw InputError(SymlinkRefusal(shown_));
  }
  if (::renameat(dirfd_, from, dirfd_, to) != 0) throw InputError(ErrnoText(shown_, errno));
}

}  // namespace tools
