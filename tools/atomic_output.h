// An output file that appears under its name only when complete: bytes go
// to a temporary file beside it, which Commit renames into place. Dropped
// without Commit, the temporary file is removed.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tools {

class AtomicOutput {
 public:
  // mode: the permission bits the file gets (before the umask).
  AtomicOutput(std::string path, mode_t mode);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  void Write(const void* data, size_t size);
  void Commit();
  const std::string& path() const { return path_; }
  int64_t written() const { return written_; }

 private:
  std::string path_;
  std::string temp_;
  mode_t mode_;
  int fd_ = -1;
  int64_t written_ = 0;
};

// Writes all bytes to a descriptor; throws InputError naming `name`.
void WriteAll(int fd, const void* data, size_t size, const std::string& name);

}  // namespace tools
