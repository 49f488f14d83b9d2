// The wide bit reader over sources that hand out their bytes in chunks:
// every refill path and chunk boundary must give what one chunk gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/lzhuf.h"
#include "stream_builder.h"
#include "tests/support/corpora.h"

namespace {

using lzhuf_test::RecordingSink;

// A bulk source whose Peek never offers more than `chunk` bytes.
class ChunkedSource {
 public:
  ChunkedSource(const std::vector<uint8_t>& data, size_t chunk) : data_(data), chunk_(chunk) {}
  // Returns how many of the four header bytes were there; slots past the end of the data are left
  // untouched. It moves the same pos_ that FetchByte, Peek and Skip use, so the code bits are read
  // from right after the header.
  int ReadHeader(uint8_t (&header)[4]) {
    int n = 0;
    while (n < 4 && pos_ < data_.size()) header[n++] = data_[pos_++];
    return n;
  }
  int FetchByte() { return pos_ < data_.size() ? data_[pos_++] : -1; }
  // Offers bytes without taking them: pos_ moves only in Skip. At the end of the data it returns
  // 0.
  size_t Peek(const uint8_t** p) {
    *p = data_.data() + pos_;
    return std::min(chunk_, data_.size() - pos_);
  }
  // Unchecked: n must not exceed what Peek last offered, or the unsigned data_.size() - pos_ would
  // wrap to a huge count.
  void Skip(size_t n) { pos_ += n; }

 private:
  // A reference, not a copy, so the vector must outlive the source.
  const std::vector<uint8_t>& data_;
  size_t chunk_;
  size_t pos_ = 0;
};
static_assert(lzhuf::BulkByteSource<ChunkedSource>);

TEST(ChunkedSource, EveryChunkSizeAgreesWithOneChunk) {
  std::vector<uint8_t> text = support::TextLike(30000, 3);
  const std::vector<uint8_t> noise = support::RandomBytes(9000, 4);
  // Noise between two stretches of text makes one 39000-byte input with both easy and hard parts
  // to compress.
  text.insert(text.begin() + 10000, noise.begin(), noise.end());
  const std::vector<uint8_t> whole = lzhuf::Compress(text.data(), text.size());
  struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  // The 9-byte cut leaves five bytes of code after the four header bytes, fewer than a full 64-bit
  // word.
  const Stream streams[] = {
      {"whole", whole},
      {"cut in the middle", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)},
      {"cut by one byte", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
      {"cut after 9 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 9)},
  };
  for (const Stream& s : streams) {
    for (const bool stop_past_end : {false, true}) {
      lzhuf::DecodeOptions options;
      options.stop_past_end = stop_past_end;
      // A cut stream runs on zero bits; bound its output.
      options.output_limit = static_cast<int64_t>(text.size());
      RecordingSink one;
      lzhuf::MemorySource memory(s.bytes.data(), s.bytes.size());
      const lzhuf::DecodeResult expected = lzhuf::StreamDecoder().DecodeStream(memory, one, lzhuf::NoProgress{}, options);
      // Sizes 7, 8 and 9 fall just below, at and just above eight bytes, while 1 puts a boundary
      // after each byte.
      for (const size_t chunk : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{4096}}) {
        const std::string what = s.name + ", chunks of " + std::to_string(chunk) +
                                 (stop_past_end ? ", stopping past the end" : "");
        RecordingSink got;
        ChunkedSource source(s.bytes, chunk);
        lzhuf::StreamDecoder decoder;
        const lzhuf::DecodeResult r = decoder.DecodeStream(source, got, lzhuf::NoProgress{}, options);
        EXPECT_TRUE(got.data == one.data) << what;
        EXPECT_EQ(r.DecodedCount, expected.DecodedCount) << what;
        EXPECT_EQ(r.bits_used, expected.bits_used) << what;
        EXPECT_EQ(r.bits_past_end, expected.bits_past_end) << what;
        EXPECT_EQ(lzhuf::Judge(r, static_cast<int64_t>(s.bytes.size())),
                  lzhuf::Judge(expected, static_cast<int64_t>(s.bytes.size())))
            << what;
      }
    }
  }
}

}  // namespace
