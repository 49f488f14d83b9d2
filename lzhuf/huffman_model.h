// The adaptive Huffman model for the 314 symbols of the stream: 256 literal
// byte values and 58 match lengths. Decoder and encoder run the same model,
// so every count, comparison and tie-break here decides the code bits.
#pragma once
#include <cstdint>

#include "lzhuf/code_tables.h"

namespace lzhuf {

struct HuffmanModel {
  // frequency[n] is the count of node n; frequency[TableSize] is a sentinel
  // larger than any real count, which stops the exchange search.
  int32_t frequency[TableSize + 1];
  // parent[n] for a node, parent[TableSize + s] for the leaf of symbol s.
  int16_t parent[TableSize + SymbolCount];
  // child[n] is the first of two adjacent children, or TableSize + symbol
  // for a leaf.
  int16_t child[TableSize];

  void InitModel();

  // Walks the tree one bit per level from the root's children to a leaf,
  // then updates the model for the symbol found.
  template <class BitSource>
  int DecodeSymbol(BitSource& bits) {
    int c = child[RootIndex];
    while (c < TableSize) c = child[c + bits.ReadBit()];
    const int symbol = c - TableSize;
    UpdateModel(symbol);
    return symbol;
  }

  void UpdateModel(int symbol);
  void RebuildTree();

  // The encoder's view: the symbol's path from the root to its leaf, as
  // `length` bits in the low end of the result, first bit most significant.
  // Children always sit at an even node and the odd node after it, so a
  // node's own index says which branch leads to it.
  uint32_t CodeOf(int symbol, int& length) const {
    uint32_t code = 0;
    int n = 0;
    for (int k = parent[symbol + TableSize]; k != RootIndex; k = parent[k]) {
      code |= static_cast<uint32_t>(k & 1) << n;
      ++n;
    }
    length = n;
    return code;
  }

  int CodeLength(int symbol) const {
    int n = 0;
    for (int k = parent[symbol + TableSize]; k != RootIndex; k = parent[k]) ++n;
    return n;
  }
};

}  // namespace lzhuf
