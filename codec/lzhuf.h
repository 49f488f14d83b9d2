// The in-tree door to the codec: the public API plus the template seam the
// installer and the tools decode through (any byte source, any block sink)
// and our encoder's own class. Not installed; outside code includes
// <lzhuf/codec.h>.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/bit_reader.h"
#include "lzhuf/codec.h"
#include "codec/stream_encoder.h"
#include "codec/stream_decoder.h"
#include "codec/verdict.h"

namespace lzhuf {

// Appends every block to a vector.
struct VectorSink {
  std::vector<uint8_t>& out;
  void WriteBlock(const uint8_t* data, int count) { out.insert(out.end(), data, data + count); }
};

// Decodes a whole stream held in memory, appending everything decoded (a
// last match's overrun included) to `out`.
inline DecodeResult DecodeToVector(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                                   const DecodeOptions& options = {}) {
  MemorySource source(data, size);
  VectorSink sink{out};
  StreamDecoder decoder;
  return decoder.DecodeStream(source, sink, NoProgress{}, options);
}

}  // namespace lzhuf
