// The Bundle: entries of a 30-character text header followed by the
// member's bytes.
//
//   positions  1-12  member name, left-aligned, blank-padded
//             13-14  two blanks
//             15-26  size: decimal, last digit at 24, blanks at 25-26
//             27-30  four blanks
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bundle {

inline constexpr int BundleHeaderSize = 30;
inline constexpr int kNameField = 0;   // offset of the name field
inline constexpr int kNameWidth = 12;
inline constexpr int kSizeField = 14;  // offset of the size field
inline constexpr int kSizeWidth = 12;

// Positions 1-12 with blanks (code 32 only) removed at both ends. A shorter
// header gives what it holds.
std::string MemberNameOf(std::string_view header30);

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
SizeField ReadSizeField(std::string_view field);

// The 30-character header for a member; nullopt when the name is empty or
// longer than 12 characters, or the size is negative or above 2^31 - 1.
std::optional<std::string> FormatBundleHeader(std::string_view name, int64_t size);

}  // namespace bundle
