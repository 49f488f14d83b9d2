/*
 * Builds an installer front to back in one pass: the padded stub, the coded Bundle, then the check
 * trailer. Member headers and bytes pass through Feed into the encoder, whose output gathers in
 * coded_ until Flush hashes it and Put hands it to the sink. The CRCs and digests are taken along
 * the way, since nothing written is read back. encoder_ shows that Begin has run, member_left_
 * whether a member is open, and failed_ stops the calls that follow a failure.
 */
#include "installer_file/writer.h"

#include <utility>

#include "bundle/bundle_format.h"
#include "bundle/bundle_header.h"
#include "installer_file/pe_image.h"
#include "installer_file/signing.h"
#include "codec/stream_encoder.h"

namespace installer_file {
namespace {

// The coded bytes go out in pieces of this size.
constexpr size_t kFlushAt = size_t{1} << 20;

}  // namespace

std::string StubSizeProblem(const std::string& name, int64_t size) {
  if (size <= bundle::PayloadOffset) return "";
  return name + ": the stub is " + std::to_string(size) + " bytes, larger than the " +
         std::to_string(bundle::PayloadOffset) + " bytes before the Payload";
}

std::string StubProblem(const Stub& stub) {
  if (std::string why = StubSizeProblem(stub.name, static_cast<int64_t>(stub.bytes.size())); !why.empty()) return why;
  // Read the stub as it will stand in the installer, padded to the Payload's offset, since that is
  // the image Begin writes.
  std::vector<uint8_t> padded = stub.bytes;
  padded.resize(static_cast<size_t>(bundle::PayloadOffset), 0);
  if (pe::Read(padded.data(), padded.size()).has_table()) {
    return stub.name + ": the stub carries an Authenticode signature, which would not be at the end of the "
                       "installer; sign the installer once it is packed";
  }
  return "";
}

Writer::Writer(Sink& sink, Stub stub, int64_t bundle_length, const WriterOptions& options)
    : sink_(sink), stub_(std::move(stub)), bundle_length_(bundle_length), options_(options) {}

Writer::~Writer() = default;

// Keeps the first failure, which later calls return before doing anything else.
Status Writer::Fail(Status s) {
  if (failed_.ok()) failed_ = s;
  return s;
}

// Counts only bytes the sink accepted; Finish derives the stream's length from written_.
Status Writer::Put(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  if (Status s = sink_.Write(data, size); !s.ok()) return Fail(std::move(s));
  written_ += static_cast<int64_t>(size);
  return {};
}

// Sends all of coded_ once it holds at least 1 MiB, or whatever is there when `always` is set. The
// stream digest is updated here, so coded bytes must leave by this way and the trailer must not.
Status Writer::Flush(bool always) {
  if (!always && coded_.size() < kFlushAt) return {};
  if (options_.check) stream_digest_.Update(coded_.data(), coded_.size());
  Status s = Put(coded_.data(), coded_.size());
  coded_.clear();
  return s;
}

// Every Bundle byte reaches the encoder through here, so the check values
// cover exactly what the installer decodes.
void Writer::Feed(const uint8_t* data, size_t size) {
  if (options_.check) {
    entry_crc_.Update(data, size);
    bundle_digest_.Update(data, size);
  }
  encoder_->Feed(data, size, coded_);
}

Status Writer::Begin() {
  if (!failed_.ok()) return failed_;
  if (const std::string why = StubProblem(stub_); !why.empty()) return Fail(Status{Code::kBadInput, why});
  // Pad before reading the PE fields and hashing: the program digest covers the zero padding too.
  stub_.bytes.resize(static_cast<size_t>(bundle::PayloadOffset), 0);
  const pe::Fields pe = pe::Read(stub_.bytes.data(), stub_.bytes.size());
  pe_image_ = pe.image;
  pe_checksum_ = pe.checksum;
  if (options_.check) {
    Sha256 program;
    program.Update(stub_.bytes.data(), stub_.bytes.size());
    sums_.program = program.Final();
  }
  encoder_ = std::make_unique<lzhuf::StreamEncoder>(bundle_length_, options_.encoder);
  Status s = Put(stub_.bytes.data(), stub_.bytes.size());
  // The stub is no longer needed once written, so its memory is released.
  stub_.bytes = {};
  return s;
}

Status Writer::BeginMember(const std::string& name, int64_t size) {
  if (!failed_.ok()) return failed_;
  const std::optional<std::string> header = bundle::FormatBundleHeader(name, size);
  // member_left_ is 0 or more while a member is open, even an empty one, so only -1 lets the next
  // begin.
  if (!header || member_left_ >= 0 || !encoder_) {
    return Fail(Status{Code::kBadInput, sink_.name() + ": member " + name + " cannot be written (" +
                                          (!header ? "no member header holds its name and size" : "out of turn") + ")"});
  }
  // Each record starts afresh and takes in the header as well as the member's bytes.
  entry_crc_ = Crc32();
  Feed(reinterpret_cast<const uint8_t*>(header->data()), header->size());
  member_ = name;
  member_left_ = size;
  return {};
}

Status Writer::MemberData(const uint8_t* data, size_t size) {
  if (!failed_.ok()) return failed_;
  // With no member open member_left_ is -1, so even a call with no bytes fails here.
  if (member_left_ < 0 || static_cast<int64_t>(size) > member_left_) {
    return Fail(Status{Code::kBadInput, sink_.name() + ": member " + member_ + " is given more bytes than its header states"});
  }
  Feed(data, size);
  member_left_ -= static_cast<int64_t>(size);
  return Flush(false);
}

Status Writer::EndMember() {
  if (!failed_.ok()) return failed_;
  // Also catches a call with no member open, as -1 is not 0.
  if (member_left_ != 0) {
    return Fail(Status{Code::kBadInput, sink_.name() + ": member " + member_ + " is given fewer bytes than its header states"});
  }
  member_left_ = -1;
  if (options_.check) sums_.entry_crcs.push_back(entry_crc_.value());
  return {};
}

Status Writer::BundleData(const uint8_t* data, size_t size) {
  if (!failed_.ok()) return failed_;
  if (options_.check || member_left_ >= 0 || !encoder_) {
    return Fail(Status{Code::kBadInput, sink_.name() + ": Bundle bytes " +
                                            (options_.check ? "cannot be held to a check trailer" : "out of turn")});
  }
  // Goes past Feed, as no check values are kept without a trailer.
  encoder_->Feed(data, size, coded_);
  return Flush(false);
}

Status Writer::Finish() {
  if (!failed_.ok()) return failed_;
  if (!encoder_ || member_left_ >= 0) return Fail(Status{Code::kBadInput, sink_.name() + ": finished out of turn"});
  if (const lzhuf::Status st = encoder_->Finish(coded_); st != lzhuf::Status::kOk) {
    return Fail(Status{Code::kBadInput, sink_.name() + ": " + lzhuf::StatusText(st)});
  }
  // The last coded bytes must be out before the stream digest is closed and written_ is read;
  // written_ must in turn be read before the trailer adds to it.
  if (Status s = Flush(true); !s.ok()) return s;
  if (!options_.check) return {};
  sums_.bundle = bundle_digest_.Final();
  sums_.stream = stream_digest_.Final();
  sums_.stream_bytes = written_ - bundle::PayloadOffset;
  sums_.bundle_length = bundle_length_;
  // A PE image's trailer records the CheckSum that an Authenticode
  // signature will replace.
  if (pe_image_) {
    sums_.version = trailer::kVersion2;
    sums_.pe_checksum = pe_checksum_;
  }
  const signing::SecretKey* key = options_.key;
  // The signature's bytes stay zero for now, but its presence and key ID must be in the trailer
  // that Encode lays out, because the key signs those encoded bytes. Seal then fills in the
  // signature and the CRC-32 that follows it.
  if (key) sums_.signature = trailer::Signature{key->id(), {}};
  std::vector<uint8_t> t = trailer::Encode(sums_);
  if (key) trailer::Seal(t, key->Sign(t));
  trailer_bytes_ = static_cast<int64_t>(t.size());
  return Put(t.data(), t.size());
}

// Must agree with what BeginMember and MemberData feed: members of 5 and 0 bytes make 35 + 30 =
// 65.
int64_t BundleLength(const std::vector<MemoryMember>& members) {
  int64_t total = 0;
  for (const MemoryMember& m : members) total += bundle::BundleHeaderSize + static_cast<int64_t>(m.bytes.size());
  return total;
}

// The Bundle's length is worked out first because the encoder is created with it. After a failure
// the remaining steps are skipped and that status is returned.
Status WriteInstaller(Sink& sink, Stub stub, const std::vector<MemoryMember>& members, const WriterOptions& options) {
  Writer w(sink, std::move(stub), BundleLength(members), options);
  Status s = w.Begin();
  for (const MemoryMember& m : members) {
    if (s.ok()) s = w.BeginMember(m.name, static_cast<int64_t>(m.bytes.size()));
    if (s.ok()) s = w.MemberData(m.bytes.data(), m.bytes.size());
    if (s.ok()) s = w.EndMember();
  }
  return s.ok() ? w.Finish() : s;
}

}  // namespace installer_file
