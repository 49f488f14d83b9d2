#include "platform/posix/console.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console_text.h"

namespace posix {

Console::Console(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

void Console::Write(const char* p, size_t left) {
  while (left > 0) {
    const ssize_t n = write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Nobody to tell when the console itself is gone; the run goes on.
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Console::WriteShown(const char* bytes, size_t size) {
  Write(Printable(std::string_view(bytes, size)));
}

void Console::ClearScreen() {
  if (terminal_) Write("\x1b[H\x1b[2J");
}

bool Console::Interactive() { return isatty(0) == 1 && terminal_; }

void Console::AwaitKey() {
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
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  platform::WriteMasked(text.data(), text.size(), true,
                        [&out](const char* p, size_t n) { out.append(p, n); });
  return out;
}

}  // namespace posix
