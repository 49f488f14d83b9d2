#include "platform/posix/process.h"

#include <signal.h>

#include <cstdlib>

namespace posix {

void Process::IgnoreBreaks() {
  signal(SIGINT, SIG_IGN);
  // A file-size limit must show as a failed write ("Disk full"), and a
  // vanished console must not stop the installation.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

void Process::Exit(int status) { std::exit(status); }

}  // namespace posix
