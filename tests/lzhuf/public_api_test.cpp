// The installed API: the one-shot and piecewise forms give the same bytes
// and the same Status on whole, damaged and odd streams.
#include <gtest/gtest.h>

#include <lzhuf/codec.h>

#include <string>
#include <vector>

#include "codec/stream_encoder.h"
#include "stream_builder.h"
#include "tests/support/corpora.h"

namespace {

using lzhuf::Status;

struct Decoded {
  Status status;
  std::vector<uint8_t> bytes;
};

// Sizes the output from the length the stream states. A length of zero or less gives an empty
// buffer, so bad headers still reach Decompress and get their status from it.
Decoded OneShot(const std::vector<uint8_t>& stream, size_t extra_room = 0) {
  const int64_t stated = lzhuf::DecodedSize(stream.data(), stream.size());
  std::vector<uint8_t> out(static_cast<size_t>(stated > 0 ? stated : 0) + extra_room);
  size_t written = 0;
  const Status s = lzhuf::Decompress(stream.data(), stream.size(), out.data(), out.size(), &written);
  out.resize(written);
  return {s, out};
}

// Input and output in pieces of the given sizes; what a call leaves is
// offered again, and input after a complete stream too.
Decoded Pieces(const std::vector<uint8_t>& stream, size_t in_piece, size_t out_piece) {
  // One decoder lives across all the calls, carrying its state from piece to piece.
  lzhuf::Decoder decoder;
  Decoded d{Status::kMore, {}};
  std::vector<uint8_t> room(out_piece);
  size_t fed = 0;
  // kOk alone does not end the loop while input is left: the next call must see those bytes to
  // report them as trailing. Any status other than kMore and kOk stops at once.
  while (d.status == Status::kMore || (d.status == Status::kOk && fed < stream.size())) {
    // This becomes 0 once all input is taken. The loop then goes on with empty input, only to
    // collect output that did not fit before. An empty stream also gets one such call, which
    // yields its status.
    const size_t n = std::min(in_piece, stream.size() - fed);
    lzhuf::InBuffer in{stream.data() + fed, n, 0};
    lzhuf::OutBuffer out{room.data(), room.size(), 0};
    // The last argument says that no input follows this piece. It stays true on the later calls
    // that only drain output.
    d.status = decoder.Decode(in, out, fed + n == stream.size());
    // Only the first out.pos bytes of the room belong to this call; the rest is left from earlier
    // ones.
    d.bytes.insert(d.bytes.end(), room.begin(), room.begin() + static_cast<long>(out.pos));
    // Advances by what the decoder took, not by what was offered, so an untaken tail is offered
    // again.
    fed += in.pos;
  }
  return d;
}

// The first vector is taken by value, so `whole` stays intact for the cases that follow.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PublicApi, EveryFormGivesTheSameVerdict) {
  const std::vector<uint8_t> text = support::TextLike(20000, 8);
  const std::vector<uint8_t> whole = lzhuf::Compress(text.data(), text.size());
  // Length 5, then a literal and a 60-byte match: 61 bytes for 5 stated.
  lzhuf_test::StreamBuilder overrun(5);
  overrun.Literal('a');
  overrun.Match(60, 0);
  struct Case {
    std::string name;
    std::vector<uint8_t> stream;
    Status status;
    size_t bytes;  // delivered
  };
  // A byte count of 0 on the cut streams means that the size is not checked, not that nothing
  // comes out. Note the two short headers: no bytes at all is a bad length, but two of the four is
  // a truncation.
  const Case cases[] = {
      {"whole", whole, Status::kOk, text.size()},
      {"one junk byte after it", Cat(whole, {0}), Status::kTrailingBytes, text.size()},
      {"500 junk bytes after it", Cat(whole, std::vector<uint8_t>(500, 0x5A)), Status::kTrailingBytes, text.size()},
      {"its last byte cut", std::vector<uint8_t>(whole.begin(), whole.end() - 1), Status::kTruncated, 0},
      {"cut in half", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)),
       Status::kTruncated, 0},
      {"length 0", {0, 0, 0, 0, 0x12}, Status::kBadLength, 0},
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}, Status::kBadLength, 0},
      {"empty", {}, Status::kBadLength, 0},
      {"two bytes of length", {5, 0}, Status::kTruncated, 0},
      {"last match past the length", overrun.Bytes(), Status::kWrongLength, 5},
  };
  for (const Case& c : cases) {
    const Decoded one = OneShot(c.stream);
    EXPECT_EQ(one.status, c.status) << c.name << ": " << lzhuf::StatusText(one.status);
    if (c.bytes > 0) {
      ASSERT_EQ(one.bytes.size(), c.bytes) << c.name;
      // The overrun stream is built by hand and does not hold `text`, so only its size can be
      // checked here.
      if (c.status != Status::kWrongLength) {
        EXPECT_TRUE(one.bytes == text) << c.name;
      }
    }
    // The pairs starve the input, the output or both in turn; the last pair has room for each
    // whole stream and its output at once.
    for (const auto& [in_piece, out_piece] : {std::pair<size_t, size_t>{1, 1}, {3, 4096}, {4096, 7}, {1 << 20, 1 << 20}}) {
      const Decoded p = Pieces(c.stream, in_piece, out_piece);
      const std::string what = c.name + ", pieces " + std::to_string(in_piece) + "/" + std::to_string(out_piece);
      EXPECT_EQ(p.status, c.status) << what << ": " << lzhuf::StatusText(p.status);
      // A cut stream delivers what it decoded before the cut; both forms alike.
      EXPECT_TRUE(p.bytes == one.bytes) << what << ": " << p.bytes.size() << " vs " << one.bytes.size();
    }
  }
}

TEST(PublicApi, ACompleteStreamThenMoreInputIsTrailingBytes) {
  const std::vector<uint8_t> data(3000, 'x');
  const std::vector<uint8_t> stream = lzhuf::Compress(data.data(), data.size());
  lzhuf::Decoder decoder;
  std::vector<uint8_t> out(data.size());
  lzhuf::InBuffer in{stream.data(), stream.size(), 0};
  lzhuf::OutBuffer o{out.data(), out.size(), 0};
  // The stream counts as complete once its stated length is out, even though the call says that
  // more input may follow.
  ASSERT_EQ(decoder.Decode(in, o, false), Status::kOk);
  EXPECT_EQ(decoder.stream_length(), 3000);
  EXPECT_EQ(decoder.produced(), 3000);
  EXPECT_TRUE(out == data);
  const uint8_t junk = 1;
  lzhuf::InBuffer more{&junk, 1, 0};
  // The output buffer is already full here, so the verdict on extra input must not depend on free
  // room.
  EXPECT_EQ(decoder.Decode(more, o, true), Status::kTrailingBytes);
  decoder.Reset();
  // After Reset the length is -1, a value no accepted stream can state.
  EXPECT_EQ(decoder.stream_length(), -1);
}

TEST(PublicApi, OutputTooSmallIsRefusedBeforeDecoding) {
  const std::vector<uint8_t> data(100, 'y');
  const std::vector<uint8_t> stream = lzhuf::Compress(data.data(), data.size());
  std::vector<uint8_t> out(99);
  // Starts at a nonzero value so that the check below proves the refused call sets it to 0.
  size_t written = 7;
  EXPECT_EQ(lzhuf::Decompress(stream.data(), stream.size(), out.data(), out.size(), &written),
            Status::kOutputTooSmall);
  EXPECT_EQ(written, 0u);
}

TEST(PublicApi, EncodingIntoBuffersMatchesOurEncoder) {
  const std::vector<uint8_t> noise = support::RandomBytes(70000, 5);
  const std::vector<uint8_t> text = support::TextLike(70000, 6);
  for (const std::vector<uint8_t>* data : {&noise, &text}) {
    for (int level : {1, 6, 9}) {
      lzhuf::EncoderOptions o;
      o.level = level;
      const std::vector<uint8_t> expected = lzhuf::Compress(data->data(), data->size(), o);
      // The bound is taken from the input size alone, before the compressed size is known; the
      // buffer is cut down to `written` afterwards.
      std::vector<uint8_t> out(lzhuf::CompressBound(data->size()));
      size_t written = 0;
      ASSERT_EQ(lzhuf::Compress(data->data(), data->size(), out.data(), out.size(), &written, o), Status::kOk);
      out.resize(written);
      EXPECT_TRUE(out == expected) << level;
      // One byte short of the result.
      std::vector<uint8_t> small(written - 1);
      // This call is handed `written` as well, so the piecewise check below compares with
      // `expected` and does not rely on it.
      EXPECT_EQ(lzhuf::Compress(data->data(), data->size(), small.data(), small.size(), &written, o),
                Status::kOutputTooSmall);

      // In pieces: 1000 bytes in, 333 bytes of room out.
      lzhuf::Encoder enc;
      // The total size must be given up front, because the stream opens with its length.
      ASSERT_EQ(enc.Begin(static_cast<int64_t>(data->size()), o), Status::kOk);
      std::vector<uint8_t> pieces;
      uint8_t room[333];
      for (size_t at = 0; at < data->size(); at += 1000) {
        lzhuf::InBuffer in{data->data() + at, std::min<size_t>(1000, data->size() - at), 0};
        Status s;
        // kMore means the 333 bytes of room were not enough. `in` is declared outside the loop, so
        // its position carries over and the encoder goes on where it stopped, with an empty room
        // each time.
        do {
          lzhuf::OutBuffer ob{room, sizeof room, 0};
          s = enc.Encode(in, ob);
          pieces.insert(pieces.end(), room, room + ob.pos);
        } while (s == Status::kMore);
        ASSERT_EQ(s, Status::kOk);
      }
      Status s;
      // Finish can have more left than one room holds, so it is called with fresh room until it
      // stops returning kMore. Only then are the pieces a complete stream.
      do {
        lzhuf::OutBuffer ob{room, sizeof room, 0};
        s = enc.Finish(ob);
        pieces.insert(pieces.end(), room, room + ob.pos);
      } while (s == Status::kMore);
      ASSERT_EQ(s, Status::kOk);
      EXPECT_TRUE(pieces == expected) << level;
    }
  }
}

TEST(PublicApi, EncoderStatuses) {
  lzhuf::Encoder enc;
  EXPECT_EQ(enc.Begin(0), Status::kEmptyInput);
  // Widened to 64 bits before adding one, so the sum cannot overflow an int.
  EXPECT_EQ(enc.Begin(int64_t{lzhuf::MaxStreamLength} + 1), Status::kInputTooLong);
  uint8_t room[64];
  lzhuf::OutBuffer out{room, sizeof room, 0};
  // The two refused Begin calls above must not have opened a stream.
  EXPECT_EQ(enc.Finish(out), Status::kInputMismatch);  // no stream begun

  ASSERT_EQ(enc.Begin(3), Status::kOk);
  const uint8_t four[4] = {1, 2, 3, 4};
  lzhuf::InBuffer in{four, 4, 0};
  // Four bytes offered where three were announced.
  EXPECT_EQ(enc.Encode(in, out), Status::kInputMismatch);
  // Begin starts over even after a failed stream. The input buffer is set up again below because
  // the failed call may have moved its position.
  ASSERT_EQ(enc.Begin(5), Status::kOk);
  in = {four, 4, 0};
  // Too few bytes cannot be noticed yet, as more could follow; only Finish can tell that the fifth
  // never came.
  EXPECT_EQ(enc.Encode(in, out), Status::kOk);
  EXPECT_EQ(enc.Finish(out), Status::kInputMismatch);  // 4 of 5

  size_t written = 0;
  EXPECT_EQ(lzhuf::Compress(four, 0, room, sizeof room, &written), Status::kEmptyInput);
}

TEST(PublicApi, TheBoundHoldsForTheWorstInputs) {
  for (const size_t n : {size_t{1}, size_t{2}, size_t{300}, size_t{100000}}) {
    for (int level : {1, 9}) {
      // Random bytes offer almost nothing to match, so the output grows past the input. The seed
      // follows from n, which keeps each run repeatable.
      const std::vector<uint8_t> data = support::RandomBytes(n, static_cast<uint32_t>(n));
      lzhuf::EncoderOptions o;
      o.level = level;
      EXPECT_LE(lzhuf::Compress(data.data(), data.size(), o).size(), lzhuf::CompressBound(n)) << n;
    }
  }
}

TEST(PublicApi, VersionMacros) {
  // Two decimal digits each for minor and patch: parts 1, 2 and 3 would give 10203. A part of 100
  // or more would spill into the next.
  EXPECT_EQ(LZHUF_VERSION_NUMBER, LZHUF_VERSION_MAJOR * 10000 + LZHUF_VERSION_MINOR * 100 + LZHUF_VERSION_PATCH);
  EXPECT_EQ(std::string(LZHUF_VERSION_STRING), std::to_string(LZHUF_VERSION_MAJOR) + "." +
                                                   std::to_string(LZHUF_VERSION_MINOR) + "." +
                                                   std::to_string(LZHUF_VERSION_PATCH));
}

}  // namespace
