#include <gtest/gtest.h>

#include "codec/code_tables.h"
#include "codec/stream_encoder.h"

namespace {

using lzhuf::StandardCodeTables;

TEST(CodeTables, PositionTablesAtRangeBorders) {
  struct Row {
    int index, upper, length;
  };
  const Row rows[] = {
      {0, 0, 3},    {31, 0, 3},   {32, 1, 4},   {79, 3, 4},   {80, 4, 5},   {143, 11, 5},
      {144, 12, 6}, {191, 23, 6}, {192, 24, 7}, {239, 47, 7}, {240, 48, 8}, {255, 63, 8},
  };
  const auto& t = StandardCodeTables();
  for (const Row& r : rows) {
    EXPECT_EQ(t.PositionCodeTable[r.index], r.upper) << "index " << r.index;
    EXPECT_EQ(t.PositionLengthTable[r.index], r.length) << "index " << r.index;
  }
}

// The encoder's prefixes are the inverse of the decoder's tables: every
// 8-bit index that starts with u's prefix maps back to u and its length.
TEST(CodeTables, EncoderPrefixesInvertTheTables) {
  const auto& t = StandardCodeTables();
  int owned = 0;
  for (int u = 0; u < 64; ++u) {
    const lzhuf::PositionPrefix p = lzhuf::PositionPrefixOf(u);
    ASSERT_GE(p.bits, 3);
    ASSERT_LE(p.bits, 8);
    const int first = p.code << (8 - p.bits);
    for (int i = first; i < first + (1 << (8 - p.bits)); ++i) {
      EXPECT_EQ(t.PositionCodeTable[i], u);
      EXPECT_EQ(t.PositionLengthTable[i], p.bits);
      ++owned;
    }
  }
  EXPECT_EQ(owned, 256);
}

}  // namespace
