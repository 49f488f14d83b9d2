/*
 * Writes the check trailer that follows an installer's stream, and finds and reads it again.
 * Encode lays out head, records, digests and foot; for a signed one, the bytes that SignedSpans
 * names are signed and Seal then puts the signature in. Locate works backwards from the foot and
 * accepts a trailer only when foot, head, size and CRC agree. RecordReader then hands out the
 * member CRCs from what Locate found, a buffer at a time.
 */
#include "installer_file/trailer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bundle/bundle_header.h"
#include "installer_file/failure.h"
#include "installer_file/trailer_reading.h"

namespace installer_file::trailer {
namespace {

// Writes little-endian fields into a buffer of the trailer's final size.
class Out {
 public:
  // The size must cover all that is written: fields are stored in place and the vector does not
  // grow.
  explicit Out(size_t size) : v_(size) {}
  void Bytes(const void* p, size_t n) {
    std::memcpy(v_.data() + at_, p, n);
    at_ += n;
  }
  void U16(uint32_t x) { Le(x, 2); }
  void U32(uint32_t x) { Le(x, 4); }
  size_t at() const { return at_; }
  const std::vector<uint8_t>& bytes() const { return v_; }
  std::vector<uint8_t> Take() { return std::move(v_); }

 private:
  void Le(uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v_[at_++] = static_cast<uint8_t>(x >> (8 * i));
  }
  std::vector<uint8_t> v_;
  size_t at_ = 0;
};

// Each byte is widened to unsigned before its shift; as an int, a byte of 128 or more shifted by
// 24 would not fit.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::vector<uint8_t> Encode(const Contents& c) {
  const int64_t n = static_cast<int64_t>(c.entry_crcs.size());
  const bool signed_ = c.signature.has_value();
  // A signature forces version 2 whatever c.version says, since version 1 has no room for one.
  const uint16_t version = signed_ ? kVersion2 : c.version;
  const int64_t size = SizeFor(n, version, signed_);
  Out o(static_cast<size_t>(size));
  o.Bytes(kMagic, sizeof kMagic);
  o.U32(static_cast<uint32_t>(n));
  o.U16(version);
  o.U16(signed_ ? 1 : 0);
  for (const uint32_t crc : c.entry_crcs) o.U32(crc);
  o.Bytes(c.program.data(), c.program.size());
  o.Bytes(c.stream.data(), c.stream.size());
  o.Bytes(c.bundle.data(), c.bundle.size());
  if (version >= kVersion2) {
    o.U32(c.pe_checksum);
    if (signed_) {
      o.Bytes(kEd25519, sizeof kEd25519);
    } else {
      o.U16(0);
    }
    o.U16(0);
    // The signature comes last before the foot, where SignedSpans and Seal find it by counting
    // back from the end.
    if (signed_) {
      o.Bytes(c.signature->key_id.data(), c.signature->key_id.size());
      o.Bytes(c.signature->bytes.data(), c.signature->bytes.size());
    }
  }
  o.U32(static_cast<uint32_t>(c.stream_bytes));
  o.U32(static_cast<uint32_t>(c.bundle_length));
  o.U32(static_cast<uint32_t>(size));
  o.U16(version);
  o.U16(0);
  // Covers all that is written so far, so it has to come after every other field; only the closing
  // magic follows.
  o.U32(Crc32::Of(o.bytes().data(), o.at()));
  o.Bytes(kMagic, sizeof kMagic);
  return o.Take();
}

// Valid for a signed trailer's length only. Left out are the signature and the last 12 bytes, the
// CRC and the magic, because the CRC depends on the signature. With a 64-byte signature and a
// 28-byte foot, a length of 1000 gives 0 to 908 and 972 to 988.
std::array<Span, 2> SignedSpans(int64_t length) {
  const int64_t signature = length - kFootSize - static_cast<int64_t>(sizeof(SignatureBytes));
  return {Span{0, signature}, Span{length - kFootSize, length - 12}};
}

// Expects a trailer encoded with a signature already in place, so that the room for it exists. The
// CRC covers the signature and must be computed after the copy.
void Seal(std::vector<uint8_t>& trailer, const SignatureBytes& signature) {
  const size_t length = trailer.size();
  std::memcpy(trailer.data() + length - kFootSize - signature.size(), signature.data(), signature.size());
  const uint32_t crc = Crc32::Of(trailer.data(), length - 12);
  for (int i = 0; i < 4; ++i) trailer[length - 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

// Each early return leaves `intact` false, while `foot` tells a damaged trailer from none at all.
// Fields read from the foot may be set even so, and are to be relied on only when `intact` is
// true.
Found Locate(const Source& file, int64_t end) {
  Found f;
  const int64_t payload = end - bundle::PayloadOffset;
  if (payload < kFootSize) return f;
  uint8_t foot[kFootSize];
  if (!ReadAt(file, end - kFootSize, foot, sizeof foot)) return f;
  if (std::memcmp(foot + 20, kMagic, sizeof kMagic) != 0) return f;
  f.foot = true;
  f.stream_bytes = Get32(foot);
  f.bundle_length = Get32(foot + 4);
  f.length = Get32(foot + 8);
  f.version = Get16(foot + 12);
  // A stream takes at least its length field and one code byte.
  if ((f.version != kVersion && f.version != kVersion2) || f.length < kFixedSize || f.length > payload - 5) return f;
  const int64_t start = end - f.length;
  uint8_t head[kHeadSize];
  if (!ReadAt(file, start, head, sizeof head)) return f;
  // Held in 64 bits, so that four bytes for each of up to 4,294,967,295 members do not overflow
  // below.
  const int64_t members = Get32(head + 8);
  const uint16_t flags = Get16(head + 14);
  // Head and foot must tell the same story: the size worked out from the head's member count has
  // to equal the length in the foot, which keeps the later reads within the trailer.
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0 || Get16(head + 12) != f.version || flags > 1 ||
      (f.version == kVersion && flags != 0) || SizeFor(members, f.version, flags == 1) != f.length) {
    return f;
  }
  // Its own CRC covers every byte before that field, the records included.
  Crc32 crc;
  std::vector<uint8_t> buf(size_t{1} << 16);
  const int64_t covered = f.length - 12;
  for (int64_t at = 0; at < covered;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(covered - at, static_cast<int64_t>(buf.size())));
    if (!ReadAt(file, start + at, buf.data(), n)) return f;
    crc.Update(buf.data(), n);
    at += static_cast<int64_t>(n);
  }
  if (crc.value() != Get32(foot + 16)) return f;
  // Large enough for a signed version 2 trailer; the size check above keeps `size` within it.
  uint8_t fields[kDigestsSize + kProgramSize + kSignatureSize];
  const size_t size = static_cast<size_t>(f.length - kHeadSize - 4 * members - kFootSize);
  if (!ReadAt(file, start + kHeadSize + 4 * members, fields, size)) return f;
  std::memcpy(f.program.data(), fields, 32);
  std::memcpy(f.stream.data(), fields + 32, 32);
  std::memcpy(f.bundle.data(), fields + 64, 32);
  if (f.version >= kVersion2) {
    const uint8_t* program = fields + kDigestsSize;
    const bool ed25519 = std::memcmp(program + 4, kEd25519, sizeof kEd25519) == 0;
    // The method agrees with the head's flag; an unknown one is damage.
    if (Get16(program + 6) != 0 || (flags == 1 ? !ed25519 : Get16(program + 4) != 0)) return f;
    f.pe_checksum = Get32(program);
    if (flags == 1) {
      Signature s;
      std::memcpy(s.key_id.data(), program + kProgramSize, s.key_id.size());
      std::memcpy(s.bytes.data(), program + kProgramSize + s.key_id.size(), s.bytes.size());
      f.signature = s;
    }
  }
  // Set last, once nothing can fail any more.
  f.start = start;
  f.members = members;
  f.intact = true;
  return f;
}

// Works from the front, for when the trailer's end is not known. With fewer bytes than a full head
// it can still recognise the magic, but gives no member count; the size is set only for a known
// version with flags that suit it.
Head ReadHead(const Source& file, int64_t offset, int64_t available) {
  Head h;
  uint8_t head[kHeadSize];
  const size_t n = static_cast<size_t>(std::min<int64_t>(available, kHeadSize));
  if (n < sizeof kMagic || !ReadAt(file, offset, head, n)) return h;
  h.magic = std::memcmp(head, kMagic, sizeof kMagic) == 0;
  if (h.magic && n == sizeof head) {
    h.members = Get32(head + 8);
    const uint16_t version = Get16(head + 12), flags = Get16(head + 14);
    if ((version == kVersion && flags == 0) || (version == kVersion2 && flags <= 1)) {
      h.size = SizeFor(h.members, version, flags == 1);
    }
  }
  return h;
}

// A trailer that is not intact counts as one without records, so Next gives nothing at once.
RecordReader::RecordReader(const Source& file, const Found& found)
    : file_(file), next_(found.start + kHeadSize), left_(found.intact ? found.members : 0) {}

std::optional<uint32_t> RecordReader::Next() {
  if (pos_ == end_) {
    if (left_ == 0) return std::nullopt;
    if (buf_.empty()) buf_.resize(size_t{1} << 16);
    // Both amounts are multiples of 4, so no record is split between two reads: 20,000 records
    // come as 65,536 and 14,464 bytes.
    const size_t n = static_cast<size_t>(std::min<int64_t>(left_ * 4, static_cast<int64_t>(buf_.size())));
    ReadAllAt(file_, next_, buf_.data(), n);
    next_ += static_cast<int64_t>(n);
    // Counts the records not yet in the buffer, not those not yet returned.
    left_ -= static_cast<int64_t>(n / 4);
    pos_ = 0;
    end_ = n;
  }
  const uint32_t v = Get32(buf_.data() + pos_);
  pos_ += 4;
  return v;
}

// Reads the ID as a little-endian number and drops leading zeros: 01 02 and six zero bytes give
// "201".
std::string KeyIdText(const KeyId& id) {
  uint64_t v = 0;
  for (size_t i = id.size(); i-- > 0;) v = v << 8 | id[i];
  char s[17];
  std::snprintf(s, sizeof s, "%llX", static_cast<unsigned long long>(v));
  return s;
}

// Keeps leading zeros, so the text has 8 digits: 255 gives "000000ff".
std::string Hex(uint32_t crc) {
  char s[9];
  std::snprintf(s, sizeof s, "%08x", crc);
  return s;
}

}  // namespace installer_file::trailer
