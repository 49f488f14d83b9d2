// Encodes a text, decodes it back in one shot and in small pieces, and
// shows what a damaged stream reports.
#include <lzhuf/codec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "The stream codes a 4096-byte window with an adaptive Huffman model.\n";
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());

  // Encode into a buffer of the worst-case size.
  std::vector<uint8_t> stream(lzhuf::CompressBound(text.size()));
  size_t stream_size = 0;
  lzhuf::EncoderOptions options;
  options.level = 9;
  lzhuf::Status s = lzhuf::Compress(data, text.size(), stream.data(), stream.size(), &stream_size, options);
  if (s != lzhuf::Status::kOk) {
    std::fprintf(stderr, "compress: %s\n", lzhuf::StatusText(s));
    return 1;
  }
  stream.resize(stream_size);

  // One shot: the stream states its decoded size.
  std::vector<uint8_t> back(static_cast<size_t>(lzhuf::DecodedSize(stream.data(), stream.size())));
  size_t written = 0;
  s = lzhuf::Decompress(stream.data(), stream.size(), back.data(), back.size(), &written);
  if (s != lzhuf::Status::kOk || written != text.size() || std::memcmp(back.data(), data, written) != 0) {
    std::fprintf(stderr, "decompress: %s\n", lzhuf::StatusText(s));
    return 1;
  }

  // In pieces: at most 5 bytes of input and 64 bytes of output room a
  // call; what a call does not take is offered again.
  lzhuf::Decoder decoder;
  std::string pieces;
  size_t fed = 0;
  do {
    const size_t n = std::min<size_t>(5, stream.size() - fed);
    lzhuf::InBuffer in{stream.data() + fed, n, 0};
    uint8_t room[64];
    lzhuf::OutBuffer out{room, sizeof room, 0};
    s = decoder.Decode(in, out, fed + n == stream.size());
    pieces.append(reinterpret_cast<const char*>(room), out.pos);
    fed += in.pos;
  } while (s == lzhuf::Status::kMore);
  if (s != lzhuf::Status::kOk || pieces != text) {
    std::fprintf(stderr, "pieces: %s\n", lzhuf::StatusText(s));
    return 1;
  }

  // A stream cut in half says so.
  s = lzhuf::Decompress(stream.data(), stream.size() / 2, back.data(), back.size(), &written);
  std::printf("lzhuf %s: %zu bytes -> %zu bytes and back; cut in half: %s\n", LZHUF_VERSION_STRING,
              text.size(), stream.size(), lzhuf::StatusText(s));
  return s == lzhuf::Status::kTruncated ? 0 : 1;
}
