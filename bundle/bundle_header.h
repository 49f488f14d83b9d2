// The BundleHeader's two fields as the installer reads them. Freestanding:
// the installer's core on every platform uses these.
//
//   positions  1-12  member name, left-aligned, blank-padded
//             13-14  two blanks
//             15-26  size: decimal, last digit at 24, blanks at 25-26
//             27-30  four blanks
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace bundle {

// The installer file: its program (the stub), zero bytes up to this
// offset, then the Payload, a stream that runs to the end of the file.
inline constexpr int32_t PayloadOffset = 53950;

inline constexpr int BundleHeaderSize = 30;
inline constexpr int kNameField = 0;   // offset of the name field
inline constexpr int kNameWidth = 12;
inline constexpr int kSizeField = 14;  // offset of the size field
inline constexpr int kSizeWidth = 12;

// The name field (the first 12 bytes, fewer when the header is shorter)
// with blanks (code 32 only) removed at both ends: *start and the length.
size_t TrimName(const char* header, size_t size, const char** start);

struct SizeField {
  bool overflow;  // the rounded value does not fit a signed 32-bit integer
  int32_t value;  // 0 when overflow
};

// Reads a size field as a number:
//   - blanks, tabs and line feeds at the start are skipped;
//   - "&H" hex, "&O" octal, or "&" octal: digits right after, no blanks;
//   - otherwise decimal: sign, digits with at most one point, exponent
//     E or D with sign and digits; blanks, tabs, CR and LF inside are
//     ignored; reading stops at the first character that cannot continue;
//   - letters in any case; no digits gives 0;
//   - rounded to the nearest integer, halves to even.
// Exact decimal arithmetic, so "2.5" is a true half.
SizeField ReadSizeField(const char* field, size_t size);

}  // namespace bundle
