/*
 * Checks the adaptive Huffman tree through its arrays and through the codes it yields. CodeString
 * and ToBits turn codes into text and back into bits, ListBits feeds such bits to DecodeSymbol,
 * and ExpectSound verifies the tree's invariants after a test has changed it. The tests go from
 * the fresh tree with its 314 leaves, through single exchanges of nodes, to the halving of the
 * counts once the root reaches 32768. InitModel comes before any other use of a model.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/huffman_model.h"

namespace {

using lzhuf::HuffmanModel;
using lzhuf::RootIndex;
using lzhuf::TableSize;

// Bits from a fixed list, then a repeating fill bit.
struct ListBits {
  std::vector<int> bits;
  int fill = 0;
  size_t used = 0;
  // Fill bits count as used too, so `used` is the full code length even when the list is empty.
  int ReadBit() { return used < bits.size() ? bits[used++] : (++used, fill); }
};

std::string CodeString(const HuffmanModel& m, int symbol) {
  int n;
  const uint32_t code = m.CodeOf(symbol, n);
  std::string s;
  // The code sits in the low n bits with the first bit to be read on top, so the string is in
  // reading order and ToBits can feed it straight back.
  for (int i = n - 1; i >= 0; --i) s += ((code >> i) & 1) ? '1' : '0';
  return s;
}

std::vector<int> ToBits(const std::string& s) {
  std::vector<int> v;
  for (char c : s) v.push_back(c - '0');
  return v;
}

// Counts sorted, internal counts the sum of their children, links inverse.
void ExpectSound(const HuffmanModel& m) {
  for (int n = 0; n < RootIndex; ++n) ASSERT_LE(m.frequency[n], m.frequency[n + 1]) << n;
  // The slot after the root holds a count above any the root can reach.
  ASSERT_EQ(m.frequency[TableSize], 0xFFFF);
  ASSERT_EQ(m.parent[RootIndex], 0);
  for (int n = 0; n < TableSize; ++n) {
    const int c = m.child[n];
    // Child values from TableSize up are leaves, standing for symbol c - TableSize. Smaller values
    // name the first of two neighbouring nodes, c and c + 1, which is why c must be even.
    if (c >= TableSize) {
      ASSERT_EQ(m.parent[c], n);
    } else {
      ASSERT_EQ(c % 2, 0);
      ASSERT_EQ(m.frequency[n], m.frequency[c] + m.frequency[c + 1]) << n;
      ASSERT_EQ(m.parent[c], n);
      ASSERT_EQ(m.parent[c + 1], n);
    }
  }
}

TEST(HuffmanModel, InitialTree) {
  HuffmanModel m;
  m.InitModel();
  EXPECT_EQ(m.frequency[RootIndex], 314);
  EXPECT_EQ(m.child[RootIndex], 624);
  EXPECT_EQ(m.parent[RootIndex], 0);
  EXPECT_EQ(m.frequency[TableSize], 65535);
  for (int s = 0; s < 314; ++s) {
    int length = 0;
    m.CodeOf(s, length);
    // These lengths fill the code space exactly: 116 codes of 9 bits and 198 of 8 give 116/512 +
    // 198/256 = 1.
    EXPECT_EQ(length, s < 116 ? 9 : 8) << s;
  }
  EXPECT_EQ(CodeString(m, 0), "110001100");
  ExpectSound(m);
}

TEST(HuffmanModel, DecodesTheInitialCodes) {
  struct Case {
    std::vector<int> bits;
    int fill;
    int symbol;
    size_t bits_used;
  };
  // Symbol 116 has the all-zero 8-bit code and symbol 115 the all-one 9-bit code, so fill bits
  // alone are enough to reach them.
  const Case cases[] = {
      {{}, 0, 116, 8},
      {{}, 1, 115, 9},
      {ToBits("110001100"), 0, 0, 9},
  };
  for (const Case& c : cases) {
    HuffmanModel m;
    m.InitModel();
    ListBits bits{c.bits, c.fill};
    EXPECT_EQ(m.DecodeSymbol(bits), c.symbol);
    EXPECT_EQ(bits.used, c.bits_used);
  }
}

TEST(HuffmanModel, FirstSymbolZeroTradesPlacesWithTheLastLeafOfCountOne) {
  HuffmanModel m;
  m.InitModel();
  ListBits bits{ToBits("110001100")};
  // Decoding also counts the symbol, so the tree has already changed when this returns.
  ASSERT_EQ(m.DecodeSymbol(bits), 0);
  EXPECT_EQ(m.parent[TableSize + 0], 313);
  EXPECT_EQ(m.parent[TableSize + 313], 0);
  EXPECT_EQ(CodeString(m, 0), "11000101");
  EXPECT_EQ(CodeString(m, 313), "110001100");
  EXPECT_EQ(m.frequency[RootIndex], 315);
  // Only that exchange: every other leaf is where it started.
  for (int s = 1; s < 313; ++s) EXPECT_EQ(m.parent[TableSize + s], s);
  ExpectSound(m);
}

TEST(HuffmanModel, RebuildsWhenTheRootReachesMaxFreq) {
  HuffmanModel m;
  m.InitModel();
  // The root starts at 314 and gains one per call, so this many calls bring it to exactly 32768
  // without a rebuild.
  const int calls_before_rebuild = 32768 - 314;
  for (int i = 0; i < calls_before_rebuild; ++i) m.UpdateModel(65);
  EXPECT_EQ(m.frequency[RootIndex], 32768);
  const int leaf = m.parent[TableSize + 65];
  EXPECT_EQ(m.frequency[leaf], 32768 - 313);

  m.UpdateModel(65);  // call 32768 - 314 + 1: halves first, then counts
  EXPECT_EQ(m.frequency[RootIndex], 16384 + 158);
  // The leaf held 32455; halving rounds up to 16228 and the new count makes it 16229. The other
  // 313 leaves go from 1 to (1 + 1) / 2 = 1, so the root is 16229 + 313 = 16542.
  EXPECT_EQ(m.frequency[m.parent[TableSize + 65]], (32768 - 312) / 2 + 1);
  for (int s = 0; s < 314; ++s) {
    if (s == 65) continue;
    EXPECT_EQ(m.frequency[m.parent[TableSize + s]], 1) << s;
  }
  ExpectSound(m);
}

TEST(HuffmanModel, TreeStaysSoundOverManyRebuilds) {
  HuffmanModel m;
  m.InitModel();
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245 + 12345;
    // Skewed symbols so that counts and ties vary.
    const int s = static_cast<int>((x >> 16) % 314) % (1 + (x >> 28) * 20);
    m.UpdateModel(s);
    if (i % 20011 == 0) ExpectSound(m);
  }
  ExpectSound(m);
}

TEST(HuffmanModel, ExchangeGoesToTheHighestNodeOfTheOldCount) {
  HuffmanModel m;
  m.InitModel();
  // Leaves 0..313 all have count 1: symbol 5's leaf rises to 2 and must
  // trade with node 313, the last count-1 node; a second symbol then trades
  // with node 312.
  m.UpdateModel(5);
  EXPECT_EQ(m.parent[TableSize + 5], 313);
  m.UpdateModel(7);
  EXPECT_EQ(m.parent[TableSize + 7], 312);
  ExpectSound(m);
}

}  // namespace
