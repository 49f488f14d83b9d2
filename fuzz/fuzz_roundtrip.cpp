// Encoder then decoder on arbitrary bytes: the decoded bytes must be the
// input, exactly, from a stream whose items all lie inside it.
//
// The first byte picks the settings: bits 0-3 the level, bit 4 whether
// matches may reach into the initial window, bits 5-7 a stretch factor.
// Stretching repeats the rest with every copy shifted by its index, so a
// short input still drives the model through its rebuilds (tens of
// thousands of symbols) and the encoder across its chunks. The top bit of
// the last byte gives the parse a second thread.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/lzhuf.h"
#include "fuzz/check.h"

namespace {

constexpr int kStretch[8] = {1, 1, 1, 1, 2, 8, 32, 128};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const uint8_t mode = data[0];
  lzhuf::EncoderOptions options;
  options.level = 1 + (mode & 15) % 9;
  options.prewindow_matches = (mode & 16) != 0;
  const int stretch = kStretch[mode >> 5];
  options.threads = 1 + (data[size - 1] >> 7);

  std::vector<uint8_t> input;
  input.reserve((size - 1) * static_cast<size_t>(stretch));
  for (int r = 0; r < stretch; ++r)
    for (size_t i = 1; i < size; ++i) input.push_back(static_cast<uint8_t>(data[i] + r));

  // Fed in uneven pieces, so piece boundaries fall everywhere.
  std::vector<uint8_t> stream;
  lzhuf::StreamEncoder encoder(static_cast<int64_t>(input.size()), options);
  size_t at = 0;
  for (size_t piece = 1 + data[size - 1] % 61; at < input.size(); piece = piece * 7 % 9973 + 1) {
    const size_t n = piece < input.size() - at ? piece : input.size() - at;
    encoder.Feed(input.data() + at, n, stream);
    at += n;
  }
  encoder.Finish(stream);

  std::vector<uint8_t> output;
  const lzhuf::DecodeResult r = lzhuf::DecodeToVector(stream.data(), stream.size(), output);
  Check(!r.bad_length && r.StreamLength == static_cast<int64_t>(input.size()));
  Check(r.DecodedCount == r.StreamLength && r.bits_past_end == 0);
  Check(output == input);
  return 0;
}
