#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "codec/huffman_model.h"
#include "codec/lookup_model.h"

namespace {

using lzhuf::HuffmanModel;
using lzhuf::SymbolCount;
using lzhuf::TableSize;

// A wide reader's interface over one symbol's code placed at the top of a
// word, with zero bits after it.
struct WordBits {
  uint64_t window;
  int used = 0;
  uint64_t Window() const { return window << used; }
  bool Ensure(int) { return true; }
  void Consume(int n) { used += n; }
  int ReadBit() { return static_cast<int>((window << used++) >> 63); }
};

// Symbol sequences that drive the model through different shapes.
enum class Sequence { kSkewed, kUniform, kOneSymbol };
struct Case {
  const char* name;
  Sequence sequence;
};
const Case kCases[] = {
    {"skewed", Sequence::kSkewed},
    {"uniform", Sequence::kUniform},
    {"one_symbol", Sequence::kOneSymbol},
};

struct Symbols {
  Sequence sequence;
  uint32_t state = 12345;
  int Next() {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 8;
    switch (sequence) {
      case Sequence::kSkewed:
        // Mostly a few literals, now and then any symbol.
        return (r & 7) != 0 ? static_cast<int>(r % 11) * 7 : static_cast<int>((r >> 3) % SymbolCount);
      case Sequence::kUniform:
        return static_cast<int>(r % SymbolCount);
      case Sequence::kOneSymbol:
        return 300;
    }
    return 0;
  }
};

// Every entry is what walking its bits through the tree gives.
template <class Model>
void ExpectTableMatchesTree(const Model& m) {
  for (int p = 0; p < Model::kEntries; ++p) {
    int c = m.child[lzhuf::RootIndex];
    int steps = 0;
    while (c < TableSize && steps < Model::kBits) {
      c = m.child[c + ((p >> (Model::kBits - 1 - steps)) & 1)];
      ++steps;
    }
    ASSERT_EQ(m.entry[p], steps << 12 | c) << "entry " << p;
  }
}

template <class Model>
void RunCase(const Case& test_case, int updates, int check_every) {
  SCOPED_TRACE(test_case.name);
  auto plain = std::make_unique<HuffmanModel>();
  auto fast = std::make_unique<Model>();
  plain->InitModel();
  fast->InitModel();
  Symbols symbols{test_case.sequence};
  for (int u = 0; u < updates; ++u) {
    const int s = symbols.Next();
    // The shipped walk finds the symbol from its code, and takes its bits.
    int length;
    const uint32_t code = plain->CodeOf(s, length);
    WordBits bits{static_cast<uint64_t>(code) << (64 - length)};
    ASSERT_EQ(fast->DecodeSymbol(bits), s) << "update " << u;
    ASSERT_EQ(bits.used, length) << "update " << u;
    plain->UpdateModel(s);
    fast->StoreCounts();
    ASSERT_EQ(std::memcmp(plain->frequency, fast->frequency, sizeof plain->frequency), 0) << u;
    ASSERT_EQ(std::memcmp(plain->child, fast->child, sizeof plain->child), 0) << u;
    // The decoder's model links the root to a node above it.
    ASSERT_EQ(fast->parent[lzhuf::RootIndex], Model::kAboveRoot);
    fast->parent[lzhuf::RootIndex] = plain->parent[lzhuf::RootIndex];
    ASSERT_EQ(std::memcmp(plain->parent, fast->parent, sizeof plain->parent), 0) << u;
    fast->parent[lzhuf::RootIndex] = Model::kAboveRoot;
    if (u % check_every == 0) ExpectTableMatchesTree(*fast);
    if (testing::Test::HasFatalFailure()) return;
  }
  ExpectTableMatchesTree(*fast);
}

// Beyond 40000 updates every sequence has rebuilt the tree at least once.
TEST(LookupModel, StaysTheTreeAndItsTableAcrossExchangesAndRebuilds) {
  for (const Case& c : kCases) {
    RunCase<lzhuf::BasicLookupModel<1>>(c, 40000, 1);
    RunCase<lzhuf::LookupModel>(c, 40000, 1);
    // The portable climb, where the shipped one is in assembly.
    RunCase<lzhuf::BasicLookupModel<7, false>>(c, 40000, 1);
    RunCase<lzhuf::BasicLookupModel<12>>(c, 40000, 97);
  }
}

}  // namespace
