// The decoder's model: the HuffmanModel's tree and updates, plus a table
// that resolves the first kBits bits of a code in one lookup. The table is
// kept in step with the tree across exchanges: an exchange swaps what hangs
// below two nodes, so only the entries under those two change, and only
// when one of them lies within the table's reach. Rebuilds refill it.
//
// The counts are kept as the gaps between neighbours: counting node n up
// is its gap down and the gap below it up, and a gap that was zero says
// that the node has reached the next one's count, so the climb needs no
// compare. An exchange then moves the count up to the run's last node,
// whose count was the same. HuffmanModel::frequency holds the counts only
// when StoreCounts has written them (the rebuild does), and the root's
// parent is kAboveRoot instead of 0.
// Freestanding, no heap: the installer's DOS build compiles it too.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "codec/code_tables.h"
#include "codec/huffman_model.h"

namespace lzhuf {

// The climb's loop in assembly where the compiler would spend an address
// computation per node on it; the tests run the portable loop too.
#if defined(__x86_64__) && defined(__GNUC__)
#define LZHUF_CLIMB_ASM 1
inline constexpr bool kClimbAsm = true;
#else
// Other processors (WebAssembly, ARM) never see the x86 assembly, not
// even in a branch that is not taken.
#define LZHUF_CLIMB_ASM 0
inline constexpr bool kClimbAsm = false;
#endif

template <int TableBits, bool ClimbAsm = kClimbAsm>
struct BasicLookupModel : HuffmanModel {
  static constexpr int kBits = TableBits;
  static constexpr int kEntries = 1 << kBits;
  static constexpr int kDeep = kBits + 1;  // the depth of every node below the table's reach
  static_assert(kBits >= 1 && kBits <= 12);
  // Without the assembly compiled in, its branches are empty.
  static_assert(!ClimbAsm || LZHUF_CLIMB_ASM, "the climb's assembly is for x86-64");

  // entry[p] for the first kBits bits p of the input: the walk's value
  // after min(kBits, code length) steps (a node's first child, or
  // TableSize + symbol) in the low 12 bits and the steps in the high 4.
  uint16_t entry[kEntries];
  // depth[n]: the depth of node n (root 0), or kDeep below kBits.
  uint8_t depth[TableSize];
  // prefix[n]: the depth[n] bits of the path to node n, for depth[n] <= kBits.
  uint16_t prefix[TableSize];
  // gap_[1 + n]: one more than the count of node n + 1 less that of node
  // n (for the root, than kTop less its count), so that the count up that
  // reaches the next node's count takes it to zero. gap_[0] stands below
  // node 0, whose count up raises it, and means nothing; the ones past the
  // root let the search read eight at a time.
  static constexpr int32_t kTop = 0xFFFF;
  static constexpr int kGapsPast = 8;
  // The root's parent while the model decodes: the first node past the
  // root, whose gap is one. (parent[kAboveRoot] is a leaf's link, never
  // read on the way up.)
  static constexpr int kAboveRoot = TableSize;
  uint16_t gap_[1 + TableSize + kGapsPast];

  void InitModel() {
    HuffmanModel::InitModel();
    Recompute();
  }

  // The counts into HuffmanModel::frequency, from the gaps.
  void StoreCounts() {
    const uint16_t* const g = gap_ + 1;
    int32_t f = kTop - (g[RootIndex] - 1);
    frequency[RootIndex] = f;
    for (int n = RootIndex - 1; n >= 0; --n) {
      f -= g[n] - 1;
      frequency[n] = f;
    }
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
  // kFull: the window was just topped up to 56 bits or more.
  template <bool kFull = false, class BitSource>
  [[gnu::always_inline]] int FindSymbol(BitSource& bits, int& length) {
    intptr_t c;
    if constexpr (requires { bits.Window(); }) {
      if (kFull || bits.Ensure(32)) [[likely]] {
        // The tree is less than 24 levels deep (see HuffmanModel), so the
        // 32 bits at hand hold the whole path; past the table the walk
        // goes on bit by bit, counting its steps.
        const uint64_t window = bits.Window();
        const unsigned e = entry[window >> (64 - kBits)];
        c = e & 0xFFF;
        if (c >= TableSize) [[likely]] {
          length = static_cast<int>(e >> 12);
        } else {
          uint64_t w = window << kBits;
          length = kBits;
          do {
            c = child[c + static_cast<intptr_t>(w >> 63)];
            w <<= 1;
            ++length;
          } while (c < TableSize);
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
    if (AtMaxFreq()) [[unlikely]] Rebuild();
    intptr_t c = parent[TableSize + symbol];
    for (;;) {
      if (ClimbUntilExchange(c)) return;
      c = parent[Exchange(c)];
    }
  }

  // The same for a symbol whose code was `length` bits long. Until an
  // exchange the climb passes length + 1 nodes, so its end is a count
  // that resolves early instead of a test at the end of the chain of
  // parent loads, and the next item's lookup overlaps the climb.
  [[gnu::always_inline]] void UpdateModel(int symbol, int length) {
    if (AtMaxFreq()) [[unlikely]] {
      Rebuild();
      UpdateModel(symbol);
      return;
    }
    intptr_t c = parent[TableSize + symbol];
    if constexpr (ClimbAsm) {
#if LZHUF_CLIMB_ASM
      // The loop below in four instructions a node, and the count.
      bool done;
      intptr_t n = length;
      intptr_t g, p;
      asm("lea %[gm], %[g]\n\t"
          "lea %[pm], %[p]\n"
          "1:\n\t"
          "subw $1, 2(%[g],%[c],2)\n\t"
          "jz 2f\n\t"
          "addw $1, (%[g],%[c],2)\n\t"
          "movswq (%[p],%[c],2), %[c]\n\t"
          "subq $1, %[n]\n\t"
          "jnc 1b\n"
          "2:"
          : [c] "+r"(c), [n] "+r"(n), "=@ccc"(done), [gm] "+m"(gap_), [g] "=&r"(g), [p] "=&r"(p)
          : [pm] "m"(parent));
      if (!done) [[unlikely]] Climb(parent[Exchange(c)]);
#endif
    } else {
      for (intptr_t n = length;; --n) {
        if (CountUp(c)) [[unlikely]] {
          Climb(parent[Exchange(c)]);
          return;
        }
        if (n == 0) return;
        c = parent[c];
      }
    }
  }

 private:
  [[gnu::always_inline]] bool AtMaxFreq() const { return gap_[1 + RootIndex] == kTop - MaxFreq + 1; }

  // Counts node c up, unless its count equals the next node's: then it
  // returns true, and its gap is zero for the exchange to mend.
  [[gnu::always_inline]] bool CountUp(intptr_t c) {
    if (--gap_[1 + c] == 0) return true;
    ++gap_[c];
    return false;
  }

  // From node c towards the root, counting each node up, until a node
  // needs an exchange (false, c that node) or the root is counted (true).
  // The root's parent is kAboveRoot, a node whose gap is always about to
  // reach zero, so the one test per node ends the climb too.
  [[gnu::always_inline]] bool ClimbUntilExchange(intptr_t& c) {
    if constexpr (ClimbAsm) {
#if LZHUF_CLIMB_ASM
      intptr_t g, p;
      asm("lea %[gm], %[g]\n\t"
          "lea %[pm], %[p]\n\t"
          "jmp 2f\n"
          "1:\n\t"
          "addw $1, (%[g],%[c],2)\n\t"
          "movswq (%[p],%[c],2), %[c]\n"
          "2:\n\t"
          "subw $1, 2(%[g],%[c],2)\n\t"
          "jnz 1b"
          : [c] "+r"(c), [gm] "+m"(gap_), [g] "=&r"(g), [p] "=&r"(p)
          : [pm] "m"(parent)
          : "cc");
#endif
    } else {
      while (!CountUp(c)) c = parent[c];
    }
    if (c != kAboveRoot) [[unlikely]] return false;
    gap_[1 + kAboveRoot] = 1;
    return true;
  }

  // From node c, not past the root, to the root.
  [[gnu::always_inline]] void Climb(intptr_t c) {
    while (!ClimbUntilExchange(c)) c = parent[Exchange(c)];
  }

  // Out of line, as the exchange is, so that the climb keeps its registers.
  [[gnu::noinline]] void Rebuild() {
    StoreCounts();
    RebuildTree();
    Recompute();
  }

  // Node c is to be counted up past node c + 1, whose count it shares:
  // it trades places with the last node l of that count, and l is counted
  // up instead; the climb goes on from there.
  [[gnu::noinline]] intptr_t Exchange(intptr_t c) {
    // The gaps c .. l - 1 are zero and gap l is not. The root's gap is
    // never zero, so the search ends there at the latest.
    uint16_t* const g = gap_ + 1;
    g[c] = 1;
    intptr_t l = c + 1;
#if defined(__SSE2__)
    // Eight gaps a step: the run's length decides no branch until it
    // reaches eight more.
    typedef uint16_t Gaps __attribute__((vector_size(16)));
    typedef char Bytes __attribute__((vector_size(16)));
    const Gaps zero = {1, 1, 1, 1, 1, 1, 1, 1};
    for (;;) {
      Gaps v;
      __builtin_memcpy(&v, g + l, sizeof v);
      const unsigned same = static_cast<unsigned>(
          __builtin_ia32_pmovmskb128(reinterpret_cast<Bytes>(v == zero)));
      if (same != 0xFFFF) [[likely]] {
        l += __builtin_ctz(~same) >> 1;
        break;
      }
      l += 8;
    }
#else
    // Two gaps a step.
    while (g[l] == 1 && g[l + 1] == 1) l += 2;
    if (g[l] == 1) ++l;
#endif
    --g[l];
    ++g[l - 1];
    SwapBelow(c, l);
    // Nodes keep their depth; what hangs below them moved.
    if (depth[c] + depth[l] < 2 * kDeep) [[unlikely]] Moved(static_cast<int>(c), static_cast<int>(l));
    return l;
  }

  // The gaps from HuffmanModel::frequency, and the depths, paths and
  // every entry from the tree as it stands. Children lie below their
  // parent, so one pass downwards sees each parent first. (One function
  // for both callers: the installer's image is tight.)
  [[gnu::noinline]] void Recompute() {
    uint16_t* const g = gap_ + 1;
    g[-1] = 1;
    g[RootIndex] = static_cast<uint16_t>(kTop - frequency[RootIndex] + 1);
    for (int i = 1; i <= kGapsPast; ++i) g[RootIndex + i] = 2;
    g[kAboveRoot] = 1;
    parent[RootIndex] = kAboveRoot;
    depth[RootIndex] = 0;
    prefix[RootIndex] = 0;
    for (int n = RootIndex; n >= 0; --n) {
      if (n < RootIndex) g[n] = static_cast<uint16_t>(frequency[n + 1] - frequency[n] + 1);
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
    const int d = depth[c];
    if (d == depth[l]) {
      // At the same depth the walk below each goes on as it did below the
      // other, in as many steps: their entries trade places as they are,
      // and only the paths below them change. (The copies are calls: the
      // installer's image has no room for an inlined swap.)
      const size_t bytes = sizeof entry[0] * static_cast<size_t>(kEntries >> d);
      uint16_t* const ec = entry + (prefix[c] << (kBits - d));
      uint16_t* const el = entry + (prefix[l] << (kBits - d));
      uint16_t held[kEntries / 2];
      __builtin_memcpy(held, ec, bytes);
      __builtin_memcpy(ec, el, bytes);
      __builtin_memcpy(el, held, bytes);
      if (d < kBits) {
        if (child[c] < TableSize) Repath(child[c], prefix[c], d + 1);
        if (child[l] < TableSize) Repath(child[l], prefix[l], d + 1);
      }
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

  // The pair at c, at depth d within the table's reach, now hangs below
  // the node at `path`: their paths and those below them within reach.
  [[gnu::noinline]] void Repath(int c, unsigned path, int d) {
    for (int b = 0; b < 2; ++b) {
      const unsigned p = path << 1 | static_cast<unsigned>(b);
      prefix[c + b] = static_cast<uint16_t>(p);
      if (d < kBits && child[c + b] < TableSize) Repath(child[c + b], p, d + 1);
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
