// The one judgement of a finished decode, shared by the library's own
// forms, the tools and the installer. Freestanding.
#pragma once
#include <stdint.h>

#include "lzhuf/status.h"
#include "codec/stream_decoder.h"

namespace lzhuf {

// Whole bytes of `input_size` (the stream's bytes, its length field
// included) that follow the byte holding the last code bit used.
inline int64_t UnusedBytes(const DecodeResult& r, int64_t input_size) {
  if (r.header_bytes < 4 || r.bits_past_end > 0) return 0;
  const int64_t used = 4 + static_cast<int64_t>((r.bits_used + 7) / 8);
  return input_size > used ? input_size - used : 0;
}

// Decided in this order, so a damaged stream gets its first fault: a
// length below 1 (what the installer refuses outright), an input that ends
// inside the length or before the last item, a last match past the stated
// length, then bytes nobody reads. `input_size` below 0 skips the last
// check. A decode stopped early by an output limit is judged as far as
// it went.
inline Status Judge(const DecodeResult& r, int64_t input_size) {
  if (r.bad_length) return Status::kBadLength;
  if (r.header_bytes < 4 || r.bits_past_end > 0) return Status::kTruncated;
  if (!r.stopped_early && r.DecodedCount != r.StreamLength) return Status::kWrongLength;
  if (input_size >= 0 && UnusedBytes(r, input_size) > 0) return Status::kTrailingBytes;
  return Status::kOk;
}

}  // namespace lzhuf
