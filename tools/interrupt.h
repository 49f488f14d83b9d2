// Hidden temporary files that must not outlive an interrupted run. SIGINT,
// SIGTERM and SIGHUP remove the files registered here, then end the
// program by the same signal. The tables are global because a signal
// handler can reach nothing else: a fixed one with an entry per output
// being written (a run writes one at a time), and a list of hidden
// folders whose every file is temporary (extract holds its members there
// until the whole installer is known sound).
#pragma once
#include <signal.h>

namespace tools {

// Installs the handler for the three signals, except those the program
// was started with ignored (nohup keeps working).
void InstallInterruptCleanup();

// Registers `name` inside the folder open as `dirfd`; returns the slot
// to pass to ForgetTemporary, or -1 when the table is full (the file is
// then removed only by a normal end).
int RegisterTemporary(int dirfd, const char* name);
void ForgetTemporary(int slot);

// Registers the hidden folder `name` inside the folder open as `dirfd`;
// `fd` is the folder itself, open for reading. A signal removes every file
// in it, then the folder. The caller keeps both open until it forgets the
// folder with the handle returned.
struct TemporaryFolder;
TemporaryFolder* RegisterTemporaryFolder(int dirfd, const char* name, int fd);
void ForgetTemporaryFolder(TemporaryFolder* folder);

// Removes every entry of the folder open for reading as `fd` (files only;
// safe in a signal handler). False when one could not be removed.
bool EmptyFolder(int fd);

// SIGINT, SIGTERM and SIGHUP held back while it lives, so none falls
// between making a temporary and registering it.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace tools
