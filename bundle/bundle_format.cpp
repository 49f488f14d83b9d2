/*
 * Adapts the freestanding header readers to string types and builds fixed-width headers that those
 * readers can parse back.
 */
#include "bundle/bundle_format.h"

namespace bundle {
namespace {

constexpr int64_t kInt32Max = 2147483647;

}  // namespace

std::string MemberNameOf(std::string_view header30) {
  const char* start;
  const size_t n = TrimName(header30.data(), header30.size(), &start);
  return std::string(start, n);
}

SizeField ReadSizeField(std::string_view field) { return ReadSizeField(field.data(), field.size()); }

std::optional<std::string> FormatBundleHeader(std::string_view name, int64_t size) {
  if (name.empty() || name.size() > kNameWidth || size < 0 || size > kInt32Max) {
    return std::nullopt;
  }
  std::string h(BundleHeaderSize, ' ');
  h.replace(0, name.size(), name);
  // The last digit stands at position 24, offset 23.
  int pos = 23;
  // Digits are written right to left, and the do-while gives size 0 its single '0'. The largest
  // size has 10 digits and reaches offset 14, the field's first byte.
  do {
    h[static_cast<size_t>(pos--)] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size > 0);
  return h;
}

}  // namespace bundle
