#include <gtest/gtest.h>

#include <vector>

#include "lzhuf/bit_reader.h"

namespace {

using lzhuf::BitReader;
using lzhuf::MemorySource;

TEST(BitReader, ReadsEachByteMostSignificantBitFirstThenZeros) {
  const uint8_t code[] = {0xA5, 0x0F};
  MemorySource src(code, sizeof code);
  BitReader<MemorySource> bits(src);
  const int expected[] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
  for (int e : expected) EXPECT_EQ(bits.ReadBit(), e);
  EXPECT_EQ(bits.BitsUsed(), 20u);
  EXPECT_EQ(bits.BitsPastEnd(), 4u);
}

TEST(BitReader, MixesBitsAndBytesAcrossByteBoundaries) {
  const uint8_t code[] = {0xA5, 0x0F};
  {
    MemorySource src(code, sizeof code);
    BitReader<MemorySource> bits(src);
    EXPECT_EQ(bits.ReadBit(), 1);
    EXPECT_EQ(bits.ReadByte(), 74);  // 01001010
  }
  {
    MemorySource src(code, sizeof code);
    BitReader<MemorySource> bits(src);
    EXPECT_EQ(bits.ReadByte(), 165);
    EXPECT_EQ(bits.ReadBit(), 0);
    EXPECT_EQ(bits.BitsUsed(), 9u);
    EXPECT_EQ(bits.BitsPastEnd(), 0u);
  }
}

TEST(BitReader, LastByteKeepsItsValue) {
  struct Case {
    uint8_t byte;
    std::vector<int> bits;
  };
  const Case cases[] = {
      {0xFF, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
      {0x80, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    MemorySource src(&c.byte, 1);
    BitReader<MemorySource> bits(src);
    for (int e : c.bits) EXPECT_EQ(bits.ReadBit(), e) << int(c.byte);
  }
}

// A file of the layer's shape that records every read.
struct CountingFile {
  std::vector<uint8_t> bytes;
  int32_t pos = 0;
  std::vector<int> reads;  // the count asked for, per read
  int32_t FileSize() const { return static_cast<int32_t>(bytes.size()); }
  int32_t FilePosition() const { return pos; }
  int ReadBytes(uint8_t* dst, int n) {
    reads.push_back(n);
    int got = 0;
    while (got < n && pos < FileSize()) dst[got++] = bytes[pos++];
    return got;
  }
};

// Reads through the source the way the bit reader does and reports the
// reads made after the 4-byte header.
std::vector<int> ReadPattern(size_t code_bytes, size_t fetches) {
  CountingFile f;
  f.bytes.resize(4 + code_bytes);
  for (size_t i = 0; i < f.bytes.size(); ++i) f.bytes[i] = static_cast<uint8_t>(i * 7);
  lzhuf::BlockByteSource<CountingFile> src(f);
  uint8_t header[4];
  EXPECT_EQ(src.ReadHeader(header), 4);
  for (size_t i = 0; i < fetches; ++i) {
    const int b = src.FetchByte();
    if (i < code_bytes) EXPECT_EQ(b, f.bytes[4 + i]) << i;
    else EXPECT_EQ(b, -1);
  }
  return {f.reads.begin() + 1, f.reads.end()};
}

struct PatternCase {
  size_t code_bytes;
  int blocks;
  int singles;  // single-byte reads, including those that found nothing
};

TEST(BlockByteSource, BlocksWhileMoreThanABlockRemainsThenSingleBytes) {
  const PatternCase cases[] = {
      {4096, 0, 4096 + 2}, {4097, 1, 1 + 2}, {8192, 1, 4096 + 2}, {267554 - 4, 65, 1310 + 2}, {0, 0, 2},
  };
  for (const PatternCase& c : cases) {
    const std::vector<int> reads = ReadPattern(c.code_bytes, c.code_bytes + 2);
    int blocks = 0, singles = 0;
    for (int n : reads) (n == 4096 ? blocks : singles)++;
    EXPECT_EQ(blocks, c.blocks) << c.code_bytes;
    EXPECT_EQ(singles, c.singles) << c.code_bytes;
    // No single-byte read ever comes before a block read.
    bool single_seen = false;
    for (int n : reads) {
      if (n == 1) single_seen = true;
      else EXPECT_FALSE(single_seen) << c.code_bytes;
    }
  }
}

}  // namespace
