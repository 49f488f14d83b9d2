// The files veld reads: a named file or standard input, as a byte source
// the installer-file library reads from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer_file/source.h"
#include "tools/commands/cli.h"
#include "tools/host/atomic_output.h"

namespace tools {

class Progress;

// A read-only file, closed on destruction. A named file must be a regular
// one: a FIFO or a device is refused at once (it is opened without
// blocking, so a FIFO without a writer cannot hang the run).
class InputFile : public installer_file::Source {
 public:
  // "-" is standard input, whatever it is; with `spool`, one that is not
  // a regular file (a pipe) is first copied to an unnamed temporary file,
  // which then stands in for it, so that it can be read more than once
  // and at any offset; `progress`, if given, follows the copying. Throws
  // InputError.
  explicit InputFile(const std::string& path, bool spool = false, Progress* progress = nullptr);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  fs::Handle handle() const { return handle_; }
  const std::string& name() const override { return name_; }
  bool regular() const { return regular_; }
  bool random_access() const override { return regular_; }
  int64_t size() const override { return size_; }  // of a regular file
  unsigned mode() const { return mode_; }          // permission bits
  FileId id() const { return FileId{key_, name_}; }
  // At `offset` in a regular file; from where reading has got to in others.
  int Read(int64_t offset, uint8_t* out, size_t size, size_t* got) const override;
  std::string ErrorLine(int error) const override;

 private:
  void Check(const fs::Info& st);
  void Spool(Progress* progress);
  fs::Handle handle_ = fs::kNoHandle;
  bool owned_ = false;
  bool regular_ = false;
  int64_t size_ = 0;
  unsigned mode_ = 0;
  fs::FileKey key_;
  std::string name_;
};

// A terminal as the input for binary data is a mistake, not a source: a
// UsageError ("COMMAND: ...") when `path` is "-" and standard input is one.
void RefuseTerminalInput(const std::string& command, const std::string& path);

// A library status that failed, as the exception of veld's commands.
inline void Check(const installer_file::Status& s) {
  if (!s.ok()) throw InputError(s.line);
}

}  // namespace tools
