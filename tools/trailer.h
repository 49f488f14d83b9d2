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
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/digest.h"

namespace tools {

class InputFile;

namespace trailer {

inline constexpr char kMagic[8] = {'V', 'E', 'L', 'D', 'C', 'H', 'K', '\x1A'};
inline constexpr uint16_t kVersion = 1;
inline constexpr int64_t kHeadSize = 16;
inline constexpr int64_t kDigestsSize = 96;
inline constexpr int64_t kFootSize = 28;
inline constexpr int64_t kFixedSize = kHeadSize + kDigestsSize + kFootSize;

inline int64_t SizeFor(int64_t members) { return kFixedSize + 4 * members; }

struct Contents {
  std::vector<uint32_t> entry_crcs;
  Sha256::Digest program{};
  Sha256::Digest stream{};
  Sha256::Digest bundle{};
  int64_t stream_bytes = 0;
  int64_t bundle_length = 0;
};

// The trailer's bytes for `c`.
std::vector<uint8_t> Encode(const Contents& c);

// What the end of a Payload says about a trailer, read before decoding.
struct Found {
  bool foot = false;       // the file ends with the magic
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
};
Found Locate(const InputFile& file);

// The unused bytes after a stream, when they do not end in a foot: how
// much of a trailer they hold if they begin like one (a trailer cut short).
struct Head {
  bool magic = false;
  int64_t members = -1;  // when the whole head is there
};
Head ReadHead(const InputFile& file, int64_t offset, int64_t available);

// The records of an intact trailer, read in order in large pieces.
class RecordReader {
 public:
  RecordReader(const InputFile& file, const Found& found);
  // The next record; nothing once all N were read.
  std::optional<uint32_t> Next();

 private:
  const InputFile& file_;
  int64_t next_;  // file offset of the next piece
  int64_t left_;  // records not yet read
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

std::string Hex(uint32_t crc);

}  // namespace trailer
}  // namespace tools
