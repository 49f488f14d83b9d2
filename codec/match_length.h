// Byte-string comparison shared by the match finders.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace lzhuf {

// Leading bytes in memory order that two words loaded from memory share,
// given x, their nonzero xor.
inline int LowBytesEqual(uint64_t x) {
  if constexpr (std::endian::native == std::endian::little)
    return std::countr_zero(x) / 8;
  else
    return std::countl_zero(x) / 8;
}

// Common prefix length of a and b, at most max_len, eight bytes at a time.
inline int MatchLength(const uint8_t* a, const uint8_t* b, int max_len) {
  int len = 0;
  while (len + 8 <= max_len) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + LowBytesEqual(x ^ y);
    len += 8;
  }
  while (len < max_len && a[len] == b[len]) ++len;
  return len;
}

// Common prefix length of a source p and the bytes at cur, at most
// max_len, where head8 holds cur's first eight bytes: most sources differ
// within them, so their length comes from one load and compare.
inline int SourceLength(const uint8_t* p, const uint8_t* cur, uint64_t head8, int max_len) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  x ^= head8;
  if (x != 0) [[likely]] {
    const int len = LowBytesEqual(x);
    return len < max_len ? len : max_len;
  }
  return max_len <= 8 ? max_len : 8 + MatchLength(p + 8, cur + 8, max_len - 8);
}

}  // namespace lzhuf
