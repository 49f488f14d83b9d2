#include "tools/cli.h"

#include <cstdio>
#include <cstring>

namespace tools {

std::string ErrnoText(const std::string& name, int err) { return name + ": " + std::strerror(err); }

std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

int LevelOption(std::string_view arg) {
  if (arg == "--best") return 9;
  if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '1' && arg[1] <= '9') return arg[1] - '0';
  return 0;
}

}  // namespace tools
