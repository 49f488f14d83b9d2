// The parse of one chunk of input on its own, into literals and matches.
// Levels 1 to 6 choose greedily from hash chains, looking one position
// ahead at level 6. Levels 7 to 9 take the sequence of items from the
// shortest path under code lengths estimated from the chunk's own earlier
// parses, 7 and 8 over matches from the hash chains, 9 from a binary-tree
// match finder. Nothing here
// depends on the adaptive model, so chunks parse in any order, on any
// thread, to the same items.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/code_tables.h"

namespace lzhuf {

// One coded item: a literal (length 1, value the byte) or a match (length
// 3 to MaxMatch, value its position code, 0 to WindowSize - 1).
struct ParsedItem {
  uint16_t length;
  uint16_t value;
};

struct ParseSettings {
  int level;        // 1 to 9
  int max_chain;    // sources tried per position
  int nice_length;  // a match this long ends the search
  int lazy_below;   // a shorter match gets a look at the next position
  int lazy_chain;   // sources tried at the next position
  // Shortest paths planned per chunk; 0 for the greedy search. With paths,
  // lazy_below and lazy_chain bound the search within a match found
  // before: a match that long leaves lazy_chain sources a position.
  int paths;
  // The greedy search: a match shorter than this that loses nothing to the
  // next position also meets two literals and a match two positions on,
  // with a quarter of lazy_chain sources there.
  int second_below;
};
ParseSettings SettingsOfLevel(int level);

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
  // at most kMaxChunk bytes, and 8 more bytes readable after it. Replaces
  // `items` with the chunk's items, which end exactly at its end.
  void Parse(const uint8_t* data, int history, int size, const ParseSettings& settings,
             std::vector<ParsedItem>& items);

 private:
  struct Candidate {
    uint8_t length;
    uint16_t position;
  };
  struct Match {
    int length = 0;
    int source = 0;
  };
  void ParseGreedy(const uint8_t* data, int history, int size, const ParseSettings& settings,
                   std::vector<ParsedItem>& items);
  void InsertUpTo(const uint8_t* data, int size, int pos);
  Match FindMatch(const uint8_t* data, int size, int pos, int beat, int max_chain, int nice_length) const;
  void FindChainedMatches(const uint8_t* data, int history, int size, const ParseSettings& settings);
  void ParseChained(const uint8_t* data, int history, int size, const ParseSettings& settings,
                    std::vector<ParsedItem>& items);
  void ParseBest(const uint8_t* data, int history, int size, std::vector<ParsedItem>& items);
  void FindMatches(const uint8_t* data, int history, int size);
  // The candidates' arrays, made once for either finder.
  void ReservePaths();
  // Prices, `passes` shortest paths, and the last path's items.
  void PathItems(const uint8_t* data, int history, int size, int passes, std::vector<ParsedItem>& items);
  void ShortestPath(const uint8_t* data, int history, int size);
  void CostsFromPath(const uint8_t* data, int history, int size);

  // Hash chains of levels 1 to 8: positions fit 32 bits, as a chunk and
  // its window do.
  static constexpr int kChainHashBits = 13;
  std::unique_ptr<int32_t[]> chain_head_;
  std::unique_ptr<int32_t[]> chain_prev_;  // by position modulo the window size
  int inserted_ = 0;                       // next position to enter

  // Levels 7 to 9 (the tree and its head at 9 only).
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
  // Sixteenths of a bit of a whole position code by its upper six bits.
  uint32_t position_cost_[64];
  // Estimated costs of the literal and length symbols, sixteenths of a bit.
  uint32_t symbol_cost_[SymbolCount];
};

}  // namespace lzhuf
