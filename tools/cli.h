// What every command shares: the two kinds of failure and their exit
// statuses, and the small argument scanner.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitUsage = 2;

// Bad usage: the message goes out with a hint to --help, exit 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that cannot be read, written or trusted: exit 1. The message
// already names the file.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "NAME: what" with the system's text for errno.
std::string ErrnoText(const std::string& name, int err);

// Control and non-ASCII bytes as \xNN, so a hostile name cannot move the
// cursor or garble the terminal.
std::string Printable(std::string_view text);

// One line on standard error: "veld: " and the message, made printable.
void Report(const std::string& message);

// The name a user gave for a file, as messages show it.
inline std::string Shown(std::string_view path) { return path == "-" ? "(standard input)" : std::string(path); }

struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  int (*run)(const std::vector<std::string>& args);
};

int RunPack(const std::vector<std::string>& args);
int RunList(const std::vector<std::string>& args);
int RunTest(const std::vector<std::string>& args);
int RunExtract(const std::vector<std::string>& args);
int RunCompress(const std::vector<std::string>& args);
int RunDecompress(const std::vector<std::string>& args);

// The compression level of -1 ... -9 and --best; 0 when `arg` is none.
int LevelOption(std::string_view arg);

}  // namespace tools
