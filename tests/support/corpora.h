// Deterministic inputs that stress the model and the match finder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// An xorshift generator: the same seed gives the same bytes, and a shorter result is a prefix of a
// longer one. The 1 added to the state matters for seed 0, because xorshift never leaves zero.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

// Words from a small vocabulary with a skewed choice, punctuation and line
// breaks: matches of many lengths and distances.
inline std::vector<uint8_t> TextLike(size_t n, uint32_t seed) {
  static const char* const words[] = {
      "the",  "of",      "and",    "to",     "in",        "installer", "window", "stream",
      "byte", "decoder", "model",  "symbol", "position",  "count",     "tree",   "rebuild",
      "a",    "is",      "for",    "with",   "literal",   "match",     "length", "bundle",
      "file", "header",  "member", "disk",   "extract",   "program",   "DOS",    "console"};
  std::vector<uint8_t> v;
  v.reserve(n + 16);
  uint64_t x = seed + 88172645463325252ull;
  size_t line = 0;
  while (v.size() < n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const unsigned r = static_cast<unsigned>(x >> 32);
    // Squaring favours the front of the list: remainders 0 to 5 all give index 0, while 31 gives
    // 961 / 32 = 30.
    const char* w = words[(r % 32) * (r % 32) / 32];
    for (const char* p = w; *p; ++p) v.push_back(static_cast<uint8_t>(*p));
    line += 1;
    if (r % 17 == 0) v.push_back(',');
    if (line % 11 == 0) {
      v.push_back('.');
      v.push_back('\n');
    } else {
      v.push_back(' ');
    }
    if (r % 101 == 0) {  // a number now and then
      // Digits come out lowest first, so 20200 is written as "00202".
      for (unsigned d = r % 100000; d; d /= 10) v.push_back(static_cast<uint8_t>('0' + d % 10));
      v.push_back(' ');
    }
  }
  // The loop stops after a whole word, so the excess is cut off here, possibly within a word.
  v.resize(n);
  return v;
}

// Run lengths go 1, 4, 13, 40, 121, 364, 96 and so on, never above 997. The byte is the low 8 bits
// of the length, 108 for 364, and the last run is trimmed to give exactly n bytes.
inline std::vector<uint8_t> Runs(size_t n) {
  std::vector<uint8_t> v;
  v.reserve(n);
  for (size_t run = 1; v.size() < n; run = run * 3 % 997 + 1)
    v.insert(v.end(), std::min(run, n - v.size()), static_cast<uint8_t>(run));
  return v;
}

// An odd factor modulo 256 only reorders the values, so each round holds every byte once: 0, 1, 2
// in the first, 0, 3, 6 in the second.
inline std::vector<uint8_t> AllByteValues(int repeats) {
  std::vector<uint8_t> v;
  for (int r = 0; r < repeats; ++r)
    for (int b = 0; b < 256; ++b) v.push_back(static_cast<uint8_t>((b * (2 * r + 1)) & 255));
  return v;
}

}  // namespace support
