// The decoder as the format describes it: the tree walked bit by bit, a
// 4096-byte ring for the window and a separate output block. The reference
// the faster StreamDecoder is checked against (the differential fuzz
// target); nothing ships it, so it lives beside the tests.
#pragma once
#include <stdint.h>

#include "codec/stream_decoder.h"

namespace lzhuf {

class PlainStreamDecoder {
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
DecodeResult PlainStreamDecoder::DecodeStream(ByteSource& source, ByteSink& sink, Progress&& progress,
                                         const DecodeOptions& options) {
  DecodeResult r;
  uint8_t header[4] = {0, 0, 0, 0};
  r.header_bytes = source.ReadHeader(header);
  r.StreamLength = StreamLengthOf(header);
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
