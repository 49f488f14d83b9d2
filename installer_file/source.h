// What the installer-file library reads from and how it answers: a byte
// source that the caller provides (a file, bytes in memory, a browser's
// buffer), and a status for every call that can fail. The library itself
// opens no file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace installer_file {

// Why a call failed. Damage found in an installer is no failure: the
// report of the call tells it.
enum class Code {
  kOk,
  kUnreadable,    // the source gave an error, or ended before what it had said it holds
  kNotInstaller,  // the bytes are no installer at all
  kBadKey,        // a key is not one, or cannot be used
  kBadInput,      // what was given cannot go into an installer
};

struct Status {
  Code code = Code::kOk;
  std::string line;  // one line that names the source and the problem; empty when ok
  bool ok() const { return code == Code::kOk; }
};

// The bytes of an installer. One with random access (a regular file,
// memory) is read at any offset and knows its size; one without (a pipe)
// is read once, in order, and the offsets given are those it has reached.
class Source {
 public:
  virtual ~Source() = default;
  // How problem lines name it.
  virtual const std::string& name() const = 0;
  virtual bool random_access() const = 0;
  // Of a source with random access.
  virtual int64_t size() const = 0;
  // Up to `size` bytes at `offset` into `out`; `*got` is 0 only at the
  // end. Returns 0, or an error of the source's own that ErrorLine puts
  // into words.
  virtual int Read(int64_t offset, uint8_t* out, size_t size, size_t* got) const = 0;
  // "NAME: what went wrong" for an error Read returned.
  virtual std::string ErrorLine(int error) const = 0;
};

// Bytes in memory, with random access; they must outlive the source.
class MemorySource : public Source {
 public:
  MemorySource(const uint8_t* data, size_t size, std::string name = "(memory)")
      : data_(data), size_(size), name_(std::move(name)) {}
  explicit MemorySource(const std::vector<uint8_t>& bytes, std::string name = "(memory)")
      : MemorySource(bytes.data(), bytes.size(), std::move(name)) {}
  const std::string& name() const override { return name_; }
  bool random_access() const override { return true; }
  int64_t size() const override { return static_cast<int64_t>(size_); }
  int Read(int64_t offset, uint8_t* out, size_t size, size_t* got) const override;
  std::string ErrorLine(int error) const override;

 private:
  const uint8_t* data_;
  size_t size_;
  std::string name_;
};

// Reads exactly `size` bytes at `offset`. `*whole` tells whether the
// source held them all (false: it ended before); the status fails only
// for the source's own errors.
Status ReadExactly(const Source& source, int64_t offset, uint8_t* out, size_t size, bool* whole);
// The same where a source that ends early has changed since its size was
// taken: that is a failure too ("NAME: changed while being read").
Status ReadAll(const Source& source, int64_t offset, uint8_t* out, size_t size);

}  // namespace installer_file
