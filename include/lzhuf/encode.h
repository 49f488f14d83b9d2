// Encoding: one shot into a caller's buffer, or in pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lzhuf/decode.h"
#include "lzhuf/status.h"

namespace lzhuf {

struct EncoderOptions {
  // 1 (fastest) to 9 (smallest output); values outside are clamped.
  // Levels 1 to 6 choose greedily, with a look at the next position at
  // level 6; levels 7 to 9 plan each chunk of input as a whole for the
  // fewest bits under code lengths estimated from the chunk itself, 9 with
  // the most thorough search for matches.
  int level = 6;
  // Let matches reach into the decoder's initial window (blanks and zeros
  // before the first byte). Off, every match copies produced bytes only,
  // which decoders with another initial window also read correctly.
  bool prewindow_matches = true;
  // Threads that parse the input, in fixed chunks, while one codes them in
  // order: the stream is the same for any count. 0 takes one per core.
  // Level 9 gains most; the lower levels are bound by the coding.
  int threads = 1;
};

// The most bytes a stream of `size` input bytes can take: no code is
// longer than 24 bits, so 3 bytes per input byte, and the 4-byte length.
constexpr size_t CompressBound(size_t size) { return 3 * size + 5; }

// Encodes `data` into `out`; capacity CompressBound(size) always suffices.
Status Compress(const uint8_t* data, size_t size, uint8_t* out, size_t capacity,
                size_t* written, const EncoderOptions& options = {});

// Encoding in pieces, in constant memory (about 4 MB with one thread, 6 MB
// at level 9; each further thread about 1 MB more, 3.5 MB at level 9). The length of the
// input must be known up front: the stream starts with it.
class Encoder {
 public:
  Encoder();
  ~Encoder();
  Encoder(Encoder&&) noexcept;
  Encoder& operator=(Encoder&&) noexcept;

  // Starts a stream of exactly `length` bytes. kEmptyInput, kInputTooLong.
  Status Begin(int64_t length, const EncoderOptions& options = {});
  // Takes all of `in`, writes what fits of the code to `out`: kMore while
  // code is waiting for output room, kOk when none is; kInputMismatch for
  // input beyond the stated length.
  Status Encode(InBuffer& in, OutBuffer& out);
  // After the last input: kMore until the rest of the code is written,
  // then kOk; kInputMismatch when fewer bytes came than stated.
  Status Finish(OutBuffer& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lzhuf
