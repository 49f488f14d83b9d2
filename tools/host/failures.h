// The two kinds of failure of every layer of veld, the host file layer
// up to the commands; main turns each into its exit status (cli.h).
#pragma once
#include <cstring>
#include <stdexcept>
#include <string>

namespace tools {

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
inline std::string ErrnoText(const std::string& name, int err) { return name + ": " + std::strerror(err); }

}  // namespace tools
