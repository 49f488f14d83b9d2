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

}  // namespace lzhuf
