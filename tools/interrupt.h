// Hidden temporary files that must not outlive an interrupted run. SIGINT,
// SIGTERM and SIGHUP remove the files registered here, then end the
// program by the same signal. The table is fixed and global because a
// signal handler can reach nothing else; it holds one entry per output
// being written, and a run writes one at a time.
#pragma once

namespace tools {

// Installs the handler for the three signals, except those the program
// was started with ignored (nohup keeps working).
void InstallInterruptCleanup();

// Registers `name` inside the folder open as `dirfd`; returns the slot
// to pass to ForgetTemporary, or -1 when the table is full (the file is
// then removed only by a normal end).
int RegisterTemporary(int dirfd, const char* name);
void ForgetTemporary(int slot);

}  // namespace tools
