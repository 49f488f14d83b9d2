/*
 * Compresses sample inputs, decodes the streams and compares the result with what went in, across
 * levels, thread counts and prewindow settings. ExpectRoundTrip checks one input under one set of
 * options, and the loops around it supply the cases and a label for failures. Two tests compare
 * streams rather than data, because neither the thread count nor feeding in pieces may change a
 * byte. The Encoder tests cover refused inputs and the window before the first byte. Larger inputs
 * come from seeded generators, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/corpora.h"
#include "codec/lzhuf.h"
#include "stream_builder.h"

namespace {

using namespace support;
using namespace lzhuf_test;

struct Input {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<Input> Inputs() {
  std::vector<Input> in;
  in.push_back({"one byte", {42}});
  // The initial window holds blanks, but one byte is below the shortest match length of 3.
  in.push_back({"blank", {' '}});
  in.push_back({"random 100k", RandomBytes(100000, 1)});
  in.push_back({"text 300k", TextLike(300000, 2)});
  in.push_back({"runs 200k", Runs(200000)});
  in.push_back({"all byte values", AllByteValues(64)});
  // One below, at and one above 4096, the farthest match distance, and twice that. The size is
  // also the seed, so the contents differ from size to size.
  for (size_t n : {4095, 4096, 4097, 8191, 8192, 8193}) {
    in.push_back({"text " + std::to_string(n), TextLike(n, static_cast<uint32_t>(n))});
    in.push_back({"random " + std::to_string(n), RandomBytes(n, static_cast<uint32_t>(n))});
  }
  in.push_back({"zeros 70k", std::vector<uint8_t>(70000, 0)});
  in.push_back({"blanks 70k", std::vector<uint8_t>(70000, ' ')});
  return in;
}

// A failed ASSERT leaves only this helper, so the caller's loop goes on to its next case.
void ExpectRoundTrip(const std::vector<uint8_t>& data, const lzhuf::EncoderOptions& options,
                     const std::string& what) {
  lzhuf::EncoderStats stats;
  const auto stream = lzhuf::Compress(data.data(), data.size(), options, &stats);
  EXPECT_EQ(stats.output_bytes, stream.size()) << what;
  std::vector<uint8_t> out;
  const auto r = lzhuf::DecodeToVector(stream.data(), stream.size(), out);
  ASSERT_FALSE(r.bad_length) << what;
  EXPECT_EQ(r.StreamLength, static_cast<int32_t>(data.size())) << what;
  EXPECT_EQ(r.DecodedCount, static_cast<int64_t>(data.size())) << what;
  // The 4 bytes taken off below are the length header. Rounding up allows for a partly used last
  // byte: 17 bits need 3 bytes.
  EXPECT_EQ(r.bits_past_end, 0u) << what;
  // Every bit used is in the stream, and no whole byte is left over.
  EXPECT_EQ((r.bits_used + 7) / 8, stream.size() - 4) << what;
  // Comparing to a bool keeps the bytes themselves out of the failure message.
  ASSERT_TRUE(out == data) << what;
}

TEST(RoundTrip, EveryInputAtEveryLevel) {
  for (const Input& in : Inputs()) {
    // Every level: 7 and 8 have settings of their own.
    for (int level = 1; level <= 9; ++level) {
      for (bool prewindow : {true, false}) {
        lzhuf::EncoderOptions o;
        o.level = level;
        o.prewindow_matches = prewindow;
        ExpectRoundTrip(in.data, o, in.name + " level " + std::to_string(level) +
                                        (prewindow ? "" : " no prewindow"));
      }
    }
  }
}

// Over 4 MB: the tree is rebuilt hundreds of times.
TEST(RoundTrip, LargeMixedInput) {
  std::vector<uint8_t> data = TextLike(3000000, 9);
  const auto rnd = RandomBytes(1200000, 10);
  // Noise in the middle of the text makes the symbol statistics shift twice. The total is 3000000
  // + 1200000 + 300000 = 4500000 bytes, above the 4194304 asserted below.
  data.insert(data.begin() + 1000000, rnd.begin(), rnd.end());
  const auto runs = Runs(300000);
  data.insert(data.end(), runs.begin(), runs.end());
  ASSERT_GT(data.size(), 4u << 20);
  for (int level : {1, 6, 9}) {
    lzhuf::EncoderOptions o;
    o.level = level;
    o.threads = 0;
    ExpectRoundTrip(data, o, "large level " + std::to_string(level));
  }
}

// Threads share out the parsing, never the stream: where chunks start
// depends on the input alone. Sizes around the chunk length, and inputs of
// several chunks that mix text, noise and runs.
TEST(RoundTrip, EveryThreadCountGivesTheSameStream) {
  std::vector<Input> inputs;
  inputs.push_back({"one byte", {7}});
  inputs.push_back({"text 5000", TextLike(5000, 21)});
  for (size_t n : {131071, 131072, 131073}) inputs.push_back({"text " + std::to_string(n), TextLike(n, 22)});
  std::vector<uint8_t> mixed = TextLike(400000, 23);
  const auto noise = RandomBytes(150000, 24);
  // The noise starts 1072 bytes before 131072 and ends at 280000, past 262144, so the kind of data
  // changes close to a chunk length and not exactly on it.
  mixed.insert(mixed.begin() + 130000, noise.begin(), noise.end());
  const auto runs = Runs(100000);
  mixed.insert(mixed.end(), runs.begin(), runs.end());
  inputs.push_back({"mixed 650k", mixed});
  for (const Input& in : inputs) {
    for (int level : {6, 9}) {
      for (bool prewindow : {true, false}) {
        lzhuf::EncoderOptions o;
        o.level = level;
        o.prewindow_matches = prewindow;
        const std::string what = in.name + " level " + std::to_string(level) + (prewindow ? "" : " no prewindow");
        o.threads = 1;
        // The one-thread stream is the reference. Only it is decoded; the streams for 2 and 8
        // threads must equal it byte for byte, so its round trip holds for them too.
        const auto one = lzhuf::Compress(in.data.data(), in.data.size(), o);
        ExpectRoundTrip(in.data, o, what);
        for (int threads : {2, 8}) {
          o.threads = threads;
          EXPECT_EQ(lzhuf::Compress(in.data.data(), in.data.size(), o), one) << what << " threads " << threads;
        }
      }
    }
  }
}

// The encoder takes the total length first, then the pieces, then Finish, and the output of all
// calls gathers in one vector. Since 61 and 65537 don't divide 300000, the last piece is shorter:
// 2 bytes for 61 and 37852 for 65537.
TEST(RoundTrip, FeedingInPiecesGivesTheSameStream) {
  const auto data = TextLike(300000, 5);
  lzhuf::EncoderOptions best;
  best.level = 9;
  best.threads = 4;
  for (const lzhuf::EncoderOptions& o : {lzhuf::EncoderOptions{}, best}) {
    const auto whole = lzhuf::Compress(data.data(), data.size(), o);
    for (size_t piece : {size_t{1}, size_t{61}, size_t{4096}, size_t{65537}}) {
      lzhuf::StreamEncoder enc(static_cast<int64_t>(data.size()), o);
      std::vector<uint8_t> out;
      for (size_t i = 0; i < data.size(); i += piece)
        enc.Feed(data.data() + i, std::min(piece, data.size() - i), out);
      enc.Finish(out);
      EXPECT_EQ(out, whole) << "level " << o.level << " piece " << piece;
    }
  }
}

// Every length 3..60 and positions from the nearest to the farthest.
TEST(RoundTrip, UsesEveryMatchLengthAndTheWholeWindow) {
  std::vector<uint8_t> data;
  // With 5000 bytes in front, even the farthest distance of 4096 stays inside the data.
  const auto noise = RandomBytes(5000, 77);
  data.insert(data.end(), noise.begin(), noise.end());
  uint32_t x = 3;
  for (int rep = 0; rep < 40; ++rep) {
    for (int len = 3; len <= 60; ++len) {
      x = x * 1103515245 + 12345;
      // Gives 1 to 4096. A match's position is its distance less one, so this covers 0 to 4095.
      const size_t distance = 1 + (x >> 8) % 4096;
      const size_t from = data.size() - distance;
      // Copying byte by byte lets a copy overlap its own output: at distance 1 it repeats the last
      // byte. The source is an index because push_back may move the storage.
      for (int k = 0; k < len; ++k) data.push_back(data[from + k]);
      // Random bytes between the copies end each match at its length.
      for (int k = 0; k < 8; ++k) data.push_back(static_cast<uint8_t>((x = x * 69069 + 1) >> 24));
    }
  }
  lzhuf::EncoderOptions o;
  o.level = 9;
  lzhuf::EncoderStats stats;
  const auto stream = lzhuf::Compress(data.data(), data.size(), o, &stats);
  // The loops make 40 * 58 = 2320 copies, which is 40 for each length and about 36 for each of the
  // 64 values of a position's upper six bits.
  for (int len = 3; len <= 60; ++len) EXPECT_GT(stats.length_count[len], 0u) << len;
  for (int u = 0; u < 64; ++u) EXPECT_GT(stats.upper_count[u], 0u) << u;
  // 4032 is 63 * 64, the lowest position whose upper six bits are 63.
  EXPECT_GE(stats.max_position, 4032);
  std::vector<uint8_t> out;
  lzhuf::DecodeToVector(stream.data(), stream.size(), out);
  EXPECT_TRUE(out == data);
}

TEST(Encoder, RefusesEmptyAndOversizedInputs) {
  EXPECT_TRUE(lzhuf::Compress(nullptr, 0).empty());
  std::vector<uint8_t> out;
  // 2^31 is one more than a signed 32-bit length can hold; 2^31 - 1, tested below, is the largest
  // accepted. The constructor reports nothing, so the refusal shows in the status of a later call.
  lzhuf::StreamEncoder too_long(int64_t{1} << 31);
  EXPECT_EQ(too_long.Finish(out), lzhuf::Status::kInputTooLong);
  lzhuf::StreamEncoder empty(0);
  EXPECT_EQ(empty.Feed(nullptr, 0, out), lzhuf::Status::kEmptyInput);
  EXPECT_EQ(lzhuf::StreamEncoder::LengthStatus((int64_t{1} << 31) - 1), lzhuf::Status::kOk);
  // A refused input leaves no output behind, not even a length header.
  EXPECT_TRUE(out.empty());
}

// Too few bytes can only be noticed at Finish, since more might still come. One byte too many is
// refused by the Feed that brings it.
TEST(Encoder, RefusesInputThatDisagreesWithTheStatedLength) {
  const uint8_t data[10] = {};
  std::vector<uint8_t> out;
  {
    lzhuf::StreamEncoder enc(10);
    EXPECT_EQ(enc.Feed(data, 9, out), lzhuf::Status::kOk);
    EXPECT_EQ(enc.Finish(out), lzhuf::Status::kInputMismatch);
  }
  {
    lzhuf::StreamEncoder enc(5);
    EXPECT_EQ(enc.Feed(data, 6, out), lzhuf::Status::kInputMismatch);
  }
}

TEST(Encoder, WithoutPrewindowNoMatchReachesBeforeTheFirstByte) {
  // Blanks match the initial window's blanks from the first byte on; without
  // the prewindow the first blank must be a literal. (The outside-decoder
  // check proves such streams independent of the initial window.)
  const std::vector<uint8_t> data(3000, ' ');
  for (bool prewindow : {true, false}) {
    lzhuf::EncoderOptions o;
    o.prewindow_matches = prewindow;
    lzhuf::EncoderStats stats;
    const auto stream = lzhuf::Compress(data.data(), data.size(), o, &stats);
    std::vector<uint8_t> out;
    lzhuf::DecodeToVector(stream.data(), stream.size(), out);
    ASSERT_TRUE(out == data);
    // With the prewindow 3000 blanks fit into 50 matches of 60. Without it one literal comes
    // first, and the other 2999 fit into 49 matches of 60 and one of 59, so no second literal is
    // needed.
    EXPECT_EQ(stats.literals, prewindow ? 0u : 1u);
  }
}

}  // namespace
