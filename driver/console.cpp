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
  Write(Printable(text));
  Write("\n");
}

void Console::PrintText(std::string_view text) { Write(Printable(text)); }

void Console::MoveToColumnOne() { Write("\r"); }

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    const bool c1 = u >= 0x80 && u <= 0x9F;
    // A UTF-8 terminal reads C2 80 - C2 9F as one C1 control.
    const bool utf8_c1 = u == 0xC2 && i + 1 < text.size() &&
                         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (utf8_c1) ++i;
    out += u < 32 || u == 127 || c1 || utf8_c1 ? '?' : text[i];
  }
  return out;
}

}  // namespace driver
