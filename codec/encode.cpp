// The public encoding forms over our stream encoder.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "lzhuf/encode.h"
#include "codec/stream_encoder.h"

namespace lzhuf {
namespace {

// Input goes to the encoder in pieces of this size, so the code waiting
// for output room stays small whatever the caller passes at once.
constexpr size_t kFeedPiece = size_t{1} << 16;

}  // namespace

// encoder is null until a Begin succeeds, and code[0, code_pos) has already gone out.
struct Encoder::State {
  std::unique_ptr<StreamEncoder> encoder;
  std::vector<uint8_t> code;  // ready, not yet written
  size_t code_pos = 0;
  bool finished = false;

  // True when all waiting code went out.
  bool Drain(OutBuffer& out) {
    // Copies what fits and remembers where it stopped: with 10 bytes waiting and room for 4,
    // code_pos becomes 4 and the next call resumes there.
    const size_t n = std::min(code.size() - code_pos, out.size - out.pos);
    // With nothing to copy, either pointer may be null, which memcpy does not allow even for zero
    // bytes.
    if (n > 0) std::memcpy(out.data + out.pos, code.data() + code_pos, n);
    out.pos += n;
    code_pos += n;
    if (code_pos < code.size()) return false;
    code.clear();
    code_pos = 0;
    return true;
  }
};

// A failed allocation leaves state_ null, which Begin, Encode and Finish report as kOutOfMemory.
Encoder::Encoder() : state_(new (std::nothrow) State) {}
Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;

Status Encoder::Begin(int64_t length, const EncoderOptions& options) {
  if (!state_) return Status::kOutOfMemory;
  const Status s = StreamEncoder::LengthStatus(length);
  // The old stream goes before the length is judged, so after a refused Begin, Encode and Finish
  // return kInputMismatch.
  state_->encoder.reset();
  state_->code.clear();
  state_->code_pos = 0;
  state_->finished = false;
  if (s != Status::kOk) return s;
  try {
    state_->encoder = std::make_unique<StreamEncoder>(length, options);
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  return Status::kOk;
}

Status Encoder::Encode(InBuffer& in, OutBuffer& out) {
  if (!state_) return Status::kOutOfMemory;
  State& s = *state_;
  if (!s.encoder || s.finished) return Status::kInputMismatch;
  try {
    // Draining comes first, so a new piece is fed only once the last one's code is out.
    while (s.Drain(out) && in.pos < in.size) {
      const size_t n = std::min(in.size - in.pos, kFeedPiece);
      const Status st = s.encoder->Feed(in.data + in.pos, n, s.code);
      if (st != Status::kOk) return st;
      in.pos += n;
    }
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  // kMore here means that output room ran out; the caller passes the rest of the input again with
  // more room.
  return s.code.empty() && in.pos == in.size ? Status::kOk : Status::kMore;
}

Status Encoder::Finish(OutBuffer& out) {
  if (!state_) return Status::kOutOfMemory;
  State& s = *state_;
  if (!s.encoder) return Status::kInputMismatch;
  if (!s.Drain(out)) return Status::kMore;
  // After kMore the caller repeats Finish; the flag makes the repeat only drain, without ending
  // the stream twice.
  if (!s.finished) {
    try {
      const Status st = s.encoder->Finish(s.code);
      if (st != Status::kOk) return st;
    } catch (const std::bad_alloc&) {
      return Status::kOutOfMemory;
    }
    s.finished = true;
  }
  return s.Drain(out) ? Status::kOk : Status::kMore;
}

Status Compress(const uint8_t* data, size_t size, uint8_t* out, size_t capacity, size_t* written,
                const EncoderOptions& options) {
  if (written) *written = 0;
  if (size > static_cast<size_t>(MaxStreamLength)) return Status::kInputTooLong;
  Encoder encoder;
  Status s = encoder.Begin(static_cast<int64_t>(size), options);
  if (s != Status::kOk) return s;
  InBuffer in{data, size, 0};
  OutBuffer o{out, capacity, 0};
  s = encoder.Encode(in, o);
  // Encode's kMore with all input taken only means code is waiting, which Finish drains first.
  // With input left, the output is full: 100000 bytes may stop at in.pos 65536, after one piece.
  if (s == Status::kOk || s == Status::kMore) s = in.pos == size ? encoder.Finish(o) : s;
  if (written) *written = o.pos;
  return s == Status::kMore ? Status::kOutputTooSmall : s;
}

}  // namespace lzhuf
