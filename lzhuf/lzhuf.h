// The codec's front door: one include for the decoder, the encoder and the
// in-memory helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzhuf/bit_reader.h"
#include "lzhuf/code_tables.h"
#include "lzhuf/encoder.h"
#include "lzhuf/huffman_model.h"
#include "lzhuf/stream_decoder.h"

namespace lzhuf {

// Appends every block to a vector.
struct VectorSink {
  std::vector<uint8_t>& out;
  void WriteBlock(const uint8_t* data, int count) { out.insert(out.end(), data, data + count); }
};

// Decodes a whole stream held in memory, appending the output to `out`.
inline DecodeResult Decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                               const DecodeOptions& options = {}) {
  MemorySource source(data, size);
  VectorSink sink{out};
  StreamDecoder decoder;
  return decoder.DecodeStream(source, sink, NoProgress{}, options);
}

}  // namespace lzhuf
