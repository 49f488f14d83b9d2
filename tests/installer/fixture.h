// Test fixtures for the installer: Bundles and installer files made with
// our own encoder, scratch folders, and runs of the built programs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

struct Member {
  std::string name;
  Bytes data;
  // A header to use instead of the one made from name and size.
  std::optional<std::string> raw_header;
};

Bytes MakeBundle(const std::vector<Member>& members);
// The first 53950 bytes stand for the installer's own load image.
Bytes MakeInstallerFile(const Bytes& bundle);
Bytes Prefix();
Bytes Compress(const Bytes& data);

// Deterministic filler: text-like runs or random bytes.
Bytes TextLike(size_t size, uint32_t seed);
Bytes Random(size_t size, uint32_t seed);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);
bool Exists(const std::string& path);
// The entries of a folder, sorted, without "." and "..".
std::vector<std::string> List(const std::string& dir);

struct RunResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs argv in cwd with standard input from /dev/null.
RunResult Run(const std::string& cwd, const std::vector<std::string>& argv);
// Runs a shell script with `bash -c`.
RunResult Shell(const std::string& cwd, const std::string& script);

// Private mounts work here (root with unshare); nullopt, or why not.
std::optional<std::string> WhyNoPrivateMounts();
bool HaveProgram(const std::string& name);

std::string Quote(const std::string& s);

// The failure report as the installer writes it: a line end, the message
// and the address, a line end.
std::string Report(const std::string& message, const std::string& address);
bool EndsWith(const std::string& s, const std::string& tail);

}  // namespace fixture
