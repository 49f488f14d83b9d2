#include "codec/code_tables.h"

namespace lzhuf {
namespace {

// Ranges of the 8-bit index: each prefix length L owns a run of upper-bit
// values, and each value owns 2^(8-L) consecutive indices.
struct PrefixRange {
  int first_upper, last_upper, bits, offset;  // prefix value = upper + offset
};
constexpr PrefixRange kRanges[] = {
    {0, 0, 3, 0}, {1, 3, 4, 1}, {4, 11, 5, 6}, {12, 23, 6, 24}, {24, 47, 7, 72}, {48, 63, 8, 192},
};

constexpr CodeTables BuildTables() {
  CodeTables t{};
  for (const PrefixRange& r : kRanges) {
    for (int u = r.first_upper; u <= r.last_upper; ++u) {
      const int span = 1 << (8 - r.bits);
      const int first = (u + r.offset) << (8 - r.bits);
      for (int i = first; i < first + span; ++i) {
        t.PositionCodeTable[i] = static_cast<int16_t>(u);
        t.PositionLengthTable[i] = static_cast<int16_t>(r.bits);
      }
    }
  }
  return t;
}

}  // namespace

constexpr CodeTables kStandardCodeTables = BuildTables();

}  // namespace lzhuf
