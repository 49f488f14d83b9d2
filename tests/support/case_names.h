// Names for the cases of a parameterised test: readable and the same in
// every build (GoogleTest would otherwise print a case's bytes, pointers
// included, into the name CTest shows).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// "c07_12_3" for the eighth case, described as "12 3": its number keeps
// names unique, the letters and digits of the text make it readable.
inline std::string CaseName(size_t index, std::string_view text) {
  std::string name(index < 10 ? "c0" : "c");
  name += std::to_string(index);
  bool gap = true;
  for (const char c : text) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (word) {
      if (gap) name += '_';
      name += c;
    }
    gap = !word;
  }
  return name;
}

}  // namespace support
