// Arbitrary bytes as a compressed stream. The decoder must stay inside its
// buffers, stop where the length says (or at our cap), and give the same
// bytes whether it reads from memory or through the installer's block
// source over a file. The one-shot and the piecewise public forms must
// agree with each other on the bytes and the status.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/lzhuf.h"
#include "fuzz/check.h"

namespace {

// A stated length near 2^31 must not make a slow input: the output is
// capped in proportion to the input, which still lets a few bytes run on
// for a while on the zero bits past their end.
int64_t OutputLimit(size_t size) {
  const int64_t proportional = 4096 + 16 * static_cast<int64_t>(size);
  return proportional < (int64_t{1} << 20) ? proportional : int64_t{1} << 20;
}

struct DigestSink {
  int64_t bytes = 0;
  uint64_t hash = 1469598103934665603ull;
  void WriteBlock(const uint8_t* data, int count) {
    Check(count >= 1 && count <= 4096);
    for (int i = 0; i < count; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    bytes += count;
  }
};

// The read side of the file access layer, over memory.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int32_t>(size)) {}
  int32_t FileSize() const { return size_; }
  int32_t FilePosition() const { return pos_; }
  int ReadBytes(uint8_t* out, int n) {
    Check(n >= 0 && n <= 32767);
    const int32_t left = size_ > pos_ ? size_ - pos_ : 0;
    const int got = n < left ? n : left;
    std::memcpy(out, data_ + pos_, static_cast<size_t>(got));
    pos_ += got;
    return got;
  }

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t pos_ = 0;
};

struct ProgressCheck {
  int64_t last = 0;
  void operator()(int64_t count) {
    Check(count > last);
    last = count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  lzhuf::DecodeOptions options;
  const int64_t limit = OutputLimit(size);
  options.output_limit = limit;

  DigestSink from_memory;
  lzhuf::MemorySource memory(data, size);
  ProgressCheck progress;
  lzhuf::StreamDecoder decoder;
  const lzhuf::DecodeResult r = decoder.DecodeStream(memory, from_memory, progress, options);

  Check(r.header_bytes == static_cast<int>(size < 4 ? size : 4));
  if (r.bad_length) {
    Check(r.StreamLength < 1 && from_memory.bytes == 0);
  } else {
    const int64_t goal = r.StreamLength < limit ? r.StreamLength : limit;
    // A last match may run on by at most 59 bytes; nothing is cut short.
    Check(r.DecodedCount >= goal && r.DecodedCount < goal + 60);
    Check(from_memory.bytes == r.DecodedCount);
    Check(r.bits_past_end <= r.bits_used);
    Check(r.stopped_early == (r.DecodedCount < r.StreamLength));
    Check(progress.last > 0 && progress.last <= r.DecodedCount);
  }

  DigestSink from_file;
  MemoryFile file(data, size);
  lzhuf::BlockByteSource<MemoryFile> blocks(file);
  lzhuf::StreamDecoder second;
  const lzhuf::DecodeResult b = second.DecodeStream(blocks, from_file, lzhuf::NoProgress{}, options);
  Check(b.bad_length == r.bad_length && b.StreamLength == r.StreamLength);
  Check(b.DecodedCount == r.DecodedCount && b.bits_used == r.bits_used);
  Check(from_file.bytes == from_memory.bytes && from_file.hash == from_memory.hash);

  // The public forms, on streams short enough to decode whole.
  const int64_t stated = lzhuf::DecodedSize(data, size);
  if (stated > limit) return 0;
  std::vector<uint8_t> whole(static_cast<size_t>(stated > 0 ? stated : 0));
  size_t written = 0;
  const lzhuf::Status one_shot = lzhuf::Decompress(data, size, whole.data(), whole.size(), &written);
  Check(written <= whole.size());
  // Pieces sized by the input's own bytes, so the fuzzer steers them.
  lzhuf::Decoder pieces;
  std::vector<uint8_t> got;
  size_t fed = 0;
  size_t step = 0;
  lzhuf::Status st;
  do {
    const size_t in_room = 1 + (size ? data[step % size] % 13 : 0);
    const size_t out_room = 1 + (size ? data[(step + 1) % size] % 97 : 0);
    ++step;
    const size_t n = in_room < size - fed ? in_room : size - fed;
    lzhuf::InBuffer in{data + fed, n, 0};
    uint8_t room[97];
    lzhuf::OutBuffer out{room, out_room, 0};
    st = pieces.Decode(in, out, fed + n == size);
    Check(in.pos <= n && out.pos <= out_room);
    got.insert(got.end(), room, room + out.pos);
    fed += in.pos;
  } while (st == lzhuf::Status::kMore || (st == lzhuf::Status::kOk && fed < size));
  Check(st == one_shot);
  Check(got.size() == written && std::equal(got.begin(), got.end(), whole.begin()));
  return 0;
}
