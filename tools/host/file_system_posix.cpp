// The tool's file layer over POSIX (Linux): descriptors, *at calls on
// folder descriptors, and signals for the cleanup of temporaries.
//
// Sections: the temporaries an interrupt removes (their table, the signal
// handler, SignalsHeld); looking at files (Stat*, ProgramPath); reading
// and writing (OpenInput, Read, ReadAt, WriteAll); new files
// (CreateTemporary, CreateAnonymous, SetMode); folders (MakeFolders,
// OpenFolder, ListFolder, EachEntry); renames and moves; temporary
// folders; the terminal and the process (TerminalColumns, PrepareProcess,
// the held interrupts); names on disk and the temporaries kept or forgotten.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/host/file_system.h"
#include "tools/host/temp_suffix.h"

namespace tools::fs {
namespace {

int Fd(Handle h) { return static_cast<int>(h); }

void FromStat(const struct stat& st, Info* info) {
  info->kind = S_ISLNK(st.st_mode)    ? Kind::kLink
               : S_ISREG(st.st_mode)  ? Kind::kFile
               : S_ISDIR(st.st_mode)  ? Kind::kFolder
               : S_ISFIFO(st.st_mode) ? Kind::kFifo
               : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? Kind::kDevice
               : S_ISSOCK(st.st_mode) ? Kind::kSocket
                                      : Kind::kOther;
  info->size = static_cast<int64_t>(st.st_size);
  info->mode = st.st_mode & 0777;
  info->key = FileKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The temporaries an interrupt removes. The table is fixed and global
// because a signal handler can reach nothing else; it holds one entry per
// output being written, and a run writes one at a time.
constexpr int kSlots = 8;
constexpr int kNameMax = 256;

struct Slot {
  volatile sig_atomic_t used;
  int dirfd;
  char name[kNameMax];
};

Slot g_slots[kSlots];

}  // namespace

// A hidden folder of temporaries. The list is linked and unlinked with the
// signals blocked; the handler only reads it.
struct FolderSlot {
  int dirfd;
  int fd;
  char name[kNameMax];
  FolderSlot* next;
};

namespace {

FolderSlot* g_folders = nullptr;

// Every entry of the folder open as `fd` removed; safe in a signal
// handler, so getdents64 directly (the directory stream allocates).
bool EmptyFolder(int fd) {
  struct Dirent {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buf[4096];
  bool ok = true;
  for (bool removed = true; removed && ok;) {
    removed = false;
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) {
        ok = ok && n == 0;
        break;
      }
      for (long at = 0; at < n;) {
        const Dirent* e = reinterpret_cast<const Dirent*>(buf + at);
        at += e->reclen;
        const char* name = e->name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (::unlinkat(fd, name, 0) == 0) {
          removed = true;
        } else {
          ok = false;
        }
      }
    }
  }
  return ok;
}

extern "C" void RemoveTemporariesAndDie(int sig) {
  for (Slot& s : g_slots) {
    if (s.used) ::unlinkat(s.dirfd, s.name, 0);
  }
  for (FolderSlot* f = g_folders; f != nullptr; f = f->next) {
    EmptyFolder(f->fd);
    ::unlinkat(f->dirfd, f->name, AT_REMOVEDIR);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when the handler returns: the run ends by this signal
}

int RegisterTemporary(int dirfd, const char* name) {
  const size_t n = std::strlen(name);
  if (n >= static_cast<size_t>(kNameMax)) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.used) continue;
    s.dirfd = dirfd;
    std::memcpy(s.name, name, n + 1);
    // The handler must never see a slot marked used before its name is whole.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.used = 1;
    return i;
  }
  return -1;
}

// A pipe closed early ends the run as the other interrupts do, its
// temporaries removed.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Signals stay blocked while a temporary file is made and registered, so
// none can fall between the two and leave the file behind.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kInterrupts) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

int StatPath(const std::string& path, Info* info) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  FromStat(st, info);
  return 0;
}

int StatEntry(const std::string& path, Info* info) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  FromStat(st, info);
  return 0;
}

int StatAt(Handle dir, const std::string& name, Info* info) {
  struct stat st;
  if (::fstatat(Fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  FromStat(st, info);
  return 0;
}

int StatHandle(Handle h, Info* info) {
  struct stat st;
  if (::fstat(Fd(h), &st) != 0) return errno;
  FromStat(st, info);
  return 0;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

int ProgramPath(std::string* path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return n < 0 ? errno : ENOENT;
  path->assign(buf, static_cast<size_t>(n));
  return 0;
}

int OpenInput(const std::string& path, Handle* h, Info* info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = StatHandle(fd, info);
  if (err == 0 && info->kind == Kind::kFile && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::close(fd);
    return err;
  }
  *h = fd;
  return 0;
}

int Read(Handle h, void* data, size_t size, size_t* got) {
  for (;;) {
    const ssize_t n = ::read(Fd(h), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    *got = static_cast<size_t>(n);
    return 0;
  }
}

int ReadAt(Handle h, void* data, size_t size, int64_t offset, size_t* got) {
  for (;;) {
    const ssize_t n = ::pread(Fd(h), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    *got = static_cast<size_t>(n);
    return 0;
  }
}

int WriteAll(Handle h, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(Fd(h), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int OpenExistingForWriting(Handle dir, const std::string& name, Handle* h) {
  const int fd = ::openat(Fd(dir), name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  *h = fd;
  return 0;
}

int CreateTemporary(Handle dir, const std::string& stem, std::string* name, Handle* h, int* slot) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                   static_cast<uint64_t>(::getpid()) << 12 ^ reinterpret_cast<uintptr_t>(name);
  SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = stem + Suffix(state);
    const int fd = ::openat(Fd(dir), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *name = temp;
      *h = fd;
      *slot = RegisterTemporary(Fd(dir), temp.c_str());
      return 0;
    }
    if (errno != EEXIST) break;
  }
  return errno;
}

int CreateAnonymous(Handle* h) {
  FILE* tmp = std::tmpfile();
  if (!tmp) return errno;
  const int fd = ::dup(::fileno(tmp));
  const int err = errno;
  std::fclose(tmp);
  if (fd < 0) return err;
  *h = fd;
  return 0;
}

int SetMode(Handle h, unsigned mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(Fd(h), static_cast<mode_t>(mode) & ~mask) != 0) return errno;
  return 0;
}

int Sync(Handle h) { return ::fsync(Fd(h)) == 0 ? 0 : errno; }

int Close(Handle h) { return ::close(Fd(h)) == 0 ? 0 : errno; }

int MakeFolders(const std::string& path, std::vector<std::string>* made) {
  if (path.empty()) return ENOENT;
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string step = path.substr(0, end);
    if (step.back() != '/') {
      if (::mkdir(step.c_str(), 0777) == 0) {
        if (made) made->push_back(step);
      } else {
        const int err = errno;
        struct stat st;
        if (::stat(step.c_str(), &st) != 0) return err;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      }
    }
    if (end == std::string::npos) return 0;
  }
}

int RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

int OpenFolder(const std::string& path, FolderUse use, Handle* h) {
  const int flags = (use == FolderUse::kList ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return errno;
  *h = fd;
  return 0;
}

int OpenSubFolder(Handle dir, const std::string& name, Handle* h) {
  const int fd = ::openat(Fd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  *h = fd;
  return 0;
}

// A directory stream over the folder's handle itself, through a copy of it
// that the stream owns and closes, read from its start.
static int OpenStream(Handle dir, DIR** out) {
  const int copy = ::fcntl(Fd(dir), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    const int err = errno;
    ::close(copy);
    return err;
  }
  ::rewinddir(d);
  *out = d;
  return 0;
}

int ListFolder(Handle dir, std::vector<Entry>* entries) {
  DIR* d = nullptr;
  if (const int err = OpenStream(dir, &d); err != 0) return err;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool link = e->d_type == DT_LNK;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      link = ::fstatat(Fd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }
    entries->push_back(Entry{name, link});
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  return err;
}

int RenameExclusive(Handle dir, const std::string& from, const std::string& to) {
  const int fd = Fd(dir);
  if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    // No exclusive rename on this file system: a hard link is exclusive too.
    if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
      ::unlinkat(fd, from.c_str(), 0);
      return 0;
    }
    err = errno;
    if (err != EEXIST) {
      // Nor hard links: the check is as close to the rename as it gets.
      struct stat st;
      if (::fstatat(fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
      return ::renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
    }
  }
  return err;
}

int RenameReplacing(Handle dir, const std::string& from, const std::string& to) {
  return ::renameat(Fd(dir), from.c_str(), Fd(dir), to.c_str()) == 0 ? 0 : errno;
}

int Remove(Handle dir, const std::string& name) { return ::unlinkat(Fd(dir), name.c_str(), 0) == 0 ? 0 : errno; }

int CreateExclusive(Handle dir, const std::string& name, Handle* h) {
  const int fd = ::openat(Fd(dir), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  *h = fd;
  return 0;
}

int EachEntry(Handle dir, const std::function<bool(const std::string&)>& each) {
  DIR* d = nullptr;
  if (const int err = OpenStream(dir, &d); err != 0) return err;
  // In batches, so `each` never removes what the stream is reading.
  std::vector<std::string> batch;
  int err = 0;
  for (bool more = true; more && err == 0;) {
    batch.clear();
    errno = 0;
    while (batch.size() < 1024) {
      const dirent* e = ::readdir(d);
      if (!e) {
        err = errno;
        more = false;
        break;
      }
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) batch.emplace_back(e->d_name);
    }
    for (const std::string& name : batch) {
      if (!each(name)) {
        more = false;
        break;
      }
    }
  }
  ::closedir(d);
  return err;
}

int LinkExclusive(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to) {
  if (::linkat(Fd(from_dir), from.c_str(), Fd(to_dir), to.c_str(), 0) == 0) return 0;
  const int err = errno;
  return err == EPERM || err == EOPNOTSUPP || err == EMLINK ? ENOTSUP : err;
}

int MoveExclusive(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to) {
  if (::renameat2(Fd(from_dir), from.c_str(), Fd(to_dir), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  // No exclusive rename here: the check is as close to the rename as it gets.
  struct stat st;
  if (::fstatat(Fd(to_dir), to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(Fd(from_dir), from.c_str(), Fd(to_dir), to.c_str()) == 0 ? 0 : errno;
}

int MoveReplacing(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to) {
  return ::renameat(Fd(from_dir), from.c_str(), Fd(to_dir), to.c_str()) == 0 ? 0 : errno;
}

int SyncFileSystem(Handle h) { return ::syncfs(Fd(h)) == 0 ? 0 : errno; }

int CreateTemporaryFolder(Handle dir, const std::string& stem, std::string* name, Handle* h, FolderSlot** slot) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                   static_cast<uint64_t>(::getpid()) << 12 ^ reinterpret_cast<uintptr_t>(name);
  if (stem.size() + 6 >= static_cast<size_t>(kNameMax)) return ENAMETOOLONG;
  auto* f = new FolderSlot{Fd(dir), -1, {}, nullptr};
  SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = stem + Suffix(state);
    if (::mkdirat(Fd(dir), temp.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    const int fd = ::openat(Fd(dir), temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      ::unlinkat(Fd(dir), temp.c_str(), AT_REMOVEDIR);
      delete f;
      return err;
    }
    f->fd = fd;
    std::memcpy(f->name, temp.c_str(), temp.size() + 1);
    f->next = g_folders;
    g_folders = f;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    *name = temp;
    *h = fd;
    *slot = f;
    return 0;
  }
  const int err = errno;
  delete f;
  return err;
}

void RemoveTemporaryFolder(Handle dir, const std::string& name, Handle h, FolderSlot* slot) {
  EmptyFolder(Fd(h));
  ::unlinkat(Fd(dir), name.c_str(), AT_REMOVEDIR);
  // Gone from the disk: what is left is what keeping it does.
  KeepTemporaryFolder(h, slot);
}

Handle StandardInput() { return STDIN_FILENO; }
Handle StandardOutput() { return STDOUT_FILENO; }
Handle StandardError() { return STDERR_FILENO; }
bool IsTerminal(Handle h) { return ::isatty(Fd(h)) == 1; }
bool TakesTerminalSequences(Handle h) { return IsTerminal(h); }

int TerminalColumns(Handle h) {
  winsize ws{};
  return ::ioctl(Fd(h), TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

namespace {
sigset_t g_handled;  // the interrupts that end the run (not ignored from the start)
}  // namespace

void PrepareProcess() {
  sigemptyset(&g_handled);
  std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails (EFBIG) and is reported
  for (const int sig : kInterrupts) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    sigaddset(&g_handled, sig);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveTemporariesAndDie;
    sigfillset(&sa.sa_mask);  // one handler at a time walks the table
    ::sigaction(sig, &sa, nullptr);
  }
}

namespace {
sigset_t g_held_old;
int g_holds = 0;
}  // namespace

void HoldInterrupts() {
  if (g_holds++ > 0) return;
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kInterrupts) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, &g_held_old);
}

bool InterruptPending() {
  sigset_t set;
  if (::sigpending(&set) != 0) return false;
  // One ignored from the start is held pending too, but would never act.
  for (const int sig : kInterrupts) {
    if (sigismember(&set, sig) == 1 && sigismember(&g_handled, sig) == 1) return true;
  }
  return false;
}

void ReleaseInterrupts() {
  if (g_holds == 0 || --g_holds > 0) return;
  ::sigprocmask(SIG_SETMASK, &g_held_old, nullptr);
}

int NameOnDisk(Handle dir, const std::string& name, std::string* on_disk) {
  // One spelling, one file: what the folder's listing has is all there is.
  struct stat st;
  if (::fstatat(Fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  *on_disk = name;
  return 0;
}

void KeepTemporaryFolder(Handle h, FolderSlot* slot) {
  {
    SignalsHeld held;
    for (FolderSlot** at = &g_folders; *at != nullptr; at = &(*at)->next) {
      if (*at == slot) {
        *at = slot->next;
        break;
      }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  delete slot;
  ::close(Fd(h));
}

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace tools::fs
