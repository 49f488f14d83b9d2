// What every call of the codec reports, and the stream's length limit.
// Freestanding, so the installer's core can judge a decode the same way.
#pragma once
#include <stdint.h>

namespace lzhuf {

// A stream states its length in a signed 32-bit field.
inline constexpr int32_t MaxStreamLength = 0x7FFFFFFF;

enum class Status : int {
  kOk = 0,
  // Progress of the streaming forms, not an error: call again with more
  // input or more output room.
  kMore,
  // Decoding. A stream is whole when it states a length of 1 or more,
  // decodes to exactly that many bytes with the bits it has, and nothing
  // follows its last code byte.
  kBadLength,      // the 4-byte length is below 1
  kTruncated,      // the input ends inside the length or before the last item
  kWrongLength,    // the last match runs past the stated length
  kTrailingBytes,  // whole bytes follow the stream's last code byte
  // Encoding.
  kEmptyInput,     // a stream holds at least 1 byte
  kInputTooLong,   // more than MaxStreamLength bytes
  kInputMismatch,  // more or fewer bytes arrived than the encoder was told
  // Both.
  kOutputTooSmall, // a one-shot call's output buffer cannot hold the result
  kOutOfMemory,
};

// A short English phrase, no capital at the start, no full stop.
inline const char* StatusText(Status s) {
  switch (s) {
    case Status::kOk: return "ok";
    case Status::kMore: return "more input or output room needed";
    case Status::kBadLength: return "the stream's length is below 1";
    case Status::kTruncated: return "truncated: the stream needs bits beyond the end of its input";
    case Status::kWrongLength: return "damaged: the stream decodes to another length than it states";
    case Status::kTrailingBytes: return "bytes follow the end of the stream";
    case Status::kEmptyInput: return "empty input: a stream holds at least 1 byte";
    case Status::kInputTooLong: return "input too long: a stream holds at most 2147483647 bytes";
    case Status::kInputMismatch: return "the input's length differs from the length stated";
    case Status::kOutputTooSmall: return "the output buffer is too small";
    case Status::kOutOfMemory: return "out of memory";
  }
  return "unknown status";
}

}  // namespace lzhuf
