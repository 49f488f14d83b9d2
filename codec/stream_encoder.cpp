// The stream encoder. Sections: the position prefixes; the chunk jobs and
// ParsePool, the threads that parse them; the length check, Feed and
// Finish; the emitters (PutBits, EmitLiteral, EmitMatch); the chunks
// submitted, then coded in order (SubmitChunk, CodeFinishedChunks,
// CodeChunk).
#include "codec/stream_encoder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace lzhuf {
namespace {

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

}  // namespace

PositionPrefix PositionPrefixOf(int upper) { return kPositionPrefix[static_cast<size_t>(upper & 63)]; }

struct StreamEncoder::ChunkJob {
  // The window before the chunk, the chunk, and once filled kPadding
  // zeros the parser's word loads may touch.
  std::vector<uint8_t> data;
  int history = 0;
  int size = 0;  // of the window and the chunk
  std::vector<ParsedItem> items;
  bool done = false;
  bool failed = false;  // out of memory while parsing
};

// Worker threads that parse submitted chunks, each with its own parser.
class StreamEncoder::ParsePool {
 public:
  // Starts up to `threads` workers; workers() says how many started.
  ParsePool(int threads, const ParseSettings& settings) : settings_(settings) {
#ifndef _WIN32
    // The workers take no signals: a program that holds them back on its
    // own thread (while it registers a file to remove on one) gets them
    // there, once it lets them through.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
#endif
    try {
      for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
    }
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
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
  // Until the job is parsed; meanwhile the caller parses waiting jobs
  // with its own parser rather than idle. That may hold up the coding by
  // one chunk's parse, which the jobs in flight cover.
  void Wait(const ChunkJob* job, ChunkParser& parser) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!job->done) {
      if (queue_.empty()) {
        done_.wait(lock, [job] { return job->done; });
        break;
      }
      ChunkJob* other = queue_.front();
      queue_.pop_front();
      lock.unlock();
      const bool failed = !ParseCatching(parser, *other);
      lock.lock();
      other->failed = failed;
      other->done = true;
    }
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
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      failed = failed || !ParseCatching(*parser, *job);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->failed = failed;
        job->done = true;
      }
      done_.notify_all();
    }
  }

  // False when out of memory.
  bool ParseCatching(ChunkParser& parser, ChunkJob& job) {
    try {
      parser.Parse(job.data.data(), job.history, job.size, settings_, job.items);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  const ParseSettings settings_;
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
    : length_(length), length_status_(LengthStatus(length)), settings_(SettingsOfLevel(options.level)) {
  model_.InitModel();
  threads_ = options.threads > 0 ? options.threads
                                 : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads_ = std::min(threads_, kMaxThreads);
  filling_ = NewJob();
  if (options.prewindow_matches) {
    // The decoder's window before the first byte: MaxMatch zeros, then blanks.
    filling_->data.assign(MaxMatch, 0);
    filling_->data.resize(WindowSize, WindowFill);
    filling_->history = WindowSize;
  }
}

StreamEncoder::~StreamEncoder() = default;

// A job holds room for the most a chunk can take from the start: grown as
// the parsers need it, the item lists were reallocated on whichever
// thread parsed them, and the freed pieces left behind in each thread's
// heap made the memory grow with the input's length. Reserved room that
// is never written takes no memory.
std::unique_ptr<StreamEncoder::ChunkJob> StreamEncoder::NewJob() {
  auto job = std::make_unique<ChunkJob>();
  job->data.reserve(WindowSize + kChunk + kPadding);
  job->items.reserve(kChunk);
  return job;
}

Status StreamEncoder::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (length_status_ != Status::kOk) return length_status_;
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(length_ - fed_)) return Status::kInputMismatch;
  if (!header_written_) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length_ >> (8 * i)));
    header_written_ = true;
  }
  FeedChunks(data, size, out);
  return Status::kOk;
}

Status StreamEncoder::Finish(std::vector<uint8_t>& out) {
  if (length_status_ != Status::kOk) return length_status_;
  if (fed_ != length_) return Status::kInputMismatch;
  if (filling_ && static_cast<int>(filling_->data.size()) > filling_->history) SubmitChunk(out);
  CodeFinishedChunks(true, out);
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
  job->size = static_cast<int>(job->data.size());
  job->data.resize(job->data.size() + kPadding, 0);
  const bool last = fed_ == length_;
  if (!last) {
    if (spare_.empty()) {
      filling_ = NewJob();
    } else {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    filling_->data.assign(job->data.begin() + (job->size - WindowSize), job->data.begin() + job->size);
    filling_->history = WindowSize;
  }
  // A lone chunk is parsed here: a pool would only wait for it.
  if (!parser_) parser_ = std::make_unique<ChunkParser>();
  // This thread is one of the threads: it parses whenever it would wait.
  if (threads_ > 1 && !pool_ && !(last && in_flight_.empty())) {
    pool_ = std::make_unique<ParsePool>(threads_ - 1, settings_);
    if (pool_->workers() == 0) {
      pool_.reset();
      threads_ = 1;
    }
  }
  if (!pool_) {
    parser_->Parse(job->data.data(), job->history, job->size, settings_, job->items);
    job->done = true;
    CodeFinishedChunks(true, out);
    CodeChunk(*job, out);
    spare_.push_back(std::move(job));
    return;
  }
  pool_->Submit(job.get());
  in_flight_.push_back(std::move(job));
  // Four chunks per thread keep every thread busy while the oldest is
  // coded (two made level 9 with 8 threads 1.28 times slower), and bound
  // the memory.
  // Coded only once that many are in flight, so every input longer than
  // the bound reaches it: the peak does not depend on how the threads ran.
  while (in_flight_.size() > kInFlightPerThread * static_cast<size_t>(threads_)) {
    pool_->Wait(in_flight_.front().get(), *parser_);
    CodeFinishedChunks(false, out);
  }
}

// Codes the oldest chunks in order: those already parsed, or all of them.
void StreamEncoder::CodeFinishedChunks(bool all, std::vector<uint8_t>& out) {
  while (!in_flight_.empty()) {
    ChunkJob& job = *in_flight_.front();
    if (all)
      pool_->Wait(&job, *parser_);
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
