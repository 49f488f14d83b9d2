#include "driver/program_end.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "driver/dos_errors.h"

namespace driver {
namespace {

void Hex4(std::string& out, uint16_t v) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 15];
}

}  // namespace

std::string ReportText(int number, Location where) {
  std::string s = ErrorMessage(number);
  s += " in module DECOMP   at address ";
  Hex4(s, where.segment);
  s += ':';
  Hex4(s, where.offset);
  return s;
}

void ProgramEnd::IgnoreBreaks() {
  signal(SIGINT, SIG_IGN);
  // A file-size limit must show as a failed write ("Disk full"), and a
  // vanished console must not stop the installation.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

void ProgramEnd::EndProgram(int status) {
  if (files_ != nullptr) files_->CloseFiles({});
  std::exit(status);
}

void ProgramEnd::FailAndEnd(std::string_view message, int input_file) {
  console_.PrintLine("");
  console_.PrintLine(message);
  if (files_ != nullptr) files_->CloseFiles({input_file});
  // The decoder's output handle is outside the layer: the process end
  // closes it, keeping what was written to it.
  EndProgram(kExitOwnFailure);
}

void ProgramEnd::ReportRuntimeError(int number, Location where) {
  console_.Write("\n");
  console_.Write(ReportText(number, where));
  console_.Write("\n");
  if (files_ != nullptr) files_->CloseFiles({});
  if (isatty(0) == 1 && console_.IsTerminal()) KeyPrompt();
  std::exit(kExitFailureReport);
}

void ProgramEnd::KeyPrompt() {
  console_.Write("\n");
  console_.Write("Hit any key to return to system");
  termios saved;
  const bool have_terminal = tcgetattr(0, &saved) == 0;
  if (have_terminal) {
    termios raw = saved;
    // One key, unechoed; Ctrl-C is a key like any other here.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
  }
  // The pause lets keys that were on their way arrive, so that they are
  // discarded with the rest and do not end the wait.
  const timespec pause{0, 300 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  tcflush(0, TCIFLUSH);
  char key;
  while (read(0, &key, 1) < 0) {
    if (errno != EINTR) break;
  }
  tcflush(0, TCIFLUSH);
  if (have_terminal) tcsetattr(0, TCSANOW, &saved);
  console_.Write("\n");
}

}  // namespace driver
