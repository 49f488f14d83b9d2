#include "driver/console.h"

#include <unistd.h>

#include <cerrno>

namespace driver {

Console::Console(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

void Console::Write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Nobody to tell when the console itself is gone; the run goes on.
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Console::ClearScreen() {
  if (terminal_) Write("\x1b[H\x1b[2J");
}

void Console::PrintLine(std::string_view text) {
  Write(text);
  Write("\n");
}

void Console::PrintText(std::string_view text) { Write(text); }

void Console::MoveToColumnOne() { Write("\r"); }

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return out;
}

}  // namespace driver
