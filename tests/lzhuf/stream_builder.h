// Builds streams item by item for tests that need a particular literal or
// match at a particular place, independent of the encoder's choices.
#pragma once
#include <cstdint>
#include <vector>

#include "codec/lzhuf.h"

namespace lzhuf_test {

class StreamBuilder {
 public:
  explicit StreamBuilder(int32_t length) : length_(length) { model_.InitModel(); }

  void Bits(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((code >> i) & 1);
  }
  void Symbol(int s) {
    int n;
    const uint32_t code = model_.CodeOf(s, n);
    Bits(code, n);
    model_.UpdateModel(s);
  }
  void Literal(uint8_t b) { Symbol(b); }
  void Match(int length, int position) {
    Symbol(length + 253);
    const lzhuf::PositionPrefix p = lzhuf::PositionPrefixOf(position >> 6);
    Bits(p.code, p.bits);
    Bits(position & 63, 6);
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(length_) >> (8 * i)));
    for (size_t i = 0; i < bits_.size(); i += 8) {
      uint8_t b = 0;
      for (size_t j = 0; j < 8; ++j) b = static_cast<uint8_t>(b << 1 | (i + j < bits_.size() ? bits_[i + j] : 0));
      out.push_back(b);
    }
    return out;
  }

 private:
  int32_t length_;
  lzhuf::HuffmanModel model_;
  std::vector<int> bits_;
};

// A sink that keeps every block and the size of each write.
struct RecordingSink {
  std::vector<uint8_t> data;
  std::vector<int> writes;
  void WriteBlock(const uint8_t* p, int n) {
    data.insert(data.end(), p, p + n);
    writes.push_back(n);
  }
};

inline lzhuf::DecodeResult DecodeRecorded(const std::vector<uint8_t>& stream, RecordingSink& sink,
                                          std::vector<int64_t>* counts = nullptr) {
  lzhuf::MemorySource source(stream.data(), stream.size());
  lzhuf::StreamDecoder decoder;
  return decoder.DecodeStream(source, sink, [&](int64_t n) {
    if (counts) counts->push_back(n);
  });
}

}  // namespace lzhuf_test
