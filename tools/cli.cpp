#include "tools/cli.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_names.h"
#include "tools/code_page.h"

namespace tools {

std::string ErrnoText(const std::string& name, int err) { return name + ": " + std::strerror(err); }

std::string Printable(std::string_view text) {
  return cp437::Utf8Locale() ? cp437::EscapeUtf8ForDisplay(text) : platform::EscapeForDisplay(text);
}

void Report(const std::string& message) { std::fprintf(stderr, "veld: %s\n", Printable(message).c_str()); }

int LevelOption(std::string_view arg) {
  if (arg == "--best") return 9;
  if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '1' && arg[1] <= '9') return arg[1] - '0';
  return 0;
}

}  // namespace tools
