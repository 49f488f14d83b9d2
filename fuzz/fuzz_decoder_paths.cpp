// Arbitrary bytes as a compressed stream, through every path the decoder
// has. The reference is the plain decoder (the tree walked bit by bit, a
// ring window, a separate output block) over the byte-at-a-time BitReader.
// The shipped decoder (lookup table, linear buffer) over that reader, the
// wide reader over memory, the wide reader over a source that hands out
// uneven pieces, and the paced reader over the installer's block source
// must give the same output blocks, progress counts and DecodeResult, and
// so must the shipped decoder with other table widths. The paced reader
// must also make the same file reads as the plain one, at the same points
// between output blocks and progress counts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "codec/lzhuf.h"
#include "fuzz/check.h"
#include "tests/lzhuf/plain_stream_decoder.h"

namespace {

// As in fuzz_stream_decoder: a stated length near 2^31 is not slow.
int64_t OutputLimit(size_t size) {
  const int64_t proportional = 4096 + 16 * static_cast<int64_t>(size);
  return proportional < (int64_t{1} << 20) ? proportional : int64_t{1} << 20;
}

// Everything a decode shows outside: blocks written (their bytes hashed),
// progress counts and, for file sources, the reads, in order.
struct Trace {
  std::vector<int64_t> events;
  uint64_t hash = 1469598103934665603ull;
  void Block(const uint8_t* data, int count) {
    for (int i = 0; i < count; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    events.push_back(count);
  }
  void Progress(int64_t count) { events.push_back(-count); }
  void Read(int n, int got) { events.push_back(INT64_MIN + n * 65536 + got); }
};

struct TraceSink {
  Trace& trace;
  void WriteBlock(const uint8_t* data, int count) { trace.Block(data, count); }
};

// Memory without bulk access: the plain BitReader.
class NarrowSource {
 public:
  NarrowSource(const uint8_t* data, size_t size) : memory_(data, size) {}
  int ReadHeader(uint8_t (&header)[4]) { return memory_.ReadHeader(header); }
  int FetchByte() { return memory_.FetchByte(); }

 private:
  lzhuf::MemorySource memory_;
};

// Bulk access in pieces whose sizes come from the input itself, as a file
// source's reads may end anywhere.
class PieceSource {
 public:
  PieceSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int ReadHeader(uint8_t (&header)[4]) {
    int n = 0;
    while (n < 4 && pos_ < size_) header[n++] = data_[pos_++];
    piece_end_ = pos_;
    return n;
  }
  int FetchByte() { return pos_ < size_ ? data_[pos_++] : -1; }
  size_t Peek(const uint8_t** data) {
    if (pos_ == piece_end_) {
      const size_t want = 1 + (size_ ? data_[(pieces_++ * 7) % size_] % 23 : 0);
      piece_end_ = pos_ + (want < size_ - pos_ ? want : size_ - pos_);
    }
    *data = data_ + pos_;
    return piece_end_ - pos_;
  }
  void Skip(size_t n) {
    Check(n <= piece_end_ - pos_);
    pos_ += n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t piece_end_ = 0;
  size_t pieces_ = 0;
};

// The read side of the file access layer over memory, tracing each read.
class TracedFile {
 public:
  TracedFile(const uint8_t* data, size_t size, Trace& trace)
      : data_(data), size_(static_cast<int32_t>(size)), trace_(trace) {}
  int32_t FileSize() const { return size_; }
  int32_t FilePosition() const { return pos_; }
  int ReadBytes(uint8_t* out, int n) {
    const int32_t left = size_ > pos_ ? size_ - pos_ : 0;
    const int got = n < left ? n : left;
    std::memcpy(out, data_ + pos_, static_cast<size_t>(got));
    pos_ += got;
    trace_.Read(n, got);
    return got;
  }

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t pos_ = 0;
  Trace& trace_;
};

// The installer's block source with its held bytes hidden: the plain
// BitReader over the same reads.
class NarrowBlocks {
 public:
  explicit NarrowBlocks(TracedFile& file) : blocks_(file) {}
  int ReadHeader(uint8_t (&header)[4]) { return blocks_.ReadHeader(header); }
  int FetchByte() { return blocks_.FetchByte(); }

 private:
  lzhuf::BlockByteSource<TracedFile> blocks_;
};

static_assert(std::is_same_v<lzhuf::BitReaderFor<NarrowSource>, lzhuf::BitReader<NarrowSource>>);
static_assert(std::is_same_v<lzhuf::BitReaderFor<PieceSource>, lzhuf::WideBitReader<PieceSource>>);
static_assert(std::is_same_v<lzhuf::BitReaderFor<lzhuf::BlockByteSource<TracedFile>>,
                             lzhuf::PacedBitReader<lzhuf::BlockByteSource<TracedFile>>>);

void Same(const lzhuf::DecodeResult& a, const Trace& ta, const lzhuf::DecodeResult& b, const Trace& tb) {
  Check(a.bad_length == b.bad_length && a.header_bytes == b.header_bytes);
  Check(a.StreamLength == b.StreamLength && a.DecodedCount == b.DecodedCount);
  Check(a.bits_used == b.bits_used && a.bits_past_end == b.bits_past_end);
  Check(a.stopped_early == b.stopped_early);
  Check(ta.hash == tb.hash && ta.events == tb.events);
}

template <class Decoder = lzhuf::StreamDecoder, class Source>
lzhuf::DecodeResult Run(Source& source, Trace& trace, const lzhuf::DecodeOptions& options) {
  TraceSink sink{trace};
  auto decoder = std::make_unique<Decoder>();
  return decoder->DecodeStream(source, sink, [&](int64_t count) { trace.Progress(count); }, options);
}

// A table one bit wide refreshes on nearly every exchange; one of twelve
// bits holds most codes whole.
template <int Bits>
using WidthDecoder = lzhuf::BasicStreamDecoder<lzhuf::BasicLookupModel<Bits>>;

template <class Decoder>
void SameOverMemory(const uint8_t* data, size_t size, const lzhuf::DecodeOptions& options,
                    const lzhuf::DecodeResult& reference, const Trace& reference_trace) {
  Trace t;
  lzhuf::MemorySource memory(data, size);
  const lzhuf::DecodeResult r = Run<Decoder>(memory, t, options);
  Same(reference, reference_trace, r, t);
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  lzhuf::DecodeOptions options;
  options.output_limit = OutputLimit(size);
  // The last byte also picks whether the decode stops at the first bit past
  // the end, as the tools do, or runs on as the installer does.
  options.stop_past_end = size > 0 && (data[size - 1] & 1) != 0;

  Trace plain_trace;
  NarrowSource plain(data, size);
  const lzhuf::DecodeResult reference = Run<lzhuf::PlainStreamDecoder>(plain, plain_trace, options);

  {
    Trace t;
    NarrowSource narrow(data, size);
    const lzhuf::DecodeResult r = Run(narrow, t, options);
    Same(reference, plain_trace, r, t);
  }
  SameOverMemory<WidthDecoder<1>>(data, size, options, reference, plain_trace);
  SameOverMemory<WidthDecoder<12>>(data, size, options, reference, plain_trace);

  {
    Trace t;
    lzhuf::MemorySource wide(data, size);
    const lzhuf::DecodeResult r = Run(wide, t, options);
    Same(reference, plain_trace, r, t);
  }
  {
    Trace t;
    PieceSource pieces(data, size);
    const lzhuf::DecodeResult r = Run(pieces, t, options);
    Same(reference, plain_trace, r, t);
  }
  {
    // Reads are part of what must match here, so both runs go through the
    // traced file.
    Trace narrow_trace;
    TracedFile narrow_file(data, size, narrow_trace);
    NarrowBlocks narrow(narrow_file);
    const lzhuf::DecodeResult n = Run<lzhuf::PlainStreamDecoder>(narrow, narrow_trace, options);
    Trace paced_trace;
    TracedFile paced_file(data, size, paced_trace);
    lzhuf::BlockByteSource<TracedFile> paced(paced_file);
    const lzhuf::DecodeResult p = Run(paced, paced_trace, options);
    Same(n, narrow_trace, p, paced_trace);
    Check(n.DecodedCount == reference.DecodedCount && n.bits_used == reference.bits_used);
  }
  return 0;
}
