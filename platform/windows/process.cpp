#include "platform/windows/process.h"

#include "platform/windows/win32.h"

namespace windows {
namespace {

// Runs on a thread of its own that the system starts; it only answers.
BOOL WINAPI IgnoreBreak(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

void Process::IgnoreBreaks() {
  // Ctrl-C never reaches a handler this way; Ctrl-Break does, and is
  // answered as handled.
  SetConsoleCtrlHandler(nullptr, TRUE);
  SetConsoleCtrlHandler(IgnoreBreak, TRUE);
}

void Process::Exit(int status) {
  ExitProcess(static_cast<UINT>(status));
  __builtin_unreachable();
}

}  // namespace windows
