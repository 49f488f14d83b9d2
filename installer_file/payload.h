// Reading an installer's Payload: the byte source the decoder pulls from,
// and one decoding pass that feeds the Bundle walker and judges the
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
#include "installer_file/digest.h"
#include "installer_file/digest_lane.h"
#include "installer_file/source.h"
#include "installer_file/trailer.h"
#include "codec/lzhuf.h"

namespace installer_file {

// The decoder's byte source over a Source from a start offset, read in
// large pieces. A read error ends the input, and status() then tells it.
class SourceReader {
 public:
  // Reads from `start` up to offset `end` (-1: the source's end).
  SourceReader(const Source& source, int64_t start, int64_t end = -1);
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
  // Every byte read from now on below offset `end` also goes to `digest`
  // (sources with random access), through `lane` when one is given.
  void DigestUpTo(Sha256* digest, int64_t end, DigestLane* lane = nullptr) {
    digest_ = digest;
    digest_end_ = end;
    lane_ = lane;
  }
  // The input's size, for judging a finished decode: exact with random
  // access; from a pipe, the bytes read so far and at most one more, which
  // tells whether anything follows.
  int64_t KnownSize();
  // Whether every read succeeded.
  const Status& status() const { return status_; }

 private:
  bool Fill();
  const Source& source_;
  Status status_;
  int64_t start_;
  int64_t end_offset_;  // regular files: where reading stops
  int64_t next_;  // offset of the next piece (random access)
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  int64_t consumed_ = 0;  // bytes in pieces before the current one
  bool eof_ = false;
  Sha256* digest_ = nullptr;
  int64_t digest_end_ = 0;
  DigestLane* lane_ = nullptr;
};

// What a pass whose digests are made beside it holds them to.
struct AwaitedDigests {
  Sha256::Digest bundle{}, stream{};  // as the check trailer says
  int64_t stream_end = 0;
  std::string program_fault;  // the program's, when it does not match
  std::string after;          // a fault told only of an installer found sound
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
  // With the digests made beside the pass (ScanPayload's `beside`), what
  // SettleDigests holds them to; until then the verdict is not whole.
  std::optional<AwaitedDigests> awaiting;
  bool sound() const { return fault.empty(); }
  // "before it, 5 members are intact (NEWS to EXAMPLE_.CON, 41234 bytes)"
  std::string IntactLine() const;
  // "the rest cannot be read: ..." (with rest_lost)
  std::string RestLine() const;
};

// Told of each member held against an intact check trailer, just before
// the visitor hears of its end: whether its CRC-32 matches its record.
using MemberVerdict = std::function<void(const bundle::BundleEntry&, bool matches)>;

using ScanProgress = std::function<void(int64_t decoded, int64_t stated)>;

// The check trailer's two large digests made by the caller beside the
// pass, where it has no thread of its own for them (a browser's second
// worker): the pass hands over what they cover and leaves them unsettled.
class DigestsBeside {
 public:
  virtual ~DigestsBeside() = default;
  // The stream's SHA-256 covers the file's bytes [from, to); told before
  // decoding starts.
  virtual void Stream(int64_t from, int64_t to) = 0;
  // The Bundle's SHA-256 covers these bytes, given in order as decoded.
  virtual void Bundle(const uint8_t* data, size_t size) = 0;
};

// Decodes the Payload of `source` (with random access) once (from its
// start; it may be scanned again), streaming its Bundle into a walker that
// calls `visitor` (which never hears of an entry whose header is
// malformed); `progress` gets the decoded count. A check trailer after the
// stream is verified on the way: each entry's CRC-32 as it ends, the
// digests at the end. Stops decoding at the first fault, which `report`
// tells. Fails (kUnreadable) when the source cannot be read, and
// (kNotInstaller, "NAME: not an installer (why)") for bytes that are none:
// too short for the program part, or without a stream and a first member
// header where they must start (unless a check trailer vouches that it is
// one, damaged).
// With `beside`, a pass that reaches the digests ends with
// `report.awaiting` set instead of comparing them; SettleDigests then
// gives the verdict the pass alone would have given.
Status ScanPayload(const Source& source, bundle::BundleVisitor* visitor, PayloadReport& report,
                   const ScanProgress& progress = {}, const MemberVerdict& verdict = {},
                   DigestsBeside* beside = nullptr);

// The verdict of a pass left awaiting its digests, given them: the SHA-256
// of the stream's bytes and of the Bundle's, as DigestsBeside was told.
void SettleDigests(PayloadReport& report, const Sha256::Digest& stream, const Sha256::Digest& bundle);

// The check trailer of `source`, read before any decoding (intact or not;
// only decoding tells whether it is this stream's).
Status FindTrailer(const Source& source, trailer::Found& found);

// The program part of a source: its first 53950 bytes (fewer in a shorter
// one).
Status ReadProgram(const Source& source, std::vector<uint8_t>& program);

// "Bundle offset N (member NAME)", as problem lines say where.
std::string Where(int64_t offset, const std::string& member);

}  // namespace installer_file
