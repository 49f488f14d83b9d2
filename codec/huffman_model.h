// The adaptive Huffman model for the 314 symbols of the stream: 256 literal
// byte values and 58 match lengths. Decoder and encoder run the same model,
// so every count, comparison and tie-break here decides the code bits.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "codec/code_tables.h"

namespace lzhuf {

struct HuffmanModel {
  // frequency[n] is the count of node n; frequency[TableSize] is a sentinel
  // larger than any real count, which stops the exchange search. Three
  // more let a search read four counts at a time.
  static constexpr int kSentinels = 4;
  int32_t frequency[TableSize + kSentinels];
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
    intptr_t c = child[RootIndex];
    if constexpr (requires { bits.Window(); }) {
      // A wide reader: walk on a copy of its bit window, one refill check
      // per symbol instead of one per bit. The copy keeps the first 32 bits
      // and a marker bit after them; where the marker ends up says how many
      // bits the walk took. A tree over counts that sum to at most 0x8000
      // is less than 24 levels deep, so 32 bits always hold the path;
      // should a walk ever push the marker out, or the reader not have 32
      // bits at hand, it is done bit by bit.
      if (bits.Ensure(32)) [[likely]] {
        uint64_t w = (bits.Window() & ~uint64_t{0xFFFFFFFF}) | uint64_t{1} << 31;
        do {
          c = child[c + static_cast<intptr_t>(w >> 63)];
          w <<= 1;
        } while (c < TableSize);
        if (w != 0) [[likely]] {
          bits.Consume(__builtin_ctzll(w) - 31);
        } else {
          c = child[RootIndex];
          while (c < TableSize) c = child[c + bits.ReadBit()];
        }
      } else {
        while (c < TableSize) c = child[c + bits.ReadBit()];
      }
    } else {
      while (c < TableSize) c = child[c + bits.ReadBit()];
    }
    const int symbol = c - TableSize;
    UpdateModel(symbol);
    return symbol;
  }

  void UpdateModel(int symbol);
  void RebuildTree();

  // Node c, just counted up to k, trades places with node l, the last of
  // the run of k - 1 after it: their counts swap, and so does what hangs
  // below them, so the counts stay sorted.
  [[gnu::always_inline]] void TradePlaces(intptr_t c, intptr_t l, int32_t k) {
    frequency[c] = frequency[l];
    frequency[l] = k;
    SwapBelow(c, l);
  }

  // What hangs below nodes c and l trades places.
  [[gnu::always_inline]] void SwapBelow(intptr_t c, intptr_t l) {
    const int i = child[c];
    parent[i] = static_cast<int16_t>(l);
    if (i < TableSize) parent[i + 1] = static_cast<int16_t>(l);

    const int j = child[l];
    child[l] = static_cast<int16_t>(i);

    parent[j] = static_cast<int16_t>(c);
    if (j < TableSize) parent[j + 1] = static_cast<int16_t>(c);
    child[c] = static_cast<int16_t>(j);
  }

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
};

// In the header so that DecodeSymbol and the encoder inline the climb.
inline void HuffmanModel::UpdateModel(int symbol) {
  if (frequency[RootIndex] == MaxFreq) RebuildTree();
  // Node indices are pointer-sized here so that no step of the climb needs
  // a sign extension.
  intptr_t c = parent[TableSize + symbol];
  do {
    const int32_t k = ++frequency[c];
    if (k > frequency[c + 1]) [[unlikely]] {
      // Nodes c+1 .. l all hold k-1; swap c with the last of them so the
      // counts stay sorted. The sentinel ends the search. (Runs are a few
      // nodes long on average; a galloping search measured slower.)
      intptr_t l = c + 1;
      while (k > frequency[l + 1]) ++l;
      TradePlaces(c, l, k);
      c = l;
    }
    c = parent[c];
  } while (c != 0);
}

}  // namespace lzhuf
