// Decoding a stream: one shot into a caller's buffer, or in pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lzhuf/status.h"

namespace lzhuf {

// A caller's input or output piece; `pos` advances past what a call took
// or wrote.
struct InBuffer {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};
struct OutBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

// The length a stream states, from its first 4 bytes; -1 when fewer are
// given or the length is below 1.
int64_t DecodedSize(const uint8_t* data, size_t size);

// Decodes the whole stream in `data` into `out`, which needs room for
// DecodedSize bytes. *written gets the bytes written (also on failure:
// what was decoded before the fault). Returns kOk for a whole stream,
// otherwise the first thing wrong with it.
Status Decompress(const uint8_t* data, size_t size, uint8_t* out, size_t capacity,
                  size_t* written);

// Decoding in pieces. Each call takes what it can of `in` and writes what
// it can to `out`; it returns kMore until the stream is complete, then kOk,
// or an error status, which then sticks. `input_ends` says that `in` holds
// the last of the input. A stream completes as soon as its last code byte
// has arrived; input after it is kTrailingBytes. About 13 KB of state,
// allocated by the constructor (and once more near a stream's end).
class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;

  Status Decode(InBuffer& in, OutBuffer& out, bool input_ends);
  // Ready for a new stream.
  void Reset();

  // The stated length once the 4-byte header has arrived, else -1.
  int64_t stream_length() const;
  // Bytes delivered so far.
  int64_t produced() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::unique_ptr<State> spare_;  // for a try at the stream's last items
};

}  // namespace lzhuf
