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

#include "codec/bit_reader.h"
#include "codec/code_tables.h"
#include "codec/huffman_model.h"
#include "codec/lookup_model.h"

namespace lzhuf {

struct NoProgress {
  void operator()(int64_t) const {}
};

// The stream's 4-byte length field: little-endian, signed.
inline int32_t StreamLengthOf(const uint8_t (&header)[4]) {
  return static_cast<int32_t>(static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                              static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24);
}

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
// kFull: the window held 56 bits or more before the item's symbol, whose
// code is shorter than 24 bits (see HuffmanModel), so 14 are left.
template <bool kFull = false, class Bits>
[[gnu::always_inline]] inline int DecodePosition(Bits& bits) {
  const CodeTables& t = StandardCodeTables();
  if constexpr (requires { bits.Window(); }) {
    // The same bits taken at once, when the reader has them at hand.
    if (kFull || bits.Ensure(14)) [[likely]] {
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

// One decoding run: one linear buffer that is window and output block at
// once. It lives on the caller's stack or heap (about 8 KB) and holds no
// other resources; the model with its lookup table (about 8 KB) is on the
// stack while a stream is decoded.
//
// The buffer holds the 4096 bytes before the current span and the span;
// matches copy within it and never wrap. Output blocks are the span's
// 4096-byte pieces, handed out after the item that completes them (all of
// an item's reads come before its bytes, so reads, writes and progress
// counts keep the order of the byte-at-a-time loop). When the span is
// used up, its last 4096 bytes move to the front.
template <class Model>
class BasicStreamDecoder {
 public:
  template <class ByteSource, class ByteSink, class Progress>
  DecodeResult DecodeStream(ByteSource& source, ByteSink& sink, Progress&& progress,
                            const DecodeOptions& options);
  // With the default options: the loop that never looks for the input's
  // end is the only one compiled in (the installer's image is small).
  template <class ByteSource, class ByteSink, class Progress = NoProgress>
  DecodeResult DecodeStream(ByteSource& source, ByteSink& sink, Progress&& progress = {}) {
    return Decode<false>(source, sink, progress, DecodeOptions{});
  }

 private:
  static constexpr int kBlockSize = 4096;
  static constexpr int kProgressStep = 1024;
  // One block: moving 4096 bytes per block costs less than a larger
  // buffer's cache footprint (measured), and the DOS build has no room for
  // more.
  static constexpr int kSpan = kBlockSize;
  // Room for a last item past the span's end, and for the wide stores of
  // a copy beyond its last byte.
  static constexpr int kSlack = 128;
  // The most code bits one item takes: a symbol's code is shorter than 24
  // bits (see HuffmanModel) and a position's at most 14.
  static constexpr int kItemBits = 48;

  // Copies a match byte by byte in effect: a source less than a store's
  // width behind the destination repeats what the match has just made.
  static void CopyMatch(uint8_t* dst, const uint8_t* src, int length) {
    const intptr_t distance = dst - src;
    if (distance >= 16) {
      for (int k = 0; k < length; k += 16) __builtin_memcpy(dst + k, src + k, 16);
    } else if (distance >= 8) {
      for (int k = 0; k < length; k += 8) __builtin_memcpy(dst + k, src + k, 8);
    } else {
      for (int k = 0; k < length; ++k) dst[k] = src[k];
    }
  }

  template <bool kMayStop, class ByteSource, class ByteSink, class Progress>
  DecodeResult Decode(ByteSource& source, ByteSink& sink, Progress& progress,
                      const DecodeOptions& options);
  template <bool kStopPastEnd, class ByteSource, class ByteSink, class Progress>
  [[gnu::noinline]] void DecodeItems(ByteSource& source, ByteSink& sink, Progress& progress, int64_t stop_at,
                   DecodeResult& r);

  uint8_t buffer_[WindowSize + kSpan + kSlack];
};

template <class Model>
template <class ByteSource, class ByteSink, class Progress>
DecodeResult BasicStreamDecoder<Model>::DecodeStream(ByteSource& source, ByteSink& sink,
                                                     Progress&& progress,
                                                     const DecodeOptions& options) {
  return Decode<true>(source, sink, progress, options);
}

template <class Model>
template <bool kMayStop, class ByteSource, class ByteSink, class Progress>
DecodeResult BasicStreamDecoder<Model>::Decode(ByteSource& source, ByteSink& sink,
                                               Progress& progress, const DecodeOptions& options) {
  DecodeResult r;
  uint8_t header[4] = {0, 0, 0, 0};
  r.header_bytes = source.ReadHeader(header);
  r.StreamLength = StreamLengthOf(header);
  if (r.StreamLength < 1) {
    r.bad_length = true;
    return r;
  }
  const int64_t stop_at = options.output_limit < r.StreamLength ? options.output_limit
                                                                : r.StreamLength;
  if (kMayStop && options.stop_past_end) {
    DecodeItems<kMayStop>(source, sink, progress, stop_at, r);
  } else {
    DecodeItems<false>(source, sink, progress, stop_at, r);
  }
  r.stopped_early = r.DecodedCount < r.StreamLength;
  return r;
}

template <class Model>
template <bool kStopPastEnd, class ByteSource, class ByteSink, class Progress>
void BasicStreamDecoder<Model>::DecodeItems(ByteSource& source, ByteSink& sink, Progress& progress,
                                            int64_t stop_at, DecodeResult& r) {
  // The reader and the model are locals: held in registers and addressed
  // off the stack pointer, whatever the decoder object's place.
  BitReaderFor<ByteSource> bits(source);
  Model model;
  model.InitModel();
  // The ring's start, unrolled: the write position comes after entry 4035
  // of the blanks, and the 60 zeros above them are the oldest bytes.
  uint8_t* const span = buffer_ + WindowSize;
  __builtin_memset(buffer_, 0, WindowSize - InitialWindowPos);
  __builtin_memset(buffer_ + (WindowSize - InitialWindowPos), WindowFill, InitialWindowPos);
  int64_t progress_mark = 0;

  uint8_t* pos = span;
  uint8_t* block = span;         // the first byte not yet handed out
  int64_t block_count = 0;       // bytes before it
  // The next point where something besides decoding is due: a full block,
  // a progress count or the end.
  uint8_t* event = block + 1;
  int64_t DecodedCount = 0;
  // A reader that can tell how far its bits reach without the source lets
  // the end of the input be looked for at events only: until then every
  // item ends within the bits at hand, and each makes a byte at least.
  constexpr bool kEndAtEvents = kStopPastEnd && requires { bits.BitsBeforeSource(); };
  if (stop_at >= 1) {
    for (;;) {
      // The whole item first, then the model's update: across the
      // update's calls only the reader, the write position and the next
      // event stay live.
      // A reader that can top its window up does so once an item, without
      // a test: the item's bits are then at hand.
      constexpr bool kFull = requires { bits.TopUp(); };
      if constexpr (kFull) bits.TopUp();
      int code_length;
      const int s = model.template FindSymbol<kFull>(bits, code_length);
      if (s < 256) {
        *pos++ = static_cast<uint8_t>(s);
      } else {
        const int d = DecodePosition<kFull>(bits);
        const int length = s - 253;
        CopyMatch(pos, pos - d - 1, length);
        pos += length;
      }
      model.UpdateModel(s, code_length);
      if (pos >= event) [[unlikely]] {
        DecodedCount = block_count + (pos - block);
        if (pos - block >= kBlockSize) {
          sink.WriteBlock(block, kBlockSize);
          block += kBlockSize;
          block_count += kBlockSize;
          if (block == span + kSpan) {
            uint8_t* const keep = block - WindowSize;
            __builtin_memmove(buffer_, keep, static_cast<size_t>(pos - keep));
            pos -= kSpan;
            block -= kSpan;
          }
        }
        if (DecodedCount > progress_mark) {
          progress(DecodedCount);
          progress_mark += kProgressStep;
        }
        if (DecodedCount >= stop_at) break;
        int64_t next = block_count + kBlockSize;
        if (progress_mark + 1 < next) next = progress_mark + 1;
        if (stop_at < next) next = stop_at;
        if constexpr (kEndAtEvents) {
          if (bits.InputExhausted()) {
            if (bits.BitsPastEnd() > 0) break;
            next = DecodedCount + 1;
          } else {
            const int64_t items = static_cast<int64_t>(bits.BitsBeforeSource() / kItemBits);
            if (DecodedCount + items < next) next = DecodedCount + (items > 0 ? items : 1);
          }
        }
        event = block + (next - block_count);
      }
      if constexpr (kStopPastEnd && !kEndAtEvents) {
        if (bits.InputExhausted() && bits.BitsPastEnd() > 0) break;
      }
    }
  }
  DecodedCount = block_count + (pos - block);
  if (pos > block) sink.WriteBlock(block, static_cast<int>(pos - block));

  r.DecodedCount = DecodedCount;
  r.bits_used = bits.BitsUsed();
  r.bits_past_end = bits.BitsPastEnd();
}

using StreamDecoder = BasicStreamDecoder<LookupModel>;

}  // namespace lzhuf
