// Compressed input: the byte sources that feed the code bits, and the bit
// reader that hands them out most significant bit first.
//
// A byte source is any type with
//   int ReadHeader(uint8_t (&header)[4])  // the length header; bytes read
//   int FetchByte()                       // next code byte 0..255, -1 at end
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lzhuf {

// The BitReader keeps a 16-bit buffer whose next bit is bit 15 and refills
// it a byte at a time whenever 8 or fewer bits are left, so it never reads
// more than two bytes ahead of the last bit used. Past the end of the input
// every bit is 0.
template <class ByteSource>
class BitReader {
 public:
  explicit BitReader(ByteSource& source) : source_(source) {}

  int ReadBit() {
    Refill();
    const int bit = static_cast<int>(BitBuffer >> 15) & 1;
    BitBuffer = (BitBuffer << 1) & 0xFFFF;
    --BitCount;
    return bit;
  }

  int ReadByte() {
    Refill();
    const int value = static_cast<int>(BitBuffer >> 8) & 0xFF;
    BitBuffer = (BitBuffer << 8) & 0xFFFF;
    BitCount -= 8;
    return value;
  }

  // Bits handed out so far, and how many of them lay beyond the input.
  uint64_t BitsUsed() const { return fetched_ * 8 - static_cast<uint64_t>(BitCount); }
  uint64_t BitsPastEnd() const {
    const uint64_t real_bits = (fetched_ - missing_) * 8;
    const uint64_t used = BitsUsed();
    return used > real_bits ? used - real_bits : 0;
  }
  bool InputExhausted() const { return missing_ != 0; }

 private:
  void Refill() {
    while (BitCount <= 8) {
      int b = source_.FetchByte();
      if (b < 0) {
        b = 0;
        ++missing_;
      }
      BitBuffer |= static_cast<uint32_t>(b) << (8 - BitCount);
      BitCount += 8;
      ++fetched_;
    }
  }

  ByteSource& source_;
  uint32_t BitBuffer = 0;  // only the low 16 bits count
  int BitCount = 0;
  uint64_t fetched_ = 0;  // FetchByte calls, including those past the end
  uint64_t missing_ = 0;  // of which found no byte
};

// A stream held in memory.
class MemorySource {
 public:
  MemorySource(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  int ReadHeader(uint8_t (&header)[4]) {
    int n = 0;
    while (n < 4 && p_ != end_) header[n++] = *p_++;
    return n;
  }
  int FetchByte() { return p_ != end_ ? *p_++ : -1; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The installer's input over a file of the file access layer: blocks of
// 4096 bytes while more than 4096 bytes remain, then one byte per read.
// File needs FileSize(), FilePosition() and ReadBytes(uint8_t*, int) -> int.
template <class File>
class BlockByteSource {
 public:
  explicit BlockByteSource(File& file) : file_(file) {}

  int ReadHeader(uint8_t (&header)[4]) { return file_.ReadBytes(header, 4); }

  int FetchByte() {
    if (BlockIndex == kBlockSize) {
      const int32_t remaining = file_.FileSize() - file_.FilePosition();
      if (remaining <= kBlockSize) {
        uint8_t b;
        return file_.ReadBytes(&b, 1) == 1 ? b : -1;
      }
      file_.ReadBytes(InputBlock, kBlockSize);
      BlockIndex = 0;
    }
    return InputBlock[BlockIndex++];
  }

 private:
  static constexpr int kBlockSize = 4096;
  File& file_;
  uint8_t InputBlock[kBlockSize] = {};
  int BlockIndex = kBlockSize;
};

}  // namespace lzhuf
