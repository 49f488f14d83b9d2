#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "codec/bit_reader.h"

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

// The paced reader over the installer's block source: the same bits as
// BitReader, and each file read made at the same step, whatever mix of
// single bits, bytes and windowed takes the caller uses.
class NarrowBlocks {
 public:
  explicit NarrowBlocks(CountingFile& f) : blocks_(f) {}
  int ReadHeader(uint8_t (&header)[4]) { return blocks_.ReadHeader(header); }
  int FetchByte() { return blocks_.FetchByte(); }

 private:
  lzhuf::BlockByteSource<CountingFile> blocks_;
};

TEST(PacedBitReader, SameBitsAndReadsAsBitReaderOverBlocks) {
  using Paced = lzhuf::BitReaderFor<lzhuf::BlockByteSource<CountingFile>>;
  static_assert(std::is_same_v<Paced, lzhuf::PacedBitReader<lzhuf::BlockByteSource<CountingFile>>>);
  for (size_t code_bytes : {size_t{0}, size_t{5}, size_t{4096}, size_t{4097}, size_t{4103}, size_t{9000}}) {
    CountingFile nf, pf;
    nf.bytes.resize(4 + code_bytes);
    for (size_t i = 0; i < nf.bytes.size(); ++i) nf.bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    pf.bytes = nf.bytes;
    NarrowBlocks nsrc(nf);
    lzhuf::BlockByteSource<CountingFile> psrc(pf);
    uint8_t h[4];
    nsrc.ReadHeader(h);
    psrc.ReadHeader(h);
    BitReader<NarrowBlocks> narrow(nsrc);
    Paced paced(psrc);
    // Steps of 1 to 20 bits, past the end by a few bytes.
    for (size_t step = 0; narrow.BitsUsed() < 8 * code_bytes + 40; ++step) {
      // A windowed take stands for single bits or for a byte and then
      // single bits, as the decoder's fallbacks read them.
      const int n = 1 + static_cast<int>(step * 7 % 20);
      const bool byte_first = step % 2 == 1 && n >= 8;
      int want = byte_first ? narrow.ReadByte() : 0;
      for (int i = byte_first ? 8 : 0; i < n; ++i) want = want * 2 + narrow.ReadBit();
      int got = 0;
      if (step % 3 != 2 && paced.Ensure(n)) {
        got = static_cast<int>(paced.Window() >> (64 - n));
        paced.Consume(n);
      } else {
        got = byte_first ? paced.ReadByte() : 0;
        for (int i = byte_first ? 8 : 0; i < n; ++i) got = got * 2 + paced.ReadBit();
      }
      ASSERT_EQ(got, want) << code_bytes << " step " << step;
      ASSERT_EQ(pf.reads, nf.reads) << code_bytes << " step " << step;
      ASSERT_EQ(paced.BitsUsed(), narrow.BitsUsed());
      ASSERT_EQ(paced.BitsPastEnd(), narrow.BitsPastEnd());
    }
  }
}

// Bulk access in uneven pieces (1 to 23 bytes), counting the Peek calls.
class Pieces {
 public:
  explicit Pieces(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int ReadHeader(uint8_t (&)[4]) { return 0; }
  int FetchByte() { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
  size_t Peek(const uint8_t** data) {
    ++peeks;
    if (pos_ == end_) end_ = pos_ + std::min<size_t>(1 + (peeks * 5) % 23, bytes_.size() - pos_);
    *data = bytes_.data() + pos_;
    return end_ - pos_;
  }
  void Skip(size_t n) { pos_ += n; }
  int peeks = 0;

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

TEST(WideBitReader, TopUpGivesTheNarrowReadersBitsAndCounts) {
  for (size_t code_bytes : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{300}}) {
    std::vector<uint8_t> bytes(code_bytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    MemorySource nsrc(bytes.data(), bytes.size());
    BitReader<MemorySource> narrow(nsrc);
    Pieces psrc(bytes);
    lzhuf::WideBitReader<Pieces> wide(psrc);
    // Items of 1 to 37 bits, as a symbol and a position take them, past
    // the end by a few bytes; some taken bit by bit after an Ensure.
    for (size_t step = 0; narrow.BitsUsed() < 8 * code_bytes + 80; ++step) {
      const int n = 1 + static_cast<int>(step * 11 % 37);
      int64_t want = 0;
      for (int i = 0; i < n; ++i) want = want * 2 + narrow.ReadBit();
      int64_t got = 0;
      if (step % 4 != 3) {
        wide.TopUp();
        ASSERT_GE(wide.Count(), 56);
        const uint64_t before = wide.BitsBeforeSource();
        const int peeks = psrc.peeks;
        got = static_cast<int64_t>(wide.Window() >> (64 - n));
        wide.Consume(n);
        // Bits promised before the source is asked again were at hand.
        if (before >= static_cast<uint64_t>(n)) {
          wide.TopUp();
          ASSERT_EQ(psrc.peeks, peeks) << code_bytes << " step " << step;
        }
      } else {
        for (int i = 0; i < n; ++i) got = got * 2 + wide.ReadBit();
      }
      ASSERT_EQ(got, want) << code_bytes << " step " << step;
      ASSERT_EQ(wide.BitsUsed(), narrow.BitsUsed()) << code_bytes << " step " << step;
      ASSERT_EQ(wide.BitsPastEnd(), narrow.BitsPastEnd()) << code_bytes << " step " << step;
    }
  }
}

}  // namespace
