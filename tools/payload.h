// Reading an installer's Payload: the file byte source the decoder pulls
// from, and one decoding pass that feeds the Bundle walker and judges the
// stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle_header.h"
#include "bundle/bundle_walk.h"
#include "codec/lzhuf.h"
#include "tools/host/atomic_output.h"
#include "tools/digest.h"
#include "tools/digest_lane.h"
#include "tools/trailer.h"

namespace tools {

class Progress;

// A read-only file, closed on destruction. A named file must be a regular
// one: a FIFO or a device is refused at once (it is opened without
// blocking, so a FIFO without a writer cannot hang the run).
class InputFile {
 public:
  // "-" is standard input, whatever it is; with `spool`, one that is not
  // a regular file (a pipe) is first copied to an unnamed temporary file,
  // which then stands in for it, so that it can be read more than once
  // and at any offset; `progress`, if given, follows the copying. Throws
  // InputError.
  explicit InputFile(const std::string& path, bool spool = false, Progress* progress = nullptr);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  fs::Handle handle() const { return handle_; }
  const std::string& name() const { return name_; }
  bool regular() const { return regular_; }
  int64_t size() const { return size_; }   // of a regular file
  unsigned mode() const { return mode_; }  // permission bits
  FileId id() const { return FileId{key_, name_}; }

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

// The decoder's byte source over a file from a start offset, read in large
// pieces. Read errors end the run with an InputError.
class FileByteSource {
 public:
  // Reads from `start` up to file offset `end` (-1: the file's end).
  FileByteSource(const InputFile& file, int64_t start, int64_t end = -1);
  int ReadHeader(uint8_t (&header)[4]);
  int FetchByte() {
    if (pos_ == end_ && !Fill()) return -1;
    return buf_[pos_++];
  }
  // Bulk access, so the decoder takes the bytes a word at a time: the rest
  // of the current piece (the next one once it is used up), 0 at the end.
  size_t Peek(const uint8_t** data) {
    if (pos_ == end_) Fill();
    *data = buf_.data() + pos_;
    return end_ - pos_;
  }
  void Skip(size_t n) { pos_ += n; }
  int64_t consumed() const { return consumed_ + static_cast<int64_t>(pos_); }
  // Every byte read from now on below file offset `end` also goes to
  // `digest` (regular files), through `lane` when one is given.
  void DigestUpTo(Sha256* digest, int64_t end, DigestLane* lane = nullptr) {
    digest_ = digest;
    digest_end_ = end;
    lane_ = lane;
  }
  // The input's size, for judging a finished decode: exact for a regular
  // file; from a pipe, the bytes read so far and at most one more, which
  // tells whether anything follows.
  int64_t KnownSize();

 private:
  bool Fill();
  const InputFile& file_;
  int64_t start_;
  int64_t end_offset_;  // regular files: where reading stops
  int64_t next_;  // file offset of the next piece (regular files)
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  int64_t consumed_ = 0;  // bytes in pieces before the current one
  bool eof_ = false;
  Sha256* digest_ = nullptr;
  int64_t digest_end_ = 0;
  DigestLane* lane_ = nullptr;
};

// What one pass over a Payload found. The stream adapts as it goes, so
// after the first fault everything it decodes is noise: the pass stops
// there, and tells that fault, what is intact before it and whether the
// rest is lost.
struct PayloadReport {
  lzhuf::DecodeResult decode;
  int64_t payload_size = 0;
  int64_t entries = 0;       // headers met, the faulty one included
  int64_t member_bytes = 0;  // their sizes above 0
  // The first fault, one line without the file name; empty when sound.
  std::string fault;
  // Members wholly decoded before the fault (each matching its check
  // trailer record, when one holds them), their bytes, first and last name.
  int64_t intact = 0;
  int64_t intact_bytes = 0;
  std::string first_intact, last_intact;
  // The fault lies in the stream or the Bundle, so nothing after it can be
  // read (not so for a fault in the check trailer or the program part).
  bool rest_lost = false;
  // A check trailer in its place after the stream and verified (whether
  // or not everything matched it), and its size.
  bool checked = false;
  int64_t trailer_bytes = 0;
  // The member count of an intact trailer that is this stream's, even
  // when the stream is damaged; -1 without one.
  int64_t trailer_members = -1;
  // Of a checked trailer: its version, where it starts, and its signature.
  uint16_t trailer_version = 0;
  int64_t trailer_start = 0;
  std::optional<trailer::Signature> signature;
  // An Authenticode certificate table at the end of the file: the bytes
  // from its padding on.
  bool authenticode = false;
  int64_t authenticode_bytes = 0;
  bool sound() const { return fault.empty(); }
  // "before it, 5 members are intact (NEWS to EXAMPLE_.CON, 41234 bytes)"
  std::string IntactLine() const;
  // "the rest cannot be read: ..." (with rest_lost)
  std::string RestLine() const;
};

// Told of each member held against an intact check trailer, just before
// the visitor hears of its end: whether its CRC-32 matches its record.
using MemberVerdict = std::function<void(const bundle::BundleEntry&, bool matches)>;

// Decodes the Payload of `file` once (from its start; it may be scanned
// again), streaming its Bundle into a walker that calls `visitor` (which
// never hears of an entry whose header is malformed); `progress` gets the
// decoded count. A check trailer after the stream is verified on the way:
// each entry's CRC-32 as it ends, the digests at the end. Stops decoding
// at the first fault. Throws InputError when the file cannot be read, and
// "FILE: not an installer (why)" for one that is none: too short for the
// program part, or without a stream and a first member header where they
// must start (unless a check trailer vouches that it is one, damaged).
PayloadReport ScanPayload(const InputFile& file, bundle::BundleVisitor* visitor,
                          const std::function<void(int64_t decoded, int64_t stated)>& progress = {},
                          const MemberVerdict& verdict = {});

// The check trailer of `file`, read before any decoding (intact or not;
// only decoding tells whether it is this stream's).
trailer::Found FindTrailer(const InputFile& file);

// The program part of a regular file: its first 53950 bytes (fewer in a
// shorter file). Throws InputError.
std::vector<uint8_t> ReadProgram(const InputFile& file);

// "member NAME at Bundle offset N", as problem lines say where.
std::string Where(int64_t offset, const std::string& member);

}  // namespace tools
