// The public decoding forms over the decoder's model and tables.
#include <new>

#include "lzhuf/decode.h"
#include "codec/lookup_model.h"
#include "codec/stream_decoder.h"
#include "codec/verdict.h"

namespace lzhuf {
namespace {

// Writes into the caller's buffer up to its capacity; a last match's bytes
// past the stated length are dropped there.
struct BufferSink {
  uint8_t* out;
  size_t capacity;
  size_t written = 0;
  void WriteBlock(const uint8_t* data, int count) {
    for (int i = 0; i < count && written < capacity; ++i) out[written++] = data[i];
  }
};

// Bits for the piecewise decoder: the wide reader's interface over the
// caller's current input piece. The decoder only starts an item when the
// buffered bits and the piece hold enough for any item, or the input ends
// (then missing bytes read as 0, as in every reader).
class PieceBits : public BitWindow {
 public:
  // An item takes at most 21 bits of symbol (the tree is shallower than
  // 22 levels at a root count of 0x8000) and 14 of position; Ensure(32)
  // then Ensure(14) may hold up to 46.
  static constexpr int kItemBits = 48;

  void Attach(const uint8_t* p, const uint8_t* end, bool ends) {
    p_ = p;
    end_ = end;
    ends_ = ends;
  }
  const uint8_t* position() const { return p_; }
  bool ItemReady() const { return ends_ || AvailableBits() >= kItemBits; }
  // Takes the rest of a piece too short for an item (it fits: fewer than
  // kItemBits in all).
  void Absorb() {
    while (p_ != end_) Take();
  }
  uint64_t AvailableBits() const { return static_cast<uint64_t>(count_) + 8 * static_cast<uint64_t>(end_ - p_); }
  // For a try at an item on the bits at hand: missing bytes read as 0.
  void SetEnds(bool ends) { ends_ = ends; }
  // After a try that needed no missing bit: the zero bytes it appended are
  // dropped, so the next real bytes follow the real ones.
  void DropMissing() {
    count_ -= static_cast<int>(8 * input_.missing);
    window_ = count_ == 0 ? 0 : window_ & (~uint64_t{0} << (64 - count_));
    input_.fetched -= input_.missing;
    input_.missing = 0;
  }

  bool Ensure(int n) {
    while (count_ < n) Take();
    return true;
  }
  int ReadBit() {
    Ensure(1);
    return TakeBit();
  }
  int ReadByte() {
    Ensure(8);
    return TakeByte();
  }
  uint64_t BytesHeld() const { return input_.fetched - input_.missing; }

 private:
  void Take() { Append(p_ != end_ ? *p_++ : -1); }

  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool ends_ = false;
};

}  // namespace

int64_t DecodedSize(const uint8_t* data, size_t size) {
  if (size < 4) return -1;
  const uint8_t h[4] = {data[0], data[1], data[2], data[3]};
  const int32_t n = StreamLengthOf(h);
  return n < 1 ? -1 : n;
}

Status Decompress(const uint8_t* data, size_t size, uint8_t* out, size_t capacity, size_t* written) {
  if (written) *written = 0;
  const int64_t stated = DecodedSize(data, size);
  if (stated > 0 && static_cast<uint64_t>(stated) > capacity) return Status::kOutputTooSmall;
  if (size < 4) {
    // Ends inside the length field: nothing to decode.
    uint8_t h[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < size; ++i) h[i] = data[i];
    DecodeResult r;
    r.header_bytes = static_cast<int>(size);
    r.StreamLength = StreamLengthOf(h);
    r.bad_length = r.StreamLength < 1;
    return Judge(r, static_cast<int64_t>(size));
  }
  StreamDecoder* decoder = new (std::nothrow) StreamDecoder;
  if (!decoder) return Status::kOutOfMemory;
  MemorySource source(data, size);
  BufferSink sink{out, capacity};
  DecodeOptions options;
  options.stop_past_end = true;
  const DecodeResult r = decoder->DecodeStream(source, sink, NoProgress{}, options);
  delete decoder;
  if (written) *written = sink.written;
  return Judge(r, static_cast<int64_t>(size));
}

struct Decoder::State {
  LookupModel model;
  uint8_t window[WindowSize];
  PieceBits bits;
  DecodeResult result;
  uint8_t header[4] = {0, 0, 0, 0};
  bool started = false;  // the header is read and the model is set up
  bool done = false;     // no more items: complete, or cut by the end
  Status sticky = Status::kMore;  // a final verdict, once there is one
  unsigned window_pos = InitialWindowPos;
  unsigned deliver_at = InitialWindowPos;  // next window byte to hand out
  int pending = 0;                         // bytes decoded, not yet handed out
  int64_t delivered = 0;

  void Start() {
    result.StreamLength = StreamLengthOf(header);
    started = true;
    result.bad_length = result.StreamLength < 1;
    // A stream that ends inside its length field decodes to nothing.
    if (result.bad_length || result.header_bytes < 4) {
      done = true;
      return;
    }
    model.InitModel();
    __builtin_memset(window, WindowFill, InitialWindowPos);
    __builtin_memset(window + InitialWindowPos, 0, WindowSize - InitialWindowPos);
  }

  void DecodeItem() {
    deliver_at = window_pos;
    const int s = model.DecodeSymbol(bits);
    int length = 1;
    if (s < 256) {
      window[window_pos] = static_cast<uint8_t>(s);
      window_pos = (window_pos + 1) & (WindowSize - 1);
    } else {
      const int d = DecodePosition(bits);
      const unsigned start = (window_pos - static_cast<unsigned>(d) - 1) & (WindowSize - 1);
      length = s - 253;
      // Byte by byte: a source that reaches the write position repeats
      // what this match has just produced.
      for (int k = 0; k < length; ++k) {
        window[window_pos] = window[(start + static_cast<unsigned>(k)) & (WindowSize - 1)];
        window_pos = (window_pos + 1) & (WindowSize - 1);
      }
    }
    const int64_t before = result.DecodedCount;
    result.DecodedCount += length;
    const int64_t room = result.StreamLength - before;
    pending = static_cast<int>(length < room ? length : room);
  }
};

Decoder::Decoder() : state_(new (std::nothrow) State) {}
Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;

void Decoder::Reset() {
  if (state_) *state_ = State{};
}

int64_t Decoder::stream_length() const {
  return state_ && state_->started ? state_->result.StreamLength : -1;
}
int64_t Decoder::produced() const { return state_ ? state_->delivered : 0; }

Status Decoder::Decode(InBuffer& in, OutBuffer& out, bool input_ends) {
  if (!state_) return Status::kOutOfMemory;
  State& s = *state_;
  if (s.sticky != Status::kMore) {
    // Only a clean end stays open to more input, which is then unused.
    if (s.sticky == Status::kOk && in.pos < in.size) s.sticky = Status::kTrailingBytes;
    return s.sticky;
  }
  DecodeResult& r = s.result;
  while (!s.started && r.header_bytes < 4 && in.pos < in.size) s.header[r.header_bytes++] = in.data[in.pos++];
  if (!s.started) {
    if (r.header_bytes < 4 && !input_ends) return Status::kMore;
    s.Start();
  }

  s.bits.Attach(in.data + in.pos, in.data + in.size, input_ends);
  for (;;) {
    while (s.pending > 0 && out.pos < out.size) {
      out.data[out.pos++] = s.window[s.deliver_at];
      s.deliver_at = (s.deliver_at + 1) & (WindowSize - 1);
      --s.pending;
      ++s.delivered;
    }
    if (s.pending > 0 || s.done) break;
    if (r.DecodedCount >= r.StreamLength) {
      s.done = true;
      break;
    }
    if (!s.bits.ItemReady()) {
      // The piece may end the stream: try the item on the bits at hand
      // (only near the end, where items that few bits can hold may finish
      // it), and take it back if it needed more.
      const int64_t left = r.StreamLength - r.DecodedCount;
      if (left > MaxMatch * static_cast<int64_t>(s.bits.AvailableBits())) {
        s.bits.Absorb();
        break;
      }
      if (!spare_) spare_.reset(new (std::nothrow) State);
      if (!spare_) return Status::kOutOfMemory;
      *spare_ = s;
      s.bits.SetEnds(true);
      s.DecodeItem();
      if (s.bits.BitsPastEnd() > 0) {
        s = *spare_;
        s.bits.Absorb();
        break;
      }
      s.bits.DropMissing();
      s.bits.SetEnds(false);
      continue;
    }
    s.DecodeItem();
    // A stream cut short ends at the first item that needed a missing bit.
    if (s.bits.BitsPastEnd() > 0) s.done = true;
  }
  in.pos = static_cast<size_t>(s.bits.position() - in.data);
  s.bits.Attach(nullptr, nullptr, false);
  if (!s.done || s.pending > 0) return Status::kMore;

  r.bits_used = s.bits.BitsUsed();
  r.bits_past_end = s.bits.BitsPastEnd();
  r.stopped_early = r.DecodedCount < r.StreamLength;
  const int64_t seen = r.header_bytes + static_cast<int64_t>(s.bits.BytesHeld()) +
                       static_cast<int64_t>(in.size - in.pos);
  const Status verdict = Judge(r, seen);
  if (verdict != Status::kOk || input_ends) s.sticky = verdict;
  return verdict;
}

}  // namespace lzhuf
