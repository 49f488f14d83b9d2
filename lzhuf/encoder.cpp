#include "lzhuf/encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "lzhuf/match_length.h"

namespace lzhuf {
namespace {

// Bytes that must lie ahead of a position before it is coded: a full match
// there and one at the next position for the lazy check.
constexpr int64_t kLookahead = MaxMatch + 2;

struct LevelParams {
  int max_chain;    // sources tried per position
  int nice_length;  // a match this long ends the search
  int lazy_below;   // a shorter match gets a look at the next position
  int lazy_chain;   // sources tried at the next position
};
// The default, level 6, looks one position ahead for short matches, which
// is what brings real text near the best ratio of a greedy search. The
// look ahead only needs the nearest few sources: the ratio it loses there
// comes back, for less time, from a deeper search at the position itself.
// 7 and 8 trade speed for a little more.
constexpr LevelParams kLevels[10] = {
    {2, 8, 0, 0},    {2, 8, 0, 0},    {3, 8, 0, 0},      {4, 16, 0, 0},  {6, 16, 0, 0},
    {8, 16, 0, 0},   {16, 32, 7, 3},  {16, 32, 8, 16},   {32, 60, 60, 32}, {512, 60, 0, 0},
};

// The window holds 4096 positions, so 2^13 heads keep the chains short.
inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    // One load; the byte past the three is in the buffer's padding at worst.
    std::memcpy(&v, p, 4);
    v &= 0xFFFFFF;
  } else {
    v = p[0] | (p[1] << 8) | (p[2] << 16);
  }
  return (v * 2654435761u) >> (32 - 13);
}

// The position prefixes by upper six bits, read back from the decoder's
// tables: the first index of each upper value holds its prefix followed
// by zeros.
const std::array<PositionPrefix, 64> kPositionPrefix = [] {
  std::array<PositionPrefix, 64> t{};
  const CodeTables& c = StandardCodeTables();
  for (int i = 255; i >= 0; --i) {
    const int bits = c.PositionLengthTable[i];
    t[static_cast<size_t>(c.PositionCodeTable[i])] = {static_cast<uint8_t>(i >> (8 - bits)),
                                                       static_cast<uint8_t>(bits)};
  }
  return t;
}();
// Bits of a whole position code: prefix plus six low bits.
inline int PositionBits(int position) { return kPositionPrefix[static_cast<size_t>(position >> 6)].bits + 6; }

}  // namespace

PositionPrefix PositionPrefixOf(int upper) { return kPositionPrefix[static_cast<size_t>(upper & 63)]; }

struct StreamEncoder::ChunkJob {
  std::vector<uint8_t> data;  // the window before the chunk, then the chunk
  int history = 0;
  std::vector<ParsedItem> items;
  bool done = false;
  bool failed = false;  // out of memory while parsing
};

// Worker threads that parse submitted chunks, each with its own parser.
class StreamEncoder::ParsePool {
 public:
  // Starts up to `threads` workers; workers() says how many started.
  explicit ParsePool(int threads) {
    try {
      for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  ~ParsePool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  size_t workers() const { return workers_.size(); }

  void Submit(ChunkJob* job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = false;
      queue_.push_back(job);
    }
    work_.notify_one();
  }
  bool Done(const ChunkJob* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    return job->done;
  }
  void Wait(const ChunkJob* job) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [job] { return job->done; });
  }

 private:
  void Run() {
    std::unique_ptr<ChunkParser> parser;
    for (;;) {
      ChunkJob* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        job = queue_.front();
        queue_.pop_front();
      }
      bool failed = false;
      try {
        if (!parser) parser = std::make_unique<ChunkParser>();
        parser->Parse(job->data.data(), job->history, static_cast<int>(job->data.size()), job->items);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->failed = failed;
        job->done = true;
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<ChunkJob*> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

Status StreamEncoder::LengthStatus(int64_t length) {
  if (length < 1) return Status::kEmptyInput;
  if (length > MaxStreamLength) return Status::kInputTooLong;
  return Status::kOk;
}

StreamEncoder::StreamEncoder(int64_t length, const EncoderOptions& options)
    : length_(length), length_status_(LengthStatus(length)) {
  const int level = std::clamp(options.level, 1, 9);
  max_chain_ = kLevels[level].max_chain;
  nice_length_ = kLevels[level].nice_length;
  lazy_below_ = kLevels[level].lazy_below;
  lazy_chain_ = kLevels[level].lazy_chain;
  optimal_ = level == 9;
  lowest_source_ = options.prewindow_matches ? -WindowSize : 0;

  model_.InitModel();
  RefreshLengths();
  if (optimal_) {
    threads_ = options.threads > 0 ? options.threads
                                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads_ = std::min(threads_, kMaxThreads);
    filling_ = std::make_unique<ChunkJob>();
    filling_->data.reserve(WindowSize + kChunk);
    if (options.prewindow_matches) {
      // The decoder's window before the first byte: MaxMatch zeros, then blanks.
      filling_->data.assign(MaxMatch, 0);
      filling_->data.resize(WindowSize, WindowFill);
      filling_->history = WindowSize;
    }
    return;
  }
  // Word loads may read a few bytes past the end of the input.
  buf_ = std::make_unique<uint8_t[]>(kBufSize + 8);
  // The decoder's window before the first byte: MaxMatch zeros, then blanks.
  base_ = -WindowSize;
  std::memset(buf_.get(), 0, MaxMatch);
  std::memset(buf_.get() + MaxMatch, WindowFill, WindowSize - MaxMatch);
  avail_ = 0;
  inserted_ = lowest_source_;
  head_ = std::make_unique<int32_t[]>(size_t{1} << kHashBits);
  std::fill_n(head_.get(), size_t{1} << kHashBits, kEmpty);
  prev_ = std::make_unique<int32_t[]>(WindowSize);
  std::fill_n(prev_.get(), WindowSize, kEmpty);
}

StreamEncoder::~StreamEncoder() = default;

Status StreamEncoder::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (length_status_ != Status::kOk) return length_status_;
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(length_ - fed_)) return Status::kInputMismatch;
  if (!header_written_) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length_ >> (8 * i)));
    header_written_ = true;
  }
  if (optimal_) {
    FeedChunks(data, size, out);
    return Status::kOk;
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
  return Status::kOk;
}

Status StreamEncoder::Finish(std::vector<uint8_t>& out) {
  if (length_status_ != Status::kOk) return length_status_;
  if (fed_ != length_) return Status::kInputMismatch;
  if (optimal_) {
    if (filling_ && static_cast<int>(filling_->data.size()) > filling_->history) SubmitChunk(out);
    CodeFinishedChunks(true, out);
  } else {
    Process(true, out);
  }
  code_bits_ += static_cast<uint64_t>(acc_bits_);
  while (acc_bits_ >= 8) {
    acc_bits_ -= 8;
    out.push_back(static_cast<uint8_t>(acc_ >> acc_bits_));
  }
  if (acc_bits_ > 0) out.push_back(static_cast<uint8_t>(acc_ << (8 - acc_bits_)));
  acc_bits_ = 0;
  stats_.output_bytes = 4 + (code_bits_ + 7) / 8;
  return Status::kOk;
}

// Inlined into the two emitters: it runs two or three times per item.
inline void StreamEncoder::PutBits(uint32_t code, int bits, std::vector<uint8_t>& out) {
  acc_ = (acc_ << bits) | code;
  acc_bits_ += bits;
  if (acc_bits_ >= 32) {
    acc_bits_ -= 32;
    code_bits_ += 32;
    const uint32_t w = static_cast<uint32_t>(acc_ >> acc_bits_);
    const uint8_t bytes[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                              static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    out.insert(out.end(), bytes, bytes + 4);
  }
}

// Both emitters are inlined into Process: they run once per item.
inline void StreamEncoder::EmitLiteral(uint8_t b, std::vector<uint8_t>& out) {
  int bits;
  const uint32_t code = model_.CodeOf(b, bits);
  PutBits(code, bits, out);
  model_.UpdateModel(b);
  ++stats_.literals;
}

inline void StreamEncoder::EmitMatch(int length, int position, std::vector<uint8_t>& out) {
  const int symbol = length + 253;
  int bits;
  const uint32_t code = model_.CodeOf(symbol, bits);
  PutBits(code, bits, out);
  model_.UpdateModel(symbol);
  const PositionPrefix prefix = kPositionPrefix[static_cast<size_t>(position >> 6)];
  PutBits((static_cast<uint32_t>(prefix.code) << 6) | (position & 63), prefix.bits + 6, out);
  ++stats_.matches;
  ++stats_.length_count[length];
  ++stats_.upper_count[position >> 6];
  stats_.max_position = std::max(stats_.max_position, position);
}

void StreamEncoder::InsertUpTo(int64_t pos) {
  const int64_t hashable_end = avail_ - 2;  // a hash needs three bytes
  const int64_t end = std::min(pos, hashable_end);
  int32_t* head = head_.get();
  int32_t* prev = prev_.get();
  for (; inserted_ < end; ++inserted_) {
    const uint32_t h = Hash3(Ptr(inserted_));
    prev[inserted_ & (WindowSize - 1)] = head[h];
    head[h] = static_cast<int32_t>(inserted_);
  }
}

// Longest match for the bytes at pos among the chained positions at most
// one window back, if longer than `beat`. Expects every position below pos,
// and no other, in the chains.
StreamEncoder::Match StreamEncoder::FindMatch(int64_t pos, int beat, int max_chain) const {
  Match best;
  const int max_len = static_cast<int>(std::min<int64_t>(MaxMatch, avail_ - pos));
  if (max_len <= beat) return best;
  const int64_t lowest = std::max(pos - WindowSize, lowest_source_);
  const uint8_t* cur = Ptr(pos);
  const int nice = std::min(nice_length_, max_len);
  int best_len = beat;
  int64_t best_source = 0;
  uint64_t head8;
  std::memcpy(&head8, cur, 8);
  int64_t cand = head_[Hash3(cur)];
  for (int chain = max_chain; cand >= lowest && chain > 0; --chain) {
    const uint8_t* p = Ptr(cand);
    // Most sources differ within eight bytes: their length comes from one
    // compare, and keeping the best is branch-free. Whether a source wins
    // is as unpredictable as a coin, so a branch on it costs more than
    // the compare.
    uint64_t x;
    std::memcpy(&x, p, 8);
    x ^= head8;
    int len;
    if (x != 0) [[likely]]
      len = std::min(max_len, LowBytesEqual(x));
    else
      len = max_len <= 8 ? max_len : 8 + MatchLength(p + 8, cur + 8, max_len - 8);
    const bool better = len > best_len;
    best_len = better ? len : best_len;
    best_source = better ? cand : best_source;
    if (len >= nice) break;
    // Every source at most a window back was chained when it was coded and
    // its entry not overwritten since, so the chain only ever goes back.
    cand = prev_[static_cast<size_t>(cand & (WindowSize - 1))];
  }
  if (best_len > beat) {
    best.length = best_len;
    best.source = best_source;
  }
  return best;
}

// A short match can cost more bits than the literals it replaces; weigh
// both with the model's code lengths as of the last refresh. Climbing the
// tree for up to five symbols per short match cost more than the rest of
// the choice, and the lengths drift slowly.
bool StreamEncoder::MatchPays(const Match& m, int64_t pos) {
  if (m.length > 4) return true;
  if (--until_refresh_ <= 0) {
    RefreshLengths();
    // Early on the model changes fast; later a refresh every thousand
    // checks keeps its cost out of sight.
    refresh_every_ = std::min(2 * refresh_every_, 1024);
  }
  const int position = static_cast<int>(pos - m.source - 1);
  const int match_bits = code_length_[static_cast<size_t>(m.length + 253)] + PositionBits(position);
  int literal_bits = 0;
  for (int i = 0; i < m.length; ++i) literal_bits += code_length_[At(pos + i)];
  return match_bits < literal_bits;
}

// Code lengths of every symbol in the current tree: a parent always has a
// higher index than its children, so one pass from the root down suffices.
void StreamEncoder::RefreshLengths() {
  int16_t depth[TableSize];
  depth[RootIndex] = 0;
  for (int n = RootIndex - 1; n >= 0; --n) depth[n] = static_cast<int16_t>(depth[model_.parent[n]] + 1);
  for (int n = 0; n < TableSize; ++n) {
    const int c = model_.child[n];
    if (c >= TableSize)
      code_length_[static_cast<size_t>(c - TableSize)] = static_cast<uint8_t>(std::min<int>(depth[n], 255));
  }
  until_refresh_ = refresh_every_;
}

void StreamEncoder::Process(bool final, std::vector<uint8_t>& out) {
  const int64_t limit = final ? avail_ : avail_ - kLookahead;
  Match cur;
  bool have_cur = false;
  while (pos_ < limit) {
    if (!have_cur) {
      InsertUpTo(pos_);
      cur = FindMatch(pos_, MatchThreshold, max_chain_);
    }
    have_cur = false;
    // Only a short match is worth a look at the next position: a longer
    // one rarely loses enough to pay for the second search.
    if (cur.length > MatchThreshold && cur.length < lazy_below_ && pos_ + 1 < limit) {
      InsertUpTo(pos_ + 1);
      // Only a longer match there changes the choice, so the search can
      // reject every source that does not beat the current one.
      const Match next = FindMatch(pos_ + 1, cur.length, lazy_chain_);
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

void StreamEncoder::FeedChunks(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  while (size > 0) {
    std::vector<uint8_t>& d = filling_->data;
    const size_t n = std::min(size, static_cast<size_t>(filling_->history + kChunk) - d.size());
    d.insert(d.end(), data, data + n);
    fed_ += static_cast<int64_t>(n);
    data += n;
    size -= n;
    if (d.size() == static_cast<size_t>(filling_->history + kChunk)) SubmitChunk(out);
  }
}

// Hands the filled chunk to the parser or the pool and starts the next
// with the window's worth of bytes before it.
void StreamEncoder::SubmitChunk(std::vector<uint8_t>& out) {
  std::unique_ptr<ChunkJob> job = std::move(filling_);
  const bool last = fed_ == length_;
  if (!last) {
    if (spare_.empty()) {
      filling_ = std::make_unique<ChunkJob>();
      filling_->data.reserve(WindowSize + kChunk);
    } else {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    filling_->data.assign(job->data.end() - WindowSize, job->data.end());
    filling_->history = WindowSize;
  }
  // A lone chunk is parsed here: a pool would only wait for it.
  if (threads_ > 1 && !pool_ && !(last && in_flight_.empty())) {
    pool_ = std::make_unique<ParsePool>(threads_);
    if (pool_->workers() == 0) {
      pool_.reset();
      threads_ = 1;
    }
  }
  if (!pool_) {
    if (!parser_) parser_ = std::make_unique<ChunkParser>();
    parser_->Parse(job->data.data(), job->history, static_cast<int>(job->data.size()), job->items);
    job->done = true;
    CodeFinishedChunks(true, out);
    CodeChunk(*job, out);
    spare_.push_back(std::move(job));
    return;
  }
  pool_->Submit(job.get());
  in_flight_.push_back(std::move(job));
  // Two chunks per worker keep every worker busy while the oldest is
  // coded, and bound the memory.
  while (in_flight_.size() > 2 * pool_->workers()) {
    pool_->Wait(in_flight_.front().get());
    CodeFinishedChunks(false, out);
  }
  CodeFinishedChunks(false, out);
}

// Codes the oldest chunks in order: those already parsed, or all of them.
void StreamEncoder::CodeFinishedChunks(bool all, std::vector<uint8_t>& out) {
  while (!in_flight_.empty()) {
    ChunkJob& job = *in_flight_.front();
    if (all)
      pool_->Wait(&job);
    else if (!pool_->Done(&job))
      return;
    if (job.failed) throw std::bad_alloc();
    CodeChunk(job, out);
    spare_.push_back(std::move(in_flight_.front()));
    in_flight_.pop_front();
  }
}

void StreamEncoder::CodeChunk(ChunkJob& job, std::vector<uint8_t>& out) {
  for (const ParsedItem& item : job.items) {
    if (item.length == 1)
      EmitLiteral(static_cast<uint8_t>(item.value), out);
    else
      EmitMatch(item.length, item.value, out);
  }
  job.items.clear();
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size, const EncoderOptions& options,
                              EncoderStats* stats) {
  if (size < 1 || size > static_cast<size_t>(MaxStreamLength)) return {};
  StreamEncoder enc(static_cast<int64_t>(size), options);
  std::vector<uint8_t> out;
  out.reserve(size / 2 + 64);
  enc.Feed(data, size, out);
  enc.Finish(out);
  if (stats) *stats = enc.stats();
  return out;
}

}  // namespace lzhuf
