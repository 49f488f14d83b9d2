/*
 * Reads and writes whole files in binary mode, keeps a temporary folder for as long as its object
 * lives, and searches PATH for a program. A TempDir that cannot be created throws, while its
 * removal reports nothing.
 */
#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return f.good();
}

bool WriteFile(const fs::path& p, const std::vector<uint8_t>& data) {
  return WriteFile(p, std::string(data.begin(), data.end()));
}

#ifdef _WIN32
TempDir::TempDir(const std::string& prefix) {
  // No mkdtemp: a name from the process and a counter, created exclusively.
  for (unsigned i = 0;; ++i) {
    const fs::path p = fs::temp_directory_path() /
                       (prefix + "." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(i));
    std::error_code ec;
    // False without an error means that the folder already exists, so the next number is tried. A
    // real error ends the loop at once.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
    if (ec || i > 10000) throw std::runtime_error("cannot make a folder like " + p.string());
  }
}
#else
TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = tmpl;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failed removal without throwing filesystem_error, which must not
  // leave a destructor.
  fs::remove_all(path_, ec);
}

bool OnPath(const std::string& program) {
#ifdef _WIN32
  (void)program;
  return false;  // the outside programs the tests call are the host's
#else
  const char* path = std::getenv("PATH");
  if (!path) return false;
  const std::string dirs = path;
  size_t start = 0;
  // With "/bin:/usr/bin" start goes 0, 5, 14 and stops past the size of 13. The <= also lets an
  // empty last entry be tried.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
#endif
}

}  // namespace support
