// The varying part of the tool's temporary names, the same on every
// system the file layer is built for.
#pragma once
#include <cstdint>
#include <string>

namespace tools::fs {

// Six name characters that differ between tries and between processes
// (the caller seeds `state`); exclusive creation settles any clash.
inline std::string Suffix(uint64_t& state) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  std::string s;
  for (int i = 0; i < 6; ++i, z /= 62) s += kChars[z % 62];
  return s;
}

}  // namespace tools::fs
