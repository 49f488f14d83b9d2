// Files and folders for tests and the benchmark.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

std::string ReadFile(const std::filesystem::path& p);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& p);
// Replaces the file's content; false when it could not be written.
bool WriteFile(const std::filesystem::path& p, const std::string& data);
bool WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& data);

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "veld-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// An executable of that name on PATH.
bool OnPath(const std::string& program);

}  // namespace support
