// The stream decoder: a 4-byte length, then literals and matches until that
// many bytes have been produced.
//
// A byte sink is any type with
//   void WriteBlock(const uint8_t* data, int count)   // count 1..4096
// A progress observer is any callable taking the produced count (int64_t);
// it is called after the first item and then each time the count passes
// another multiple of 1024.
#pragma once
#include <stdint.h>

#include "lzhuf/bit_reader.h"
#include "lzhuf/code_tables.h"
#include "lzhuf/huffman_model.h"

namespace lzhuf {

struct NoProgress {
  void operator()(int64_t) const {}
};

struct DecodeOptions {
  // Stop at the first item boundary at or past this many bytes. The format
  // itself has no such limit; callers that only inspect a stream use it.
  int64_t output_limit = INT64_MAX;
  // Stop at the first item boundary after a bit beyond the input was used.
  bool stop_past_end = false;
};

struct DecodeResult {
  bool bad_length = false;    // the header gave a length below 1
  int header_bytes = 0;       // bytes of the header the input held (0..4)
  int32_t StreamLength = 0;
  int64_t DecodedCount = 0;   // may exceed StreamLength by up to 59
  uint64_t bits_used = 0;     // code bits the items took
  uint64_t bits_past_end = 0; // of which lay beyond the input
  bool stopped_early = false; // by an option, before StreamLength was reached
};

// A match's position: the first 8 bits index the code tables, which give
// the upper six bits and the prefix length L; L + 6 bits in all, the last
// six being the position's low six bits.
template <class Bits>
int DecodePosition(Bits& bits) {
  const CodeTables& t = StandardCodeTables();
  if constexpr (requires { bits.Window(); }) {
    // The same bits taken at once, when the reader has them at hand.
    if (bits.Ensure(14)) [[likely]] {
      const uint64_t w = bits.Window();
      const int b = static_cast<int>(w >> 56);
      const int total = t.PositionLengthTable[b] + 6;
      const int v = static_cast<int>(w >> (64 - total));
      bits.Consume(total);
      return t.PositionCodeTable[b] * 64 + (v & 63);
    }
  }
  const int b = bits.ReadByte();
  const int high = t.PositionCodeTable[b];
  int n = t.PositionLengthTable[b] - 2;
  int v = b;
  while (n != 0) {
    --n;
    v = v * 2 + bits.ReadBit();
  }
  return high * 64 + (v & 63);
}

// One decoding run: the model, the window and the output block. It lives on
// the caller's stack or heap (about 12 KB) and holds no other resources.
class StreamDecoder {
 public:
  template <class ByteSource, class ByteSink, class Progress = NoProgress>
  DecodeResult DecodeStream(ByteSource& source, ByteSink& sink, Progress&& progress = {},
                            const DecodeOptions& options = {});

 private:
  template <class ByteSink>
  void EmitByte(ByteSink& sink, uint8_t b) {
    OutputBlock[OutputFill++] = b;
    if (OutputFill == kBlockSize) {
      sink.WriteBlock(OutputBlock, kBlockSize);
      OutputFill = 0;
    }
  }

  static constexpr int kBlockSize = 4096;
  static constexpr int kProgressStep = 1024;

  HuffmanModel model_;
  uint8_t TextWindow[WindowSize];
  uint8_t OutputBlock[kBlockSize];
  int OutputFill = 0;
  int64_t ProgressMark = 0;
};

template <class ByteSource, class ByteSink, class Progress>
DecodeResult StreamDecoder::DecodeStream(ByteSource& source, ByteSink& sink, Progress&& progress,
                                         const DecodeOptions& options) {
  DecodeResult r;
  uint8_t header[4] = {0, 0, 0, 0};
  r.header_bytes = source.ReadHeader(header);
  r.StreamLength = static_cast<int32_t>(static_cast<uint32_t>(header[0]) |
                                        static_cast<uint32_t>(header[1]) << 8 |
                                        static_cast<uint32_t>(header[2]) << 16 |
                                        static_cast<uint32_t>(header[3]) << 24);
  if (r.StreamLength < 1) {
    r.bad_length = true;
    return r;
  }

  BitReaderFor<ByteSource> bits(source);
  model_.InitModel();
  __builtin_memset(TextWindow, WindowFill, InitialWindowPos);
  __builtin_memset(TextWindow + InitialWindowPos, 0, WindowSize - InitialWindowPos);
  unsigned WindowPos = InitialWindowPos;
  OutputFill = 0;
  ProgressMark = 0;

  // 64-bit so that a last match running past a length near 2^31 cannot
  // wrap the count.
  int64_t DecodedCount = 0;
  const int64_t stop_at = options.output_limit < r.StreamLength ? options.output_limit
                                                                : r.StreamLength;
  while (DecodedCount < stop_at) {
    const int s = model_.DecodeSymbol(bits);
    if (s < 256) {
      EmitByte(sink, static_cast<uint8_t>(s));
      TextWindow[WindowPos] = static_cast<uint8_t>(s);
      WindowPos = (WindowPos + 1) & (WindowSize - 1);
      ++DecodedCount;
    } else {
      const int d = DecodePosition(bits);
      unsigned start = (WindowPos - d - 1) & (WindowSize - 1);
      const int length = s - 253;
      // Byte by byte: a source that reaches the write position repeats
      // what this match has just produced. When neither window range wraps
      // and the output block has room, the same order of copies runs
      // without the per-byte masking and block test.
      if (start + length <= WindowSize && WindowPos + length <= WindowSize &&
          OutputFill + length < kBlockSize) {
        const uint8_t* src = TextWindow + start;
        uint8_t* dst = TextWindow + WindowPos;
        uint8_t* out = OutputBlock + OutputFill;
        for (int k = 0; k < length; ++k) {
          const uint8_t b = src[k];
          dst[k] = b;
          out[k] = b;
        }
        OutputFill += length;
        WindowPos = (WindowPos + length) & (WindowSize - 1);
      } else {
        for (int k = 0; k < length; ++k) {
          const uint8_t b = TextWindow[(start + k) & (WindowSize - 1)];
          EmitByte(sink, b);
          TextWindow[WindowPos] = b;
          WindowPos = (WindowPos + 1) & (WindowSize - 1);
        }
      }
      DecodedCount += length;
    }
    if (DecodedCount > ProgressMark) {
      progress(DecodedCount);
      ProgressMark += kProgressStep;
    }
    if (options.stop_past_end && bits.InputExhausted() && bits.BitsPastEnd() > 0) break;
  }
  if (OutputFill > 0) sink.WriteBlock(OutputBlock, OutputFill);
  OutputFill = 0;

  r.DecodedCount = DecodedCount;
  r.bits_used = bits.BitsUsed();
  r.bits_past_end = bits.BitsPastEnd();
  r.stopped_early = DecodedCount < r.StreamLength;
  return r;
}

}  // namespace lzhuf
