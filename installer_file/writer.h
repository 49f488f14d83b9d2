// Writing an installer: the installer program (the stub) padded with zero
// bytes to the Payload's offset, then the stream that codes the Bundle of
// the members, then the check trailer (signed when a key is given). The
// bytes go to a sink the caller provides, in order, once each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle_header.h"
#include "installer_file/digest.h"
#include "installer_file/source.h"
#include "installer_file/trailer.h"
#include "codec/lzhuf.h"

namespace lzhuf {
class StreamEncoder;
}

namespace installer_file {

namespace signing {
class SecretKey;
}

// Where an installer's bytes go.
class Sink {
 public:
  virtual ~Sink() = default;
  // How problem lines name it.
  virtual const std::string& name() const = 0;
  // Takes all `size` bytes. A sink may fail by a status or throw its own
  // exception; either ends the writing.
  virtual Status Write(const uint8_t* data, size_t size) = 0;
};

// Bytes gathered in memory.
class MemorySink : public Sink {
 public:
  explicit MemorySink(std::string name = "(memory)") : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  Status Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return {};
  }
  std::vector<uint8_t> bytes;

 private:
  std::string name_;
};

struct WriterOptions {
  lzhuf::EncoderOptions encoder;
  // A check trailer after the stream (veld pack --no-check leaves it out).
  bool check = true;
  // Signs the check trailer; must outlive the writer.
  const signing::SecretKey* key = nullptr;
};

// The installer program that goes in front of the Payload.
struct Stub {
  std::vector<uint8_t> bytes;
  std::string name;  // how problem lines name it
};

// Why `stub` cannot be an installer's program ("NAME: ..."), or "": it is
// larger than the room before the Payload, or it carries an Authenticode
// signature (which would not be at the end of the installer).
std::string StubProblem(const Stub& stub);
// The first of those, from the size alone, before a stub is read.
std::string StubSizeProblem(const std::string& name, int64_t size);

// One installer, written member by member: Begin, then for each member
// BeginMember, its bytes in any pieces and EndMember, then Finish. Every
// call after a failed one fails the same way.
class Writer {
 public:
  // `bundle_length`: the Bundle's length, 30 bytes and the size for each
  // member (BundleLength adds them up).
  Writer(Sink& sink, Stub stub, int64_t bundle_length, const WriterOptions& options = {});
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes the padded stub.
  Status Begin();
  // `name`: the member name as stored (upper case, code-page bytes).
  Status BeginMember(const std::string& name, int64_t size);
  Status MemberData(const uint8_t* data, size_t size);
  Status EndMember();
  // Instead of members: Bundle bytes made elsewhere, as they are (a test's
  // malformed Bundle, say). Only without a check trailer, whose records
  // the writer would not know.
  Status BundleData(const uint8_t* data, size_t size);
  // Codes the rest of the stream and writes the check trailer.
  Status Finish();

  int64_t written() const { return written_; }
  // The Payload's bytes once finished: stream and check trailer.
  int64_t payload_bytes() const { return written_ - bundle::PayloadOffset; }
  int64_t trailer_bytes() const { return trailer_bytes_; }

 private:
  Status Fail(Status s);
  Status Put(const uint8_t* data, size_t size);
  Status Flush(bool always);
  void Feed(const uint8_t* data, size_t size);

  Sink& sink_;
  Stub stub_;
  int64_t bundle_length_;
  WriterOptions options_;
  std::unique_ptr<lzhuf::StreamEncoder> encoder_;
  std::vector<uint8_t> coded_;
  Sha256 stream_digest_;
  Sha256 bundle_digest_;
  Crc32 entry_crc_;
  trailer::Contents sums_;
  uint32_t pe_checksum_ = 0;
  bool pe_image_ = false;
  int64_t member_left_ = -1;  // bytes the open member still takes; -1: none is open
  std::string member_;
  int64_t written_ = 0;
  int64_t trailer_bytes_ = 0;
  Status failed_;
};

// What BundleLength and WriteInstaller take: a member's stored name and
// its bytes.
struct MemoryMember {
  std::string name;
  std::vector<uint8_t> bytes;
};
int64_t BundleLength(const std::vector<MemoryMember>& members);

// A whole installer from members in memory, with the writer.
Status WriteInstaller(Sink& sink, Stub stub, const std::vector<MemoryMember>& members, const WriterOptions& options = {});

}  // namespace installer_file
