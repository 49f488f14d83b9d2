// How a face's console turns the core's text into its own: the line end
// "\n" as CR LF where the console wants it, and bytes from a file shown
// with whatever would be a control on that console as '?'. Freestanding
// templates over the face's raw writer, put(const char*, size_t).
#pragma once
#include <stddef.h>

namespace platform {

template <class Put>
void WriteWithCrLf(const char* bytes, size_t size, Put&& put) {
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != '\n') continue;
    put(bytes + start, i - start);
    put("\r\n", 2);
    start = i + 1;
  }
  put(bytes + start, size - start);
}

// Codes below 32 are controls on every console. Where `c1` is set (a
// terminal or a Windows console), so are 127 and the C1 codes 0x80-0x9F,
// and C2 80 - C2 9F, which a UTF-8 terminal reads as one C1 control and
// which becomes one '?'. Bytes from 0xA0 up stay as they are.
template <class Put>
void WriteMasked(const char* bytes, size_t size, bool c1, Put&& put) {
  char shown[64];
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char u = static_cast<unsigned char>(bytes[i]);
    bool control = u < 32;
    if (c1) {
      const bool utf8_c1 = u == 0xC2 && i + 1 < size &&
                           static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
      if (utf8_c1) ++i;
      control = control || u == 127 || (u >= 0x80 && u <= 0x9F) || utf8_c1;
    }
    shown[n++] = control ? '?' : bytes[i];
    if (n == sizeof shown) {
      put(shown, n);
      n = 0;
    }
  }
  put(shown, n);
}

}  // namespace platform
