/*
 * Runs the decoder on streams built by hand or by the encoder and checks the bytes, the block
 * sizes and the progress counts it delivers. DecodeRecorded joins a memory source, a decoder and a
 * RecordingSink, which keeps each write apart so that block boundaries can be tested.
 * StreamBuilder places exact literals and matches where a test depends on one particular item. The
 * rules that recur are that bits past the end read as zero and that decoding stops between items,
 * so output may exceed the stated length.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codec/lzhuf.h"
#include "stream_builder.h"

namespace {

using lzhuf_test::DecodeRecorded;
using lzhuf_test::RecordingSink;
using lzhuf_test::StreamBuilder;

TEST(StreamDecoder, RejectsLengthsBelowOne) {
  // The length is a signed little-endian number, and missing header bytes count as zero. The five
  // streams give 0, 0, -1, -2147483648 and 0.
  const std::vector<std::vector<uint8_t>> streams = {
      {}, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0x12}, {0, 0, 0, 0x80}, {0}};
  for (const auto& s : streams) {
    RecordingSink sink;
    std::vector<int64_t> counts;
    const auto r = DecodeRecorded(s, sink, &counts);
    EXPECT_TRUE(r.bad_length);
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_TRUE(counts.empty());
  }
}

TEST(StreamDecoder, AllZeroBitsAndShortHeaders) {
  struct Case {
    std::vector<uint8_t> stream;
    size_t out_size;
  };
  // 01 00 00 00: the 8-bit all-zero code is symbol 116. 05 00: length 5,
  // then literal 116 and a 60-byte match at position 0, all of which is
  // produced although only 5 bytes were asked for.
  const Case cases[] = {{{1, 0, 0, 0}, 1}, {{5, 0}, 61}};
  for (const Case& c : cases) {
    RecordingSink sink;
    std::vector<int64_t> counts;
    const auto r = DecodeRecorded(c.stream, sink, &counts);
    ASSERT_FALSE(r.bad_length);
    EXPECT_EQ(sink.data, std::vector<uint8_t>(c.out_size, 116));
    // Braces make a list of one element here, a single write of 61 bytes, while the parentheses
    // above make 61 bytes of value 116.
    EXPECT_EQ(sink.writes, std::vector<int>{static_cast<int>(c.out_size)});
    EXPECT_EQ(counts, std::vector<int64_t>{1});  // after the first item only
    EXPECT_EQ(r.DecodedCount, static_cast<int64_t>(c.out_size));
  }
}

// The cases fit a window of 4096 entries with blanks in 0 to 4035, zeros from 4036 on, and the
// first write at 4036. Position p starts p + 1 entries back: 59 starts at 3976, 4095 at 4036
// itself and 4035 at 0. Position 4038 starts at 4093, so it reads three zeros and then the blanks
// in entries 0 and 1.
TEST(StreamDecoder, MatchesIntoTheInitialWindow) {
  struct Case {
    int length, position;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {60, 59, std::vector<uint8_t>(60, ' ')},   // the 60 blanks below the start
      {10, 4095, std::vector<uint8_t>(10, 0)},   // starts at the write position: zeros
      {60, 4035, std::vector<uint8_t>(60, ' ')}, // the oldest blanks
      {5, 4038, {0, 0, 0, 32, 32}},             // wraps from the zeros to entry 0
  };
  for (const Case& c : cases) {
    // The stated length equals the match length, so decoding ends after this one item.
    StreamBuilder b(c.length);
    b.Match(c.length, c.position);
    RecordingSink sink;
    DecodeRecorded(b.Bytes(), sink);
    EXPECT_EQ(sink.data, c.expected) << c.position;
  }
}

// Position 0 is the byte just written. The copy reads bytes it has itself produced, so one 'x'
// becomes 18.
TEST(StreamDecoder, MatchAtPositionZeroRepeatsTheLastByte) {
  StreamBuilder b(1 + 17);
  b.Literal('x');
  b.Match(17, 0);
  RecordingSink sink;
  DecodeRecorded(b.Bytes(), sink);
  EXPECT_EQ(sink.data, std::vector<uint8_t>(18, 'x'));
}

TEST(StreamDecoder, MatchIsNeverCutShortAtTheStatedLength) {
  // 10 bytes short of the stated length a 60-byte match still runs whole.
  StreamBuilder b(20);
  const char* text = "abcdefghij";
  for (int i = 0; i < 10; ++i) b.Literal(static_cast<uint8_t>(text[i]));
  // Position 9 is ten bytes back, at the 'a'. The match outruns its source and repeats the ten
  // letters six times, giving 10 + 60 = 70 bytes.
  b.Match(60, 9);
  RecordingSink sink;
  const auto r = DecodeRecorded(b.Bytes(), sink);
  ASSERT_EQ(sink.data.size(), 70u);
  EXPECT_EQ(r.DecodedCount, 70);
  EXPECT_EQ(r.StreamLength, 20);
  for (size_t i = 0; i < 70; ++i) EXPECT_EQ(sink.data[i], text[i % 10]) << i;
}

TEST(StreamDecoder, WritesFullBlocksThenTheRestAndCountsEveryKilobyte) {
  struct Case {
    int32_t length;
    size_t full_blocks;
    int last_block;
    size_t counts;
  };
  // 593794 is 144 * 4096 + 3970. 8192 leaves no rest, and then no empty block is written. Counts
  // come after the first item and whenever the output passes a further multiple of 1024: 4097
  // passes four of them, giving 5, while 8192 only reaches its eighth and so gives 8 and not 9.
  const Case cases[] = {{593794, 144, 3970, 580}, {8192, 2, 0, 8}, {4097, 1, 1, 5}};
  for (const Case& c : cases) {
    std::vector<uint8_t> in(static_cast<size_t>(c.length));
    uint32_t x = 7;
    for (auto& v : in) v = static_cast<uint8_t>((x = x * 69069 + 1) >> 29);  // compressible
    const auto stream = lzhuf::Compress(in.data(), in.size());
    RecordingSink sink;
    std::vector<int64_t> counts;
    const auto r = DecodeRecorded(stream, sink, &counts);
    ASSERT_EQ(sink.data, in);
    std::vector<int> expected(c.full_blocks, 4096);
    if (c.last_block) expected.push_back(c.last_block);
    EXPECT_EQ(sink.writes, expected) << c.length;
    EXPECT_EQ(counts.size(), c.counts) << c.length;
    for (size_t k = 1; k < counts.size(); ++k) {
      // A count is taken after a whole item, which adds at most 60 bytes, so it can overshoot the
      // multiple by no more than that.
      EXPECT_GT(counts[k], static_cast<int64_t>(k) * 1024);
      EXPECT_LE(counts[k], static_cast<int64_t>(k) * 1024 + 60);
    }
    EXPECT_EQ(r.bits_past_end, 0u);
  }
}

TEST(StreamDecoder, DamagedAndTruncatedStreamsStillStop) {
  std::vector<uint8_t> in(100000);
  // The 18-character phrase shifts by one byte value every 5000 bytes, so the symbol statistics
  // keep changing.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>("lorem ipsum dolor "[i % 18] + i / 5000);
  const auto stream = lzhuf::Compress(in.data(), in.size());
  // Five bytes are the length header and a single byte of code. Even losing only the last byte
  // removes bits that the decoder needs.
  for (size_t cut : {size_t{5}, stream.size() / 2, stream.size() - 1}) {
    std::vector<uint8_t> s(stream.begin(), stream.begin() + static_cast<long>(cut));
    RecordingSink sink;
    const auto r = DecodeRecorded(s, sink);
    EXPECT_GE(r.DecodedCount, 100000);
    EXPECT_GT(r.bits_past_end, 0u) << cut;
  }
  std::vector<uint8_t> flipped = stream;
  // A third of the way in is well past the header, so the stated length survives and only the code
  // is damaged.
  flipped[stream.size() / 3] ^= 0x10;
  RecordingSink sink;
  const auto r = DecodeRecorded(flipped, sink);
  EXPECT_GE(r.DecodedCount, 100000);
  EXPECT_NE(sink.data, in);
}

TEST(StreamDecoder, OptionsStopEarlyAtItemBoundaries) {
  // A huge stated length over a few code bytes.
  const std::vector<uint8_t> s = {0xFF, 0xFF, 0xFF, 0x7F, 0x12, 0x34};
  std::vector<uint8_t> out;
  // The stated length is 2147483647, and zero bits past the end still decode to symbols, so
  // without one of these options the decoder would go on to that size.
  lzhuf::DecodeOptions past_end;
  past_end.stop_past_end = true;
  auto r = lzhuf::DecodeToVector(s.data(), s.size(), out, past_end);
  EXPECT_TRUE(r.stopped_early);
  EXPECT_LT(r.DecodedCount, 100);
  EXPECT_GT(r.bits_past_end, 0u);

  out.clear();
  lzhuf::DecodeOptions limit;
  limit.output_limit = 5000;
  r = lzhuf::DecodeToVector(s.data(), s.size(), out, limit);
  EXPECT_TRUE(r.stopped_early);
  EXPECT_GE(r.DecodedCount, 5000);
  // The limit is tested between items. At 4999 bytes one more match of 60 may follow, giving 5059
  // at most.
  EXPECT_LT(r.DecodedCount, 5060);
  EXPECT_EQ(out.size(), static_cast<size_t>(r.DecodedCount));
}

}  // namespace
