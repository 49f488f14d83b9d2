// The parse of one chunk into literals and matches. Sections: the costs of
// codes (Step, CostOf, HuffmanCosts); the match tree and the shortest path
// with its prices (FindMatches, ShortestPath, CostsFromPath); the hash
// chains (InsertUpTo, FindMatch), the greedy parse (ParseGreedy) and the
// chained candidates with their parse (FindChainedMatches, ParseChained);
// ParseBest, and PathItems: the prices, the paths and their items.
#include "codec/chunk_parser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "codec/stream_encoder.h"
#include "codec/match_length.h"

namespace lzhuf {
namespace {

constexpr int32_t kNone = -1;
// Nodes live at their position modulo twice the window: a source a whole
// window back still has its own node while the next position is entered.
constexpr int kTreeSize = 2 * WindowSize;
// Nodes visited per position at most. Deep walks only happen in data with
// many long near-repeats, where the nearer sources found first already
// give matches close to the longest.
constexpr int kMaxDepth = 256;
// Shortest paths per chunk: the first priced by fixed guesses,
// each later one from the symbol counts of the one before.
constexpr int kPasses = 3;
// The best way found to each offset in one word: its cost above, the
// position code and length of the last item below, so that keeping the
// cheaper of two is one comparison. A tie goes to the smaller position and
// length.
constexpr int kCostShift = 20;
constexpr uint64_t kInfinite = ~uint64_t{0};
inline uint64_t Step(uint64_t cost, int position, int length) {
  return cost << kCostShift | static_cast<uint64_t>(position) << 8 | static_cast<uint64_t>(length);
}

inline uint32_t Hash3(const uint8_t* p, int bits) {
  const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - bits);
}


// -log2 of count / total in sixteenths of a bit, at least one bit: a code
// is never shorter.
uint32_t CostOf(double count, double total) {
  return static_cast<uint32_t>(std::max(16L, std::lround(16.0 * std::log2(total / count))));
}

// Huffman code lengths of the counts, in sixteenths of a bit: what the
// model's tree over the same counts would spend.
// `order` holds the symbols in any order, and is left in the order of
// these counts: given the order of counts that have grown a little since,
// it is sorted again in one pass.
void HuffmanCosts(const uint32_t* count, int n, uint32_t* cost, int* order) {
  constexpr int kMax = SymbolCount;
  auto before = [count](int a, int b) { return count[a] != count[b] ? count[a] < count[b] : a < b; };
  for (int i = 1; i < n; ++i) {
    const int s = order[i];
    int j = i;
    for (; j > 0 && before(s, order[j - 1]); --j) order[j] = order[j - 1];
    order[j] = s;
  }
  // Leaves in order of count, then the joined nodes, made in order of count.
  uint64_t weight[2 * kMax];
  int parent[2 * kMax];
  for (int i = 0; i < n; ++i) weight[i] = count[order[i]];
  int leaf = 0, joined = n, made = n;
  auto take = [&]() {
    if (leaf < n && (joined == made || weight[leaf] <= weight[joined])) return leaf++;
    return joined++;
  };
  while (made < 2 * n - 1) {
    const int a = take(), b = take();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
    ++made;
  }
  int depth[2 * kMax];
  depth[2 * n - 2] = 0;
  for (int k = 2 * n - 3; k >= 0; --k) depth[k] = depth[parent[k]] + 1;
  for (int i = 0; i < n; ++i) cost[order[i]] = 16u * static_cast<uint32_t>(std::max(depth[i], 1));
}

inline int LengthOf(uint64_t step) { return static_cast<int>(step & 0xFF); }

// The default, level 6, looks one position ahead, which is what brings
// real text near the best ratio of a greedy search. Priced, the look
// ahead pays from matches of up to 31 bytes with 16 sources; with 32
// sources at the position itself (rather than 24 and a look ahead by
// length from matches of up to 7 bytes with 8 sources) it is 0.7% smaller
// on text, 0.85% on machine code and 0.6% on real text, for 1.12-1.16
// times the time. From matches of 3 and 4 bytes it looks two positions on
// as well (0.3% on text), with 64 sources at the position itself and 32 at
// the next, but only from matches of up to 15 bytes: 0.5% smaller on text
// and machine code, 0.2-0.3% on real text, for 1.1-1.2 times the time (the
// look ahead from up to 31 bytes again is 0.3% smaller on real text, for
// 7% more of its time). Levels 7 and 8 plan each chunk as one shortest path like level 9,
// over candidates from the hash chains, at about 2 and 3 times the time
// of level 6 (level 9's tree finds more for more).
constexpr ParseSettings kLevels[10] = {
    {0, 2, 8, 0, 0, 0, 0},      {1, 2, 8, 0, 0, 0, 0},   {2, 3, 8, 0, 0, 0, 0},      {3, 4, 16, 0, 0, 0, 0},
    {4, 6, 16, 0, 0, 0, 0},     {5, 8, 16, 0, 0, 0, 0},  {6, 64, 32, 16, 32, 0, 5},  {7, 16, 32, 12, 8, 1, 0},
    {8, 24, 32, 61, 24, 2, 0},  {9, 0, MaxMatch, 0, 0, 3, 0},
};

// One load for the three bytes; the byte after them is readable.
inline uint32_t ChainHash(const uint8_t* p, int bits) {
  uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 4);
    v &= 0xFFFFFF;
  } else {
    v = p[0] | (p[1] << 8) | (p[2] << 16);
  }
  return (v * 2654435761u) >> (32 - bits);
}

}  // namespace

ParseSettings SettingsOfLevel(int level) { return kLevels[std::clamp(level, 1, 9)]; }

// The encoder's prefix table is built when its file's statics are, so the
// costs are read from it here, at run time, never from another static.
ChunkParser::ChunkParser() {
  for (int u = 0; u < 64; ++u) position_cost_[u] = 16u * (PositionPrefixOf(u).bits + 6u);
}
ChunkParser::~ChunkParser() = default;

// Every position from the start of the window on enters the tree, the
// sorted order of the strings starting at the positions a window back.
// The walk down to where the new position goes passes the sources that
// share the longest prefixes with it, from the nearest on; each one that
// beats the ones before is a candidate. A walk that finds a whole match
// puts the new position in the old one's place.
void ChunkParser::FindMatches(const uint8_t* data, int history, int size) {
  std::fill_n(head_.get(), size_t{1} << kHashBits, kNone);
  candidates_.clear();
  int32_t* tree = tree_.get();
  for (int p = 0; p < size; ++p) {
    if (p >= history) first_[p - history] = static_cast<uint32_t>(candidates_.size());
    const int max_len = std::min(MaxMatch, size - p);
    if (max_len <= MatchThreshold) continue;
    const uint8_t* cur = data + p;
    const uint32_t h = Hash3(cur, kHashBits);
    int32_t c = head_[h];
    head_[h] = p;
    int32_t* lo = &tree[2 * (p & (kTreeSize - 1))];  // for the next smaller string
    int32_t* hi = lo + 1;                             // for the next larger one
    int len_lo = 0, len_hi = 0, best = MatchThreshold;
    const int32_t lowest = std::max(p - WindowSize, 0);
    const bool collect = p >= history;
    for (int depth = kMaxDepth;; --depth) {
      if (c < lowest || depth == 0) {
        *lo = *hi = kNone;
        break;
      }
      int32_t* node = &tree[2 * (c & (kTreeSize - 1))];
      int len = std::min(len_lo, len_hi);
      len += MatchLength(data + c + len, cur + len, max_len - len);
      if (len > best) {
        best = len;
        if (collect) candidates_.push_back({static_cast<uint8_t>(len), static_cast<uint16_t>(p - c - 1)});
      }
      if (len == max_len) {
        *lo = node[0];
        *hi = node[1];
        break;
      }
      if (data[c + len] < cur[len]) {
        *lo = c;
        lo = node + 1;
        c = node[1];
        len_lo = len;
      } else {
        *hi = c;
        hi = node;
        c = node[0];
        len_hi = len;
      }
    }
  }
  first_[size - history] = static_cast<uint32_t>(candidates_.size());
}

void ChunkParser::ShortestPath(const uint8_t* data, int history, int size) {
  const int m = size - history;
  const uint8_t* chunk = data + history;
  uint64_t* best = best_.get();
  best[0] = 0;
  std::fill_n(best + 1, m, kInfinite);
  // A match's step less its position's part, by length.
  uint64_t length_step[MaxMatch + 1];
  for (int len = MatchThreshold + 1; len <= MaxMatch; ++len)
    length_step[len] = Step(symbol_cost_[len + 253], 0, len);
  for (int i = 0; i < m; ++i) {
    const uint64_t here = best[i] >> kCostShift;
    best[i + 1] = std::min(best[i + 1], Step(here + symbol_cost_[chunk[i]], 0, 1));
    int from = MatchThreshold + 1;
    for (uint32_t k = first_[i]; k < first_[i + 1]; ++k) {
      const Candidate cand = candidates_[k];
      const uint64_t base = Step(here + position_cost_[cand.position >> 6], cand.position, 0);
      uint64_t* to = best + i;
      // From a match of the greatest length only the whole is worth a
      // step: the shorter ones are as good from the positions after.
      if (cand.length == MaxMatch) from = MaxMatch;
      for (int len = from; len <= cand.length; ++len) to[len] = std::min(to[len], base + length_step[len]);
      from = cand.length + 1;
    }
  }
}

// Prices every symbol by how often the last path used it, each count one
// more, as the model starts every count at one.
void ChunkParser::CostsFromPath(const uint8_t* data, int history, int size) {
  uint32_t count[SymbolCount];
  std::fill_n(count, SymbolCount, 1u);
  for (int i = size - history; i > 0; i -= LengthOf(best_[i])) {
    const int len = LengthOf(best_[i]);
    ++count[len == 1 ? data[history + i - 1] : len + 253];
  }
  int order[SymbolCount];
  for (int s = 0; s < SymbolCount; ++s) order[s] = s;
  std::sort(order, order + SymbolCount,
            [&count](int a, int b) { return count[a] != count[b] ? count[a] < count[b] : a < b; });
  HuffmanCosts(count, SymbolCount, symbol_cost_, order);
}

void ChunkParser::Parse(const uint8_t* data, int history, int size, const ParseSettings& settings,
                        std::vector<ParsedItem>& items) {
  items.clear();
  if (size <= history) return;
  if (settings.level == 9)
    ParseBest(data, history, size, items);
  else if (settings.paths > 0)
    ParseChained(data, history, size, settings, items);
  else
    ParseGreedy(data, history, size, settings, items);
}

void ChunkParser::InsertUpTo(const uint8_t* data, int size, int pos) {
  const int end = std::min(pos, size - 2);  // a hash needs three bytes
  int32_t* head = chain_head_.get();
  int32_t* prev = chain_prev_.get();
  for (; inserted_ < end; ++inserted_) {
    const uint32_t h = ChainHash(data + inserted_, kChainHashBits);
    prev[inserted_ & (WindowSize - 1)] = head[h];
    head[h] = inserted_;
  }
}

// Longest match for the bytes at pos among the chained positions at most
// one window back, if longer than `beat`. Expects every position below pos,
// and at most pos itself besides, in the chains.
ChunkParser::Match ChunkParser::FindMatch(const uint8_t* data, int size, int pos, int beat, int max_chain,
                                          int nice_length) const {
  Match best;
  const int max_len = std::min(MaxMatch, size - pos);
  if (max_len <= beat) return best;
  const int lowest = std::max(pos - WindowSize, 0);
  const uint8_t* cur = data + pos;
  const int nice = std::min(nice_length, max_len);
  int best_len = beat;
  int best_source = 0;
  uint64_t head8;
  std::memcpy(&head8, cur, 8);
  int cand = chain_head_[ChainHash(cur, kChainHashBits)];
  // The look two positions on may have chained pos itself.
  if (cand >= pos) cand = chain_prev_[static_cast<size_t>(cand & (WindowSize - 1))];
  for (int chain = max_chain; cand >= lowest && chain > 0; --chain) {
    const uint8_t* p = data + cand;
    // Keeping the best is branch-free: whether a source wins is as
    // unpredictable as a coin, so a branch on it costs more than the
    // compare.
    const int len = SourceLength(p, cur, head8, max_len);
    const bool better = len > best_len;
    best_len = better ? len : best_len;
    best_source = better ? cand : best_source;
    if (len >= nice) break;
    // Every source at most a window back was chained when it was coded and
    // its entry not overwritten since, so the chain only ever goes back.
    cand = chain_prev_[static_cast<size_t>(cand & (WindowSize - 1))];
  }
  if (best_len > beat) {
    best.length = best_len;
    best.source = best_source;
  }
  return best;
}

void ChunkParser::ParseGreedy(const uint8_t* data, int history, int size, const ParseSettings& g,
                              std::vector<ParsedItem>& items) {
  if (!chain_head_) {
    chain_head_ = std::make_unique<int32_t[]>(size_t{1} << kChainHashBits);
    chain_prev_ = std::make_unique<int32_t[]>(WindowSize);
  }
  std::fill_n(chain_head_.get(), size_t{1} << kChainHashBits, INT32_MIN);
  inserted_ = 0;
  // Prices in sixteenths of a bit: code lengths of the counts of the items
  // chosen so far in this chunk, what the model would spend on a chunk
  // coded from a fresh start. Refreshed every few uses, more often early
  // on while the counts move fast (at most every 4096 rather than 1024 is
  // as small to 0.01%, and quicker).
  uint32_t count[SymbolCount];
  std::fill_n(count, SymbolCount, 1u);
  uint32_t cost[SymbolCount];
  int order[SymbolCount];
  for (int s = 0; s < SymbolCount; ++s) order[s] = s;
  HuffmanCosts(count, SymbolCount, cost, order);
  int refresh_every = 16, until_refresh = refresh_every;
  auto refresh = [&]() {
    if (--until_refresh <= 0) {
      HuffmanCosts(count, SymbolCount, cost, order);
      refresh_every = std::min(2 * refresh_every, 4096);
      until_refresh = refresh_every;
    }
  };
  auto match_cost = [&](const Match& m, int at) {
    return cost[m.length + 253] + position_cost_[static_cast<size_t>((at - m.source - 1) >> 6)];
  };
  // What the bytes the items chosen so far cover cost on average (as if
  // 64 bytes had taken 4 bits each at the start), for comparing two ways
  // that reach different ends: the bytes one of them leaves over cost a
  // quarter more than that (a fifth less or more is worse by 0.2-0.4%).
  uint64_t spent = 64 * 4 * 16, covered = 64;
  auto beyond = [&](int bytes) { return static_cast<uint64_t>(bytes) * spent * 5 / (covered * 4); };
  // Whether a short match costs fewer bits than its literals.
  auto pays = [&](const Match& m, int at) {
    if (m.length > 4) return true;
    refresh();
    uint32_t literal_bits = 0;
    for (int i = 0; i < m.length; ++i) literal_bits += cost[data[at + i]];
    return match_cost(m, at) < literal_bits;
  };
  auto literal = [&](int at) {
    items.push_back({1, data[at]});
    ++count[data[at]];
    spent += cost[data[at]];
    ++covered;
  };
  Match cur;
  bool have_cur = false;
  int pos = history;
  while (pos < size) {
    if (!have_cur) {
      InsertUpTo(data, size, pos);
      cur = FindMatch(data, size, pos, MatchThreshold, g.max_chain, g.nice_length);
    }
    have_cur = false;
    if (cur.length > MatchThreshold && cur.length < g.lazy_below && pos + 1 < size) {
      InsertUpTo(data, size, pos + 1);
      // A literal and a match at the next position instead, when that
      // match is at least as long and the two cost less than this match
      // and the bytes the other leaves over. Priced rather than by length
      // alone, the look ahead pays from longer matches too; beyond 8 bytes
      // half the sources find as much.
      const int chain = cur.length < 8 ? g.lazy_chain : g.lazy_chain / 2;
      const Match next = FindMatch(data, size, pos + 1, cur.length - 1, chain, g.nice_length);
      if (next.length >= cur.length) {
        refresh();
        if (cost[data[pos]] + match_cost(next, pos + 1) <
            match_cost(cur, pos) + beyond(1 + next.length - cur.length)) {
          literal(pos);
          ++pos;
          cur = next;
          have_cur = true;
          continue;
        }
      }
      // Two literals and a match two positions on that reaches further,
      // when they cost less: a short match often ends a word's first bytes
      // that the next match would have taken whole.
      if (cur.length < g.second_below && pos + 2 < size) {
        InsertUpTo(data, size, pos + 2);
        const Match next2 =
            FindMatch(data, size, pos + 2, std::max(cur.length - 2, MatchThreshold), g.lazy_chain / 4, g.nice_length);
        if (next2.length > 0) {
          refresh();
          if (cost[data[pos]] + cost[data[pos + 1]] + match_cost(next2, pos + 2) <
              match_cost(cur, pos) + beyond(2 + next2.length - cur.length)) {
            literal(pos);
            literal(pos + 1);
            pos += 2;
            cur = next2;
            have_cur = true;
            continue;
          }
        }
      }
    }
    if (cur.length > MatchThreshold && pays(cur, pos)) {
      // The literals just before that the bytes before the source repeat
      // join the match: a source a few sources deeper than the search
      // went would have found them.
      while (cur.length < MaxMatch && !items.empty() && items.back().length == 1 && pos > history &&
             cur.source > 0 && data[cur.source - 1] == data[pos - 1]) {
        --count[data[pos - 1]];
        spent -= cost[data[pos - 1]];
        --covered;
        items.pop_back();
        --pos;
        --cur.source;
        ++cur.length;
      }
      items.push_back({static_cast<uint16_t>(cur.length), static_cast<uint16_t>(pos - cur.source - 1)});
      spent += match_cost(cur, pos);
      covered += static_cast<uint64_t>(cur.length);
      ++count[cur.length + 253];
      pos += cur.length;
    } else {
      literal(pos);
      ++pos;
    }
  }
}

// The candidates of every chunk offset from the hash chains: each source
// that beats the nearer ones, at most max_chain sources a position, or
// lazy_chain within a match of lazy_below bytes or more found before.
// Within a match of nice_length or more no position is searched (but all
// enter the chains): the path takes the long match or steps through it.
// Each source's length is stored unconditionally and kept by a count: as
// in FindMatch, whether it wins is too unpredictable for a branch.
void ChunkParser::FindChainedMatches(const uint8_t* data, int history, int size, const ParseSettings& g) {
  candidates_.clear();
  int skip_to = history, covered_to = history;
  for (int pos = history; pos < size; ++pos) {
    first_[pos - history] = static_cast<uint32_t>(candidates_.size());
    InsertUpTo(data, size, pos);
    if (pos < skip_to) continue;
    const int max_len = std::min(MaxMatch, size - pos);
    if (max_len <= MatchThreshold) continue;
    const int lowest = std::max(pos - WindowSize, 0);
    const uint8_t* cur = data + pos;
    const int nice = std::min(g.nice_length, max_len);
    int best_len = MatchThreshold;
    uint64_t head8;
    std::memcpy(&head8, cur, 8);
    int cand = chain_head_[ChainHash(cur, kChainHashBits)];
    size_t n = candidates_.size();
    candidates_.resize(n + g.max_chain);
    Candidate* out = candidates_.data();
    for (int chain = pos < covered_to ? g.lazy_chain : g.max_chain; cand >= lowest && chain > 0; --chain) {
      const uint8_t* p = data + cand;
      const int len = SourceLength(p, cur, head8, max_len);
      out[n] = {static_cast<uint8_t>(len), static_cast<uint16_t>(pos - cand - 1)};
      const bool better = len > best_len;
      n += better;
      best_len = better ? len : best_len;
      if (len >= nice) {
        skip_to = pos + len;
        break;
      }
      cand = chain_prev_[static_cast<size_t>(cand & (WindowSize - 1))];
    }
    candidates_.resize(n);
    if (best_len >= g.lazy_below) covered_to = std::max(covered_to, pos + best_len);
  }
  first_[size - history] = static_cast<uint32_t>(candidates_.size());
}

void ChunkParser::ReservePaths() {
  if (first_) return;
  first_ = std::make_unique<uint32_t[]>(kMaxChunk + 1);
  best_ = std::make_unique<uint64_t[]>(kMaxChunk + 1);
  candidates_.reserve(size_t{4} * kMaxChunk);
}

void ChunkParser::ParseChained(const uint8_t* data, int history, int size, const ParseSettings& g,
                               std::vector<ParsedItem>& items) {
  if (!chain_head_) {
    chain_head_ = std::make_unique<int32_t[]>(size_t{1} << kChainHashBits);
    chain_prev_ = std::make_unique<int32_t[]>(WindowSize);
  }
  ReservePaths();
  std::fill_n(chain_head_.get(), size_t{1} << kChainHashBits, INT32_MIN);
  inserted_ = 0;
  FindChainedMatches(data, history, size, g);
  PathItems(data, history, size, g.paths, items);
}

void ChunkParser::ParseBest(const uint8_t* data, int history, int size, std::vector<ParsedItem>& items) {
  if (!head_) {
    head_ = std::make_unique<int32_t[]>(size_t{1} << kHashBits);
    tree_ = std::make_unique<int32_t[]>(2 * kTreeSize);
  }
  ReservePaths();
  FindMatches(data, history, size);
  PathItems(data, history, size, kPasses, items);
}

void ChunkParser::PathItems(const uint8_t* data, int history, int size, int passes, std::vector<ParsedItem>& items) {
  // The first prices: every literal eight bits, as in a fresh model, and
  // lengths cheap, a little dearer the longer. Later paths settle on the
  // counts of the first; starting from the bytes' own counts instead
  // settles on far fewer matches and up to 0.8% more bits.
  for (int s = 0; s < 256; ++s) symbol_cost_[s] = 16u * 8u;
  for (int len = MatchThreshold + 1; len <= MaxMatch; ++len)
    symbol_cost_[len + 253] = 16u * 3u + CostOf(1, len - MatchThreshold);
  for (int pass = 0;; ++pass) {
    ShortestPath(data, history, size);
    if (pass + 1 == passes) break;
    CostsFromPath(data, history, size);
  }
  for (int i = size - history; i > 0; i -= LengthOf(best_[i])) {
    const int len = LengthOf(best_[i]);
    items.push_back(len == 1 ? ParsedItem{1, data[history + i - 1]}
                             : ParsedItem{static_cast<uint16_t>(len), static_cast<uint16_t>(best_[i] >> 8 & 0xFFF)});
  }
  std::reverse(items.begin(), items.end());
}

}  // namespace lzhuf
