// An output file that appears under its name only when complete: bytes go
// to a hidden temporary file beside it, which Commit renames into place.
// Dropped without Commit, the temporary file is removed; a signal that
// ends the run removes it too.
//
// Nothing that is not the output's own is destroyed: a symbolic link under
// the output name is refused, an existing regular file is replaced only
// when forced (and even then not when it is one of the inputs), and an
// existing FIFO or device is written into as it is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/file_system.h"

namespace tools {

// A file a command reads, which its output must never be.
struct FileId {
  fs::FileKey key;
  std::string name;  // as messages show it
};

class AtomicOutput {
 public:
  // A path the user named. mode: the permission bits a new file gets
  // (before the umask); force: an existing regular file may be replaced.
  AtomicOutput(const std::string& path, unsigned mode, bool force, const std::vector<FileId>& inputs = {});
  // `name` inside the open folder `dir`, which the caller keeps open for
  // the object's life; always a fresh file renamed into place. `shown` is
  // how messages name it.
  AtomicOutput(fs::Handle dir, std::string name, std::string shown, unsigned mode, bool force);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  void Write(const void* data, size_t size);
  // Without force the rename never replaces a file that appeared while
  // this one was written: that is reported, and the temporary file goes.
  void Commit();
  const std::string& path() const { return shown_; }
  int64_t written() const { return written_; }

 private:
  void CreateTemporary();
  void Place();

  std::string shown_;
  std::string name_;  // within the folder
  fs::Handle dir_ = fs::kNoHandle;
  bool own_dir_ = false;
  std::string temp_;  // within the folder; empty once renamed or gone
  int slot_ = -1;     // in the table of temporaries a signal removes
  unsigned mode_;
  bool force_;
  bool direct_ = false;  // writing straight into an existing FIFO or device
  fs::Handle file_ = fs::kNoHandle;
  int64_t written_ = 0;
};

// An output the user named: "-" is standard output, any other name an
// AtomicOutput.
class NamedOutput {
 public:
  NamedOutput(const std::string& path, unsigned mode, bool force, const std::vector<FileId>& inputs = {});
  void Write(const void* data, size_t size);
  void Commit();
  const std::string& name() const { return name_; }
  bool standard() const { return file_ == nullptr; }
  int64_t written() const { return written_; }

 private:
  std::string name_;
  std::unique_ptr<AtomicOutput> file_;
  int64_t written_ = 0;
};

// Binary output is not sent to a terminal unless forced, as compressors
// do: a UsageError ("COMMAND: ...") when `path` is "-", standard output
// is a terminal and `force` is false.
void RefuseTerminalOutput(const std::string& command, const std::string& path, bool force);

// Writes all bytes to an open file; throws InputError naming `name`.
void WriteAll(fs::Handle h, const void* data, size_t size, const std::string& name);

}  // namespace tools
