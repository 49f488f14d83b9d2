/*
 * Removes temporary files and folders when SIGINT, SIGTERM or SIGHUP ends the run. Files sit in a
 * fixed table of slots and folders in a linked list, and the signal handler walks both before
 * letting the signal kill the process. Callers register an item while it exists and forget it
 * afterwards; the descriptors they pass must stay open in between, because the handler works
 * through them.
 */
#include "tools/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace tools {
namespace {

constexpr int kSlots = 8;
constexpr int kNameMax = 256;

struct Slot {
  // Of this type because the handler may read it between any two steps of the normal code.
  volatile sig_atomic_t used;
  int dirfd;
  char name[kNameMax];
};

Slot g_slots[kSlots];

}  // namespace

struct TemporaryFolder {
  int dirfd;
  int fd;
  char name[kNameMax];
  TemporaryFolder* next;
};

namespace {

// Linked and unlinked with the signals blocked; the handler only reads it.
TemporaryFolder* g_folders = nullptr;

extern "C" void RemoveTemporariesAndDie(int sig) {
  for (Slot& s : g_slots) {
    if (s.used) ::unlinkat(s.dirfd, s.name, 0);
  }
  // The newest folder is at the head, so one made inside an earlier one goes first. EmptyFolder on
  // the outer folder would fail while the inner one was still there.
  for (TemporaryFolder* f = g_folders; f != nullptr; f = f->next) {
    EmptyFolder(f->fd);
    ::unlinkat(f->dirfd, f->name, AT_REMOVEDIR);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when the handler returns: the run ends by this signal
}

}  // namespace

void InstallInterruptCleanup() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    // A signal already ignored stays ignored, as SIGHUP is under nohup.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveTemporariesAndDie;
    sigfillset(&sa.sa_mask);  // one handler at a time walks the table
    ::sigaction(sig, &sa, nullptr);
  }
}

// Returns the slot for ForgetTemporary, or -1 when the name does not fit or all slots are taken;
// the file is then not removed on a signal. The longest name that fits has 255 bytes, plus its
// terminator.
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

SignalsBlocked::SignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, &old_);
}

// Restores the earlier mask instead of unblocking, so signals the caller had already blocked stay
// blocked.
SignalsBlocked::~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

// Deletes the entries directly inside `fd` and returns true only if none are left behind. It does
// not descend: unlinkat without AT_REMOVEDIR fails on a subfolder, which makes the result false.
bool EmptyFolder(int fd) {
  // getdents64 directly: the directory stream functions allocate, which a
  // signal handler must not.
  struct Entry {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buf[4096];
  bool ok = true;
  // Deleting while reading can make the listing skip entries, so passes repeat from the start
  // until one removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0) ok = false;
        break;
      }
      for (long at = 0; at < n;) {
        const Entry* e = reinterpret_cast<const Entry*>(buf + at);
        // Advance before the `continue` below, or "." would be read forever.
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
    if (!ok) break;
  }
  return ok;
}

TemporaryFolder* RegisterTemporaryFolder(int dirfd, const char* name, int fd) {
  // Allocated and filled before it is linked, so the handler never meets a half-built node.
  auto* f = new TemporaryFolder{dirfd, fd, {}, nullptr};
  std::strncpy(f->name, name, kNameMax - 1);
  SignalsBlocked held;
  f->next = g_folders;
  g_folders = f;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return f;
}

void ForgetTemporaryFolder(TemporaryFolder* folder) {
  if (folder == nullptr) return;
  {
    SignalsBlocked held;
    for (TemporaryFolder** at = &g_folders; *at != nullptr; at = &(*at)->next) {
      if (*at == folder) {
        *at = folder->next;
        break;
      }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  // Freed only once unlinked, when the handler can no longer reach it. The descriptors are left
  // open for the caller.
  delete folder;
}

// Accepts the -1 of a failed registration, so callers need not test for it.
void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace tools
