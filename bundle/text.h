// A piece of text by pointer and length, for the freestanding name rules
// and the platform faces alike. Freestanding.
#pragma once
#include <stddef.h>

namespace bundle {

// A piece of text by pointer and length; it may hold any byte, 0 included
// (a member name is 12 bytes of a file).
struct Text {
  const char* data = "";
  size_t size = 0;
  constexpr Text() = default;
  constexpr Text(const char* s) : data(s), size(__builtin_strlen(s)) {}
  constexpr Text(const char* s, size_t n) : data(s), size(n) {}
  // Anything with data() and size(), such as std::string_view.
  template <class S>
    requires requires(const S& s) {
      s.data();
      s.size();
    }
  constexpr Text(const S& s) : data(s.data()), size(s.size()) {}
};

}  // namespace bundle
