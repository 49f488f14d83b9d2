// The decoder's model: the HuffmanModel's tree and updates, plus a table
// that resolves the first kBits bits of a code in one lookup. The table is
// kept in step with the tree across exchanges: an exchange swaps what hangs
// below two nodes, so only the entries under those two change, and only
// when one of them lies within the table's reach. Rebuilds refill it.
// Freestanding, no heap: the installer's DOS build compiles it too.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "codec/code_tables.h"
#include "codec/huffman_model.h"

namespace lzhuf {

template <int TableBits>
struct BasicLookupModel : HuffmanModel {
  static constexpr int kBits = TableBits;
  static constexpr int kEntries = 1 << kBits;
  static constexpr int kDeep = kBits + 1;  // the depth of every node below the table's reach
  static_assert(kBits >= 1 && kBits <= 12);

  // entry[p] for the first kBits bits p of the input: the walk's value
  // after min(kBits, code length) steps (a node's first child, or
  // TableSize + symbol) in the low 12 bits and the steps in the high 4.
  uint16_t entry[kEntries];
  // depth[n]: the depth of node n (root 0), or kDeep below kBits.
  uint8_t depth[TableSize];
  // prefix[n]: the depth[n] bits of the path to node n, for depth[n] <= kBits.
  uint16_t prefix[TableSize];

  void InitModel() {
    HuffmanModel::InitModel();
    Recompute();
  }

  template <class BitSource>
  [[gnu::always_inline]] int DecodeSymbol(BitSource& bits) {
    const int symbol = FindSymbol(bits);
    UpdateModel(symbol);
    return symbol;
  }

  // The next symbol, its code bits taken, the model not yet updated for
  // it. A decoder that has the item's other bits and bytes done before
  // the update keeps fewer values across the climb.
  template <class BitSource>
  [[gnu::always_inline]] int FindSymbol(BitSource& bits) {
    int length;
    return FindSymbol(bits, length);
  }

  // The same, with the code's length: the leaf's depth, which
  // UpdateModel(symbol, length) counts the climb by.
  template <class BitSource>
  [[gnu::always_inline]] int FindSymbol(BitSource& bits, int& length) {
    intptr_t c;
    if constexpr (requires { bits.Window(); }) {
      if (bits.Ensure(32)) [[likely]] {
        // The tree is less than 24 levels deep (see HuffmanModel), so the
        // 32 bits at hand hold the whole path; past the table the walk
        // goes on bit by bit, with the marker bit counting the steps.
        const uint64_t window = bits.Window();
        const unsigned e = entry[window >> (64 - kBits)];
        c = e & 0xFFF;
        if (c >= TableSize) [[likely]] {
          length = static_cast<int>(e >> 12);
        } else {
          uint64_t w = ((window << kBits) & ~uint64_t{0xFFFFFFFF}) | uint64_t{1} << 31;
          do {
            c = child[c + static_cast<intptr_t>(w >> 63)];
            w <<= 1;
          } while (c < TableSize);
          length = kBits + __builtin_ctzll(w) - 31;
        }
        bits.Consume(length);
        return static_cast<int>(c - TableSize);
      }
    }
    int n = 0;
    c = child[RootIndex];
    while (c < TableSize) {
      c = child[c + bits.ReadBit()];
      ++n;
    }
    length = n;
    return static_cast<int>(c - TableSize);
  }

  // HuffmanModel::UpdateModel with the table kept in step. The exchange
  // is out of line: the climb then needs few registers, which pays on
  // every path (measured).
  [[gnu::always_inline]] void UpdateModel(int symbol) {
    if (frequency[RootIndex] == MaxFreq) [[unlikely]] Rebuild();
    intptr_t c = parent[TableSize + symbol];
    do {
      const int32_t k = ++frequency[c];
      if (k > frequency[c + 1]) [[unlikely]] c = Exchange(c, k);
      c = parent[c];
    } while (c != 0);
  }

  // The same for a symbol whose code was `length` bits long. Until an
  // exchange the climb passes length + 1 nodes, so its end is a count
  // that resolves early instead of a test at the end of the chain of
  // parent loads, and the next item's lookup overlaps the climb.
  [[gnu::always_inline]] void UpdateModel(int symbol, int length) {
    if (frequency[RootIndex] == MaxFreq) [[unlikely]] {
      Rebuild();
      UpdateModel(symbol);
      return;
    }
    intptr_t c = parent[TableSize + symbol];
    for (intptr_t n = length;; --n) {
      const int32_t k = ++frequency[c];
      if (k > frequency[c + 1]) [[unlikely]] {
        Climb(parent[Exchange(c, k)]);
        return;
      }
      if (n == 0) return;
      c = parent[c];
    }
  }

 private:
  // From node c to the root. Node 0 is always a leaf, so it stands for
  // past the root.
  [[gnu::always_inline]] void Climb(intptr_t c) {
    while (c != 0) {
      const int32_t k = ++frequency[c];
      if (k > frequency[c + 1]) [[unlikely]] c = Exchange(c, k);
      c = parent[c];
    }
  }

  // Out of line, as the exchange is, so that the climb keeps its registers.
  [[gnu::noinline]] void Rebuild() {
    RebuildTree();
    Recompute();
  }

  // Node c has just reached count k, past node c + 1: it trades places
  // with the last node of count k - 1, and the climb goes on from there.
  [[gnu::noinline]] intptr_t Exchange(intptr_t c, int32_t k) {
    // Nodes c+1 .. l all hold k-1. The root holds at least k, so the
    // search stops at the sentinels at the latest.
    intptr_t l = c + 1;
#if defined(__SSE2__)
    // Four counts a step: the lanes below k are the run's next nodes, and
    // the run's length decides no branch until it reaches four more.
    typedef int32_t Counts __attribute__((vector_size(16)));
    typedef float Lanes __attribute__((vector_size(16)));
    for (;;) {
      Counts v;
      __builtin_memcpy(&v, frequency + l + 1, sizeof v);
      const unsigned below = static_cast<unsigned>(
          __builtin_ia32_movmskps(reinterpret_cast<Lanes>(v < k)));
      if (below != 15) [[likely]] {
        l += __builtin_ctz(~below);
        break;
      }
      l += 4;
    }
#else
    // Two nodes a step.
    while (k > frequency[l + 2]) l += 2;
    if (k > frequency[l + 1]) ++l;
#endif
    TradePlaces(c, l, k);
    // Nodes keep their depth; what hangs below them moved.
    if (depth[c] + depth[l] < 2 * kDeep) [[unlikely]] Moved(static_cast<int>(c), static_cast<int>(l));
    return l;
  }

  // Depths, paths and every entry from the tree as it stands. Children lie
  // below their parent, so one pass downwards sees each parent first.
  void Recompute() {
    depth[RootIndex] = 0;
    prefix[RootIndex] = 0;
    for (int n = RootIndex; n >= 0; --n) {
      const int c = child[n];
      const int d = depth[n];
      if (c >= TableSize) {
        if (d <= kBits) Fill(n, d, c);
      } else if (d >= kBits) {
        if (d == kBits) Fill(n, d, c);
        depth[c] = depth[c + 1] = static_cast<uint8_t>(kDeep);
      } else {
        depth[c] = depth[c + 1] = static_cast<uint8_t>(d + 1);
        prefix[c] = static_cast<uint16_t>(prefix[n] << 1);
        prefix[c + 1] = static_cast<uint16_t>((prefix[n] << 1) | 1);
      }
    }
  }

  // The entries under node n, which reaches value c after d steps.
  void Fill(int n, int d, int c) {
    const int span = kEntries >> d;
    uint16_t* e = entry + (prefix[n] << (kBits - d));
    const uint16_t value = static_cast<uint16_t>(d << 12 | c);
    for (int i = 0; i < span; ++i) e[i] = value;
  }

  // Nodes c and l, one of them within the table's reach, have swapped
  // what hangs below them.
  [[gnu::noinline]] void Moved(int c, int l) {
    if (child[c] >= TableSize && child[l] >= TableSize) {
      // Two leaves: only their own entries change.
      if (depth[c] <= kBits) Fill(c, depth[c], child[c]);
      if (depth[l] <= kBits) Fill(l, depth[l], child[l]);
    } else {
      Refresh(c);
      Refresh(l);
    }
  }

  // Node n's depth is right and something new hangs below it: set the
  // depths and paths below it and its entries.
  [[gnu::noinline]] void Refresh(int n) {
    const int d = depth[n];
    const int c = child[n];
    if (d <= kBits && (c >= TableSize || d == kBits)) Fill(n, d, c);
    if (c >= TableSize) return;
    if (d < kBits) {
      for (int b = 0; b < 2; ++b) {
        depth[c + b] = static_cast<uint8_t>(d + 1);
        prefix[c + b] = static_cast<uint16_t>((prefix[n] << 1) | b);
        Refresh(c + b);
      }
    } else {
      Deepen(c);
    }
  }

  // The pair at c now lies below the table's reach; so does everything
  // under it. A node already marked so has only such nodes below it.
  [[gnu::noinline]] void Deepen(int c) {
    for (int b = 0; b < 2; ++b) {
      if (depth[c + b] != kDeep) {
        depth[c + b] = static_cast<uint8_t>(kDeep);
        if (child[c + b] < TableSize) Deepen(child[c + b]);
      }
    }
  }
};

// The table width the decoder uses: 2^LZHUF_LOOKUP_BITS entries of 16
// bits. Seven measured best: wider tables refresh on most exchanges once
// the common codes are no longer than the table (random data's are 8 bits).
#ifndef LZHUF_LOOKUP_BITS
#define LZHUF_LOOKUP_BITS 7
#endif
using LookupModel = BasicLookupModel<LZHUF_LOOKUP_BITS>;

}  // namespace lzhuf
