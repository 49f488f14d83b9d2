// The best level's parse of one chunk of input on its own. Matches come
// from a binary-tree match finder over the chunk and the window before it;
// the sequence of literals and matches is the shortest path under code
// lengths estimated from the chunk's own earlier parses. Nothing here
// depends on the adaptive model, so chunks parse in any order, on any
// thread, to the same items.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "lzhuf/code_tables.h"

namespace lzhuf {

// One coded item: a literal (length 1, value the byte) or a match (length
// 3 to MaxMatch, value its position code, 0 to WindowSize - 1).
struct ParsedItem {
  uint16_t length;
  uint16_t value;
};

class ChunkParser {
 public:
  // Chunks are at most this long, so the scratch is allocated once.
  static constexpr int kMaxChunk = 1 << 17;

  ChunkParser();
  ~ChunkParser();
  ChunkParser(const ChunkParser&) = delete;
  ChunkParser& operator=(const ChunkParser&) = delete;

  // data[0, history) is the window before the chunk (at most WindowSize
  // bytes a match may copy from), data[history, size) the chunk itself,
  // at most kMaxChunk bytes. Replaces `items` with the chunk's items, which
  // end exactly at its end.
  void Parse(const uint8_t* data, int history, int size, std::vector<ParsedItem>& items);

 private:
  struct Candidate {
    uint8_t length;
    uint16_t position;
  };
  void FindMatches(const uint8_t* data, int history, int size);
  void ShortestPath(const uint8_t* data, int history, int size);
  void CostsFromPath(const uint8_t* data, int history, int size);

  static constexpr int kHashBits = 15;
  std::unique_ptr<int32_t[]> head_;  // by hash of three bytes
  std::unique_ptr<int32_t[]> tree_;  // two links per node, by position modulo twice the window
  // The longer matches at each chunk offset, nearest source first:
  // candidates_[first_[i], first_[i + 1]).
  std::vector<Candidate> candidates_;
  std::unique_ptr<uint32_t[]> first_;
  // The cheapest way to each offset: cost in sixteenths of a bit, and the
  // last item's position code and length.
  std::unique_ptr<uint64_t[]> best_;
  // Estimated costs of the literal and length symbols, sixteenths of a bit.
  uint32_t symbol_cost_[SymbolCount];
};

}  // namespace lzhuf
