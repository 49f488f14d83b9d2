#include "bundle/bundle_format.h"

#include <cstddef>

namespace bundle {
namespace {

constexpr int64_t kInt32Max = 2147483647;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int DigitValue(char c, int base) {
  int v;
  c = Upper(c);
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  } else {
    return -1;
  }
  return v < base ? v : -1;
}

SizeField Fits(bool negative, int64_t magnitude) {
  if (magnitude > kInt32Max + (negative ? 1 : 0)) return {true, 0};
  return {false, static_cast<int32_t>(negative ? -magnitude : magnitude)};
}

SizeField ReadRadix(std::string_view s, size_t i, int base) {
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i], base);
    if (d < 0) break;
    v = v * base + d;
    if (v > kInt32Max) return {true, 0};
  }
  return Fits(false, v);
}

bool Ignored(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string MemberNameOf(std::string_view header30) {
  std::string_view name = header30.substr(0, kNameWidth);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

SizeField ReadSizeField(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;

  if (i < s.size() && s[i] == '&') {
    ++i;
    if (i < s.size() && Upper(s[i]) == 'H') return ReadRadix(s, i + 1, 16);
    if (i < s.size() && Upper(s[i]) == 'O') return ReadRadix(s, i + 1, 8);
    return ReadRadix(s, i, 8);
  }

  // The value is digits x 10^scale, kept as text so no rounding creeps in.
  bool negative = false;
  bool seen_sign = false, seen_point = false, seen_digit = false;
  std::string digits;  // significant digits, no leading zeros
  int64_t scale = 0;
  for (; i < s.size(); ++i) {
    const char c = Upper(s[i]);
    if (Ignored(c)) continue;
    if (c >= '0' && c <= '9') {
      seen_digit = true;
      if (c != '0' || !digits.empty()) digits += c;
      if (seen_point) --scale;
    } else if ((c == '+' || c == '-') && !seen_sign && !seen_digit && !seen_point) {
      seen_sign = true;
      negative = c == '-';
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (i < s.size() && (Upper(s[i]) == 'E' || Upper(s[i]) == 'D')) {
    ++i;
    bool exp_negative = false, exp_sign = false, exp_digit = false;
    int64_t exponent = 0;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (Ignored(c)) continue;
      if (c >= '0' && c <= '9') {
        exp_digit = true;
        // Beyond a few hundred the value is 0 or an overflow either way.
        if (exponent < 100000) exponent = exponent * 10 + (c - '0');
      } else if ((c == '+' || c == '-') && !exp_sign && !exp_digit) {
        exp_sign = true;
        exp_negative = c == '-';
      } else {
        break;
      }
    }
    scale += exp_negative ? -exponent : exponent;
  }

  // Zeros read before the point but left out of `digits` as leading zeros
  // change nothing; zeros at the end move into the scale.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  if (digits.empty()) return {false, 0};

  const int64_t whole_digits = static_cast<int64_t>(digits.size()) + scale;
  if (whole_digits > 10) return {true, 0};
  if (whole_digits < 0) return {false, 0};  // below 0.1

  int64_t magnitude = 0;
  for (int64_t k = 0; k < whole_digits; ++k) {
    magnitude = magnitude * 10 + (k < static_cast<int64_t>(digits.size()) ? digits[k] - '0' : 0);
  }
  if (whole_digits < static_cast<int64_t>(digits.size())) {
    // The fraction has no trailing zeros, so it is exactly one half only
    // when it is the single digit 5.
    const char first = digits[static_cast<size_t>(whole_digits)];
    const bool more = whole_digits + 1 < static_cast<int64_t>(digits.size());
    if (first > '5' || (first == '5' && (more || magnitude % 2 == 1))) ++magnitude;
  }
  return Fits(negative, magnitude);
}

std::optional<std::string> FormatBundleHeader(std::string_view name, int64_t size) {
  if (name.empty() || name.size() > kNameWidth || size < 0 || size > kInt32Max) {
    return std::nullopt;
  }
  std::string h(BundleHeaderSize, ' ');
  h.replace(0, name.size(), name);
  // The last digit stands at position 24, offset 23.
  int pos = 23;
  do {
    h[static_cast<size_t>(pos--)] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size > 0);
  return h;
}

}  // namespace bundle
