// Test fixtures for the installer: Bundles and installer files made with
// the installer-file writer, and runs of the built programs, on the
// helpers of tests/support (its TempDir, Result and OnPath).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/corpora.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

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


using support::TempDir;

void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);
bool Exists(const std::string& path);
// The entries of a folder, sorted, without "." and "..".
std::vector<std::string> List(const std::string& dir);

using RunResult = support::Result;

// Runs argv (found on PATH) in cwd with standard input from /dev/null.
RunResult Run(const std::string& cwd, const std::vector<std::string>& argv);
// Runs a shell script with `bash -c`.
RunResult Shell(const std::string& cwd, const std::string& script);

// Private mounts work here (root with unshare); nullopt, or why not.
std::optional<std::string> WhyNoPrivateMounts();

std::string Quote(const std::string& s);

// The failure report as the installer writes it: a line end, the message
// and the address, a line end.
std::string Report(const std::string& message, const std::string& address);
bool EndsWith(const std::string& s, const std::string& tail);

}  // namespace fixture
