#include "lzhuf/encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace lzhuf {
namespace {

constexpr int64_t kMaxLength = 0x7FFFFFFF;
// Bytes that must lie ahead of a position before it is coded: a full match
// there and one at the next position for the lazy check.
constexpr int64_t kLookahead = MaxMatch + 2;

struct LevelParams {
  int max_chain;
  bool lazy;
};
constexpr LevelParams kLevels[10] = {
    {4, false},  {4, false},   {8, false},   {16, true},   {32, true},
    {64, true},  {128, true},  {256, true},  {1024, true}, {4096, true},
};

inline uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - 15);
}

// Bits of a position code by its upper six bits: prefix plus six low bits.
int PositionBits(int position) { return PositionPrefixFor(position >> 6).bits + 6; }

}  // namespace

StreamEncoder::StreamEncoder(int64_t length, const EncoderOptions& options) : length_(length) {
  if (length < 1)
    throw std::invalid_argument("empty input: a stream holds at least 1 byte");
  if (length > kMaxLength)
    throw std::invalid_argument("input too long: a stream holds at most 2147483647 bytes");
  const int level = std::clamp(options.level, 1, 9);
  max_chain_ = kLevels[level].max_chain;
  lazy_ = kLevels[level].lazy;
  lowest_source_ = options.prewindow_matches ? -WindowSize : 0;

  model_.InitModel();
  buf_ = std::make_unique<uint8_t[]>(kBufSize);
  // The decoder's window before the first byte: MaxMatch zeros, then blanks.
  base_ = -WindowSize;
  std::memset(buf_.get(), 0, MaxMatch);
  std::memset(buf_.get() + MaxMatch, WindowFill, WindowSize - MaxMatch);
  avail_ = 0;
  inserted_ = lowest_source_;
  head_ = std::make_unique<int64_t[]>(size_t{1} << kHashBits);
  std::fill_n(head_.get(), size_t{1} << kHashBits, kEmpty);
  prev_ = std::make_unique<int64_t[]>(WindowSize);
  std::fill_n(prev_.get(), WindowSize, kEmpty);
}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(length_ - fed_))
    throw std::invalid_argument("more input than the stated length of " +
                                std::to_string(length_) + " bytes");
  if (!header_written_) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length_ >> (8 * i)));
    header_written_ = true;
  }
  while (size > 0) {
    size_t space = kBufSize - static_cast<size_t>(avail_ - base_);
    if (space == 0) {
      Process(false, out);
      // Keep one window of history behind the next position to code.
      const int64_t keep_from = std::max(base_, pos_ - WindowSize);
      std::memmove(buf_.get(), buf_.get() + (keep_from - base_),
                   static_cast<size_t>(avail_ - keep_from));
      base_ = keep_from;
      space = kBufSize - static_cast<size_t>(avail_ - base_);
    }
    const size_t n = std::min(space, size);
    std::memcpy(buf_.get() + (avail_ - base_), data, n);
    avail_ += static_cast<int64_t>(n);
    fed_ += static_cast<int64_t>(n);
    data += n;
    size -= n;
  }
}

void StreamEncoder::Finish(std::vector<uint8_t>& out) {
  if (fed_ != length_)
    throw std::invalid_argument("input ended after " + std::to_string(fed_) +
                                " bytes; the stated length is " + std::to_string(length_));
  Process(true, out);
  while (acc_bits_ >= 8) {
    acc_bits_ -= 8;
    out.push_back(static_cast<uint8_t>(acc_ >> acc_bits_));
  }
  if (acc_bits_ > 0) out.push_back(static_cast<uint8_t>(acc_ << (8 - acc_bits_)));
  acc_bits_ = 0;
  stats_.output_bytes = 4 + (code_bits_ + 7) / 8;
}

void StreamEncoder::PutBits(uint32_t code, int bits, std::vector<uint8_t>& out) {
  acc_ = (acc_ << bits) | code;
  acc_bits_ += bits;
  code_bits_ += static_cast<uint64_t>(bits);
  if (acc_bits_ >= 32) {
    acc_bits_ -= 32;
    const uint32_t w = static_cast<uint32_t>(acc_ >> acc_bits_);
    const uint8_t bytes[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                              static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    out.insert(out.end(), bytes, bytes + 4);
  }
}

void StreamEncoder::EmitLiteral(uint8_t b, std::vector<uint8_t>& out) {
  int bits;
  const uint32_t code = model_.CodeOf(b, bits);
  PutBits(code, bits, out);
  model_.UpdateModel(b);
  ++stats_.literals;
}

void StreamEncoder::EmitMatch(int length, int position, std::vector<uint8_t>& out) {
  const int symbol = length + 253;
  int bits;
  const uint32_t code = model_.CodeOf(symbol, bits);
  PutBits(code, bits, out);
  model_.UpdateModel(symbol);
  const PositionPrefix prefix = PositionPrefixFor(position >> 6);
  PutBits((static_cast<uint32_t>(prefix.code) << 6) | (position & 63), prefix.bits + 6, out);
  ++stats_.matches;
  ++stats_.length_count[length];
  ++stats_.upper_count[position >> 6];
  stats_.max_position = std::max(stats_.max_position, position);
}

void StreamEncoder::InsertUpTo(int64_t pos) {
  const int64_t hashable_end = avail_ - 2;  // a hash needs three bytes
  const int64_t end = std::min(pos, hashable_end);
  for (; inserted_ < end; ++inserted_) {
    const uint32_t h = Hash3(&buf_[static_cast<size_t>(inserted_ - base_)]);
    prev_[static_cast<size_t>(inserted_ & (WindowSize - 1))] = head_[h];
    head_[h] = inserted_;
  }
}

// Longest match for the bytes at pos among the chained positions at most
// one window back. Expects every position below pos, and no other, in the
// chains.
StreamEncoder::Match StreamEncoder::FindMatch(int64_t pos) const {
  Match best;
  const int max_len = static_cast<int>(std::min<int64_t>(MaxMatch, avail_ - pos));
  if (max_len <= MatchThreshold) return best;
  const int64_t lowest = std::max(pos - WindowSize, lowest_source_);
  const uint8_t* cur = &buf_[static_cast<size_t>(pos - base_)];
  int best_len = MatchThreshold;
  int64_t cand = head_[Hash3(cur)];
  for (int chain = max_chain_; cand >= lowest && chain > 0; --chain) {
    const uint8_t* p = &buf_[static_cast<size_t>(cand - base_)];
    if (p[best_len] == cur[best_len] && p[0] == cur[0] && p[1] == cur[1]) {
      int len = 0;
      while (len < max_len && p[len] == cur[len]) ++len;
      if (len > best_len) {
        best_len = len;
        best.length = len;
        best.source = cand;
        if (len == max_len) break;
      }
    }
    const int64_t next = prev_[static_cast<size_t>(cand & (WindowSize - 1))];
    if (next >= cand) break;
    cand = next;
  }
  return best;
}

// A short match can cost more bits than the literals it replaces; weigh
// both with the model's current code lengths.
bool StreamEncoder::MatchPays(const Match& m, int64_t pos) const {
  if (m.length > 4) return true;
  const int position = static_cast<int>(pos - m.source - 1);
  const int match_bits = model_.CodeLength(m.length + 253) + PositionBits(position);
  int literal_bits = 0;
  for (int i = 0; i < m.length; ++i) literal_bits += model_.CodeLength(At(pos + i));
  return match_bits < literal_bits;
}

void StreamEncoder::Process(bool final, std::vector<uint8_t>& out) {
  const int64_t limit = final ? avail_ : avail_ - kLookahead;
  Match cur;
  bool have_cur = false;
  while (pos_ < limit) {
    if (!have_cur) {
      InsertUpTo(pos_);
      cur = FindMatch(pos_);
    }
    have_cur = false;
    if (cur.length > MatchThreshold && lazy_ && cur.length < MaxMatch && pos_ + 1 < limit) {
      InsertUpTo(pos_ + 1);
      const Match next = FindMatch(pos_ + 1);
      if (next.length > cur.length) {
        EmitLiteral(At(pos_), out);
        ++pos_;
        cur = next;
        have_cur = true;
        continue;
      }
    }
    if (cur.length > MatchThreshold && MatchPays(cur, pos_)) {
      EmitMatch(cur.length, static_cast<int>(pos_ - cur.source - 1), out);
      pos_ += cur.length;
    } else {
      EmitLiteral(At(pos_), out);
      ++pos_;
    }
  }
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size, const EncoderOptions& options,
                              EncoderStats* stats) {
  StreamEncoder enc(static_cast<int64_t>(size), options);
  std::vector<uint8_t> out;
  out.reserve(size / 2 + 64);
  enc.Feed(data, size, out);
  enc.Finish(out);
  if (stats) *stats = enc.stats();
  return out;
}

}  // namespace lzhuf
