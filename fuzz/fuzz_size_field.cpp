// The size field of a Bundle header read as a number, on arbitrary text.
// Besides running clean, the reading must agree with a plain model of the
// forms it can settle without doubt (decimal digits with sign, point and
// blanks; short &H, &O and & forms), keep its value when blanks are put
// inside a decimal number or its letters change case, and read back every
// size that a formatted header carries.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bundle/bundle_format.h"
#include "fuzz/check.h"

namespace {

constexpr int64_t kMax = 2147483647;
constexpr int64_t kMin = -kMax - 1;

struct Expected {
  bool overflow;
  int64_t value;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool LeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool InnerBlank(char c) { return LeadingBlank(c) || c == '\r'; }

Expected InRange(int64_t v) { return v < kMin || v > kMax ? Expected{true, 0} : Expected{false, v}; }

std::optional<Expected> Radix(std::string_view s, size_t i, int base, size_t max_digits) {
  int64_t v = 0;
  size_t n = 0;
  for (; i < s.size(); ++i, ++n) {
    const char c = s[i];
    int d = -1;
    if (IsDigit(c)) d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0 || d >= base) break;
    if (n == max_digits) return std::nullopt;
    v = v * base + d;
  }
  return Expected{false, v};
}

// nullopt where the model does not decide: exponents, lower-case & forms,
// long & forms, a carriage return before the number starts.
std::optional<Expected> Model(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && LeadingBlank(s[i])) ++i;
  if (i < s.size() && s[i] == '&') {
    ++i;
    if (i < s.size() && s[i] == 'H') return Radix(s, i + 1, 16, 7);
    if (i < s.size() && s[i] == 'O') return Radix(s, i + 1, 8, 10);
    if (i < s.size() && (s[i] == 'h' || s[i] == 'o')) return std::nullopt;
    return Radix(s, i, 8, 10);
  }
  bool negative = false, any = false;
  if (i < s.size() && s[i] == '\r') return std::nullopt;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Integer part exactly while it can still matter, then the first
  // fraction digit and whether any nonzero digit follows it.
  int64_t whole = 0;
  bool point = false, huge = false, sticky = false;
  int first_fraction = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (InnerBlank(c)) continue;
    if (IsDigit(c)) {
      any = true;
      if (!point) {
        whole = whole * 10 + (c - '0');
        if (whole > (int64_t{1} << 40)) huge = true, whole = int64_t{1} << 40;
      } else if (first_fraction < 0) {
        first_fraction = c - '0';
      } else if (c != '0') {
        sticky = true;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      return std::nullopt;
    } else {
      break;
    }
  }
  if (!any) return Expected{false, 0};
  if (huge) return Expected{true, 0};
  bool up = false;
  if (first_fraction > 5 || (first_fraction == 5 && sticky)) up = true;
  if (first_fraction == 5 && !sticky) up = (whole & 1) != 0;  // halves go to even
  const int64_t magnitude = whole + (up ? 1 : 0);
  return InRange(negative ? -magnitude : magnitude);
}

void Same(const bundle::SizeField& a, const bundle::SizeField& b) {
  Check(a.overflow == b.overflow && a.value == b.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bundle::SizeField got = bundle::ReadSizeField(text);
  if (got.overflow) Check(got.value == 0);

  if (const auto want = Model(text)) {
    Check(got.overflow == want->overflow);
    if (!want->overflow) Check(got.value == want->value);
  }

  // Decimal form: blanks inside the number, or anywhere after its first
  // character, change nothing; neither does the case of its letters.
  size_t start = 0;
  while (start < text.size() && LeadingBlank(text[start])) ++start;
  if (start < text.size() && text[start] != '&' && text[start] != '\r') {
    const size_t at = start + 1 + (size > 0 ? data[0] : 0) % (text.size() - start);
    // Built from pieces: GCC 12 misreads insert() here (-Wrestrict).
    const std::string spaced = text.substr(0, at) + " " + text.substr(at);
    Same(got, bundle::ReadSizeField(spaced));
    std::string flipped = text;
    for (char& c : flipped) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    Same(got, bundle::ReadSizeField(flipped));
  }

  // Any size a header can state reads back from its size field.
  if (size >= 4) {
    const int64_t v = (static_cast<int64_t>(data[0]) | data[1] << 8 | data[2] << 16 |
                       static_cast<int64_t>(data[3] & 0x7F) << 24);
    const auto header = bundle::FormatBundleHeader("A.B", v);
    Check(header.has_value() && header->size() == bundle::BundleHeaderSize);
    const bundle::SizeField back =
        bundle::ReadSizeField(std::string_view(*header).substr(bundle::kSizeField, bundle::kSizeWidth));
    Check(!back.overflow && back.value == v);
    Check(bundle::MemberNameOf(*header) == "A.B");
  }
  return 0;
}
