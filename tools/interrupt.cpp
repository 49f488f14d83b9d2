#include "tools/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace tools {
namespace {

constexpr int kSlots = 8;
constexpr int kNameMax = 256;

struct Slot {
  volatile sig_atomic_t used;
  int dirfd;
  char name[kNameMax];
};

Slot g_slots[kSlots];

extern "C" void RemoveTemporariesAndDie(int sig) {
  for (Slot& s : g_slots) {
    if (s.used) ::unlinkat(s.dirfd, s.name, 0);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when the handler returns: the run ends by this signal
}

}  // namespace

void InstallInterruptCleanup() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveTemporariesAndDie;
    sigfillset(&sa.sa_mask);  // one handler at a time walks the table
    ::sigaction(sig, &sa, nullptr);
  }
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

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace tools
