// The check trailer veld pack puts after the stream's last code byte. The
// installer decodes exactly the stated length and never reads it; veld
// finds it from the end of the file. Little-endian throughout:
//
//   head     8  magic "VELDCHK\x1A"
//            4  member count N
//            2  version (1), 2 zero
//   records  4N CRC-32 of each Bundle entry, its 30-byte header and its
//              member bytes, in Bundle order
//   digests 32  SHA-256 of the installer program: file bytes 0 to 53949
//           32  SHA-256 of the stream: its 4-byte length and code bytes
//           32  SHA-256 of the whole Bundle
//   foot     4  stream bytes: the Payload before the trailer
//            4  the Bundle's length
//            4  the trailer's length, 140 + 4N
//            2  version (1), 2 zero
//            4  CRC-32 of the trailer's bytes before this field
//            8  magic "VELDCHK\x1A"
//
// Version 2, written for a program that is a PE image or with a signature,
// has the same head and foot (their version 2, the head's next 2 bytes 1
// when signed), records and digests, and between the digests and the foot:
//   program  4  the program's PE CheckSum as packed (0 for no PE image)
//            2  the signature's method: 0 none, "Ed" Ed25519
//            2  zero
//   signed  8  key ID, as minisign numbers keys
//           64  Ed25519 signature (installer_file/signing.h says over what)
// so T is 148 + 4N, or 220 + 4N when signed.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer_file/digest.h"

namespace installer_file {

namespace trailer {

inline constexpr char kMagic[8] = {'V', 'E', 'L', 'D', 'C', 'H', 'K', '\x1A'};
inline constexpr uint16_t kVersion = 1;
inline constexpr uint16_t kVersion2 = 2;  // the newest this veld reads and writes
inline constexpr int64_t kHeadSize = 16;
inline constexpr int64_t kDigestsSize = 96;
inline constexpr int64_t kFootSize = 28;
inline constexpr int64_t kFixedSize = kHeadSize + kDigestsSize + kFootSize;
inline constexpr int64_t kProgramSize = 8;     // version 2
inline constexpr int64_t kSignatureSize = 72;  // version 2, signed
inline constexpr char kEd25519[2] = {'E', 'd'};

using KeyId = std::array<uint8_t, 8>;
using SignatureBytes = std::array<uint8_t, 64>;

inline int64_t SizeFor(int64_t members, uint16_t version = kVersion, bool signed_ = false) {
  return kFixedSize + 4 * members + (version >= kVersion2 ? kProgramSize : 0) + (signed_ ? kSignatureSize : 0);
}

struct Signature {
  KeyId key_id{};
  SignatureBytes bytes{};
};

struct Contents {
  std::vector<uint32_t> entry_crcs;
  Sha256::Digest program{};
  Sha256::Digest stream{};
  Sha256::Digest bundle{};
  int64_t stream_bytes = 0;
  int64_t bundle_length = 0;
  uint16_t version = kVersion;
  uint32_t pe_checksum = 0;             // version 2
  std::optional<Signature> signature;   // version 2; its bytes are filled in by Seal
};

// The trailer's bytes for `c`; a signed one gets its signature and its
// own CRC-32 from Seal.
std::vector<uint8_t> Encode(const Contents& c);

// What a signature covers, as [begin, end) offsets in a signed trailer of
// `length` bytes: every byte but the signature itself, the CRC-32 that
// follows it and the closing magic.
struct Span {
  int64_t begin;
  int64_t end;
};
std::array<Span, 2> SignedSpans(int64_t length);
// Puts the signature into a signed trailer and its CRC-32 after it.
void Seal(std::vector<uint8_t>& trailer, const SignatureBytes& signature);

// What the end of a Payload says about a trailer, read before decoding.
struct Found {
  bool foot = false;       // the Payload ends with the magic
  uint16_t version = 0;    // the foot's
  int64_t length = 0;      // the foot's stated trailer length
  int64_t stream_bytes = 0;
  int64_t bundle_length = 0;
  bool intact = false;     // version known, length fits, head and own CRC agree
  int64_t start = 0;       // file offset of the head, when intact
  int64_t members = 0;     // N, when intact
  Sha256::Digest program{};
  Sha256::Digest stream{};
  Sha256::Digest bundle{};
  uint32_t pe_checksum = 0;           // version 2
  std::optional<Signature> signature; // version 2, signed
};
std::string Hex(uint32_t crc);
// A key ID as minisign shows it in its key files' comment lines: the 8
// bytes read as a little-endian number, in upper-case hex without leading
// zeros.
std::string KeyIdText(const KeyId& id);

}  // namespace trailer
}  // namespace installer_file
