#include "bundle/bundle_header.h"

namespace bundle {
namespace {

constexpr int64_t kInt32Max = 2147483647;
constexpr int64_t kKeptDigits = 32;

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

SizeField ReadRadix(const char* s, size_t n, size_t i, int base) {
  int64_t v = 0;
  for (; i < n; ++i) {
    const int d = DigitValue(s[i], base);
    if (d < 0) break;
    v = v * base + d;
    if (v > kInt32Max) return {true, 0};
  }
  return Fits(false, v);
}

bool Ignored(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

size_t TrimName(const char* header, size_t size, const char** start) {
  size_t b = 0, e = size < kNameWidth ? size : kNameWidth;
  while (b < e && header[b] == ' ') ++b;
  while (e > b && header[e - 1] == ' ') --e;
  *start = header + b;
  return e - b;
}

SizeField ReadSizeField(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;

  if (i < n && s[i] == '&') {
    ++i;
    if (i < n && Upper(s[i]) == 'H') return ReadRadix(s, n, i + 1, 16);
    if (i < n && Upper(s[i]) == 'O') return ReadRadix(s, n, i + 1, 8);
    return ReadRadix(s, n, i, 8);
  }

  // The value is digits x 10^scale, kept as text so no rounding creeps in.
  bool negative = false;
  bool seen_sign = false, seen_point = false, seen_digit = false;
  // Significant digits, no leading zeros; past the kept ones only the
  // count and whether any is not 0 matter, since a value that fits has at
  // most 10 digits before the point.
  char digits[kKeptDigits];
  int64_t kept = 0, beyond = 0;
  bool nonzero_beyond = false;
  int64_t scale = 0;
  for (; i < n; ++i) {
    const char c = Upper(s[i]);
    if (Ignored(c)) continue;
    if (c >= '0' && c <= '9') {
      seen_digit = true;
      if (c != '0' || kept > 0) {
        if (kept < kKeptDigits) {
          digits[kept++] = c;
        } else {
          ++beyond;
          nonzero_beyond = nonzero_beyond || c != '0';
        }
      }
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
  if (i < n && (Upper(s[i]) == 'E' || Upper(s[i]) == 'D')) {
    ++i;
    bool exp_negative = false, exp_sign = false, exp_digit = false;
    int64_t exponent = 0;
    for (; i < n; ++i) {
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
  if (!nonzero_beyond) {
    scale += beyond;
    beyond = 0;
    while (kept > 0 && digits[kept - 1] == '0') {
      --kept;
      ++scale;
    }
  }
  if (kept == 0) return {false, 0};

  const int64_t whole_digits = kept + beyond + scale;
  if (whole_digits > 10) return {true, 0};
  if (whole_digits < 0) return {false, 0};  // below 0.1

  int64_t magnitude = 0;
  for (int64_t k = 0; k < whole_digits; ++k) {
    magnitude = magnitude * 10 + (k < kept ? digits[k] - '0' : 0);
  }
  if (whole_digits < kept + beyond) {
    // The fraction has no trailing zeros, so it is exactly one half only
    // when it is the single digit 5. It starts within the kept digits,
    // since whole_digits is at most 10.
    const char first = digits[whole_digits];
    const bool more = whole_digits + 1 < kept || nonzero_beyond;
    if (first > '5' || (first == '5' && (more || magnitude % 2 == 1))) ++magnitude;
  }
  return Fits(negative, magnitude);
}

}  // namespace bundle
