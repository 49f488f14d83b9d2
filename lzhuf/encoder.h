// Our encoder for the stream format. It runs the decoder's own model, so a
// symbol's bits are its current root-to-leaf path. Levels 1 to 8 find
// matches with hash chains over the whole 4096-byte window as they code;
// level 9 parses fixed chunks of input on their own (ChunkParser), on as
// many threads as asked, and codes their items in order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <climits>
#include <deque>
#include <memory>
#include <vector>

#include "lzhuf/chunk_parser.h"
#include "lzhuf/code_tables.h"
#include "lzhuf/encode.h"
#include "lzhuf/huffman_model.h"

namespace lzhuf {

// The prefix of a position code for the upper six bits of a position:
// its value and length in bits, as the decoder's code tables read them.
struct PositionPrefix {
  uint8_t code;
  uint8_t bits;
};
PositionPrefix PositionPrefixOf(int upper);

// What the encoder emitted, for tests and statistics.
struct EncoderStats {
  uint64_t literals = 0;
  uint64_t matches = 0;
  uint64_t length_count[MaxMatch + 1] = {};
  uint64_t upper_count[64] = {};  // upper six bits of the match positions
  int max_position = -1;
  uint64_t output_bytes = 0;
};

class StreamEncoder {
 public:
  // length: the exact number of bytes that will be fed, 1 to
  // MaxStreamLength; outside that range every call returns
  // LengthStatus(length).
  explicit StreamEncoder(int64_t length, const EncoderOptions& options = {});
  static Status LengthStatus(int64_t length);
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  // Appends the stream's bytes to `out` as they become ready.
  // kInputMismatch, taking nothing, when more bytes arrive than the length
  // said.
  Status Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // Codes what is left and the last partial byte. kInputMismatch when
  // fewer bytes arrived than the length said.
  Status Finish(std::vector<uint8_t>& out);

  const EncoderStats& stats() const { return stats_; }

 private:
  struct Match {
    int length = 0;
    int64_t source = 0;
  };
  struct ChunkJob;
  class ParsePool;

  void Process(bool final, std::vector<uint8_t>& out);
  void FeedChunks(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  void SubmitChunk(std::vector<uint8_t>& out);
  void CodeChunk(ChunkJob& job, std::vector<uint8_t>& out);
  void CodeFinishedChunks(bool all, std::vector<uint8_t>& out);
  void InsertUpTo(int64_t pos);
  Match FindMatch(int64_t pos, int beat, int max_chain) const;
  bool MatchPays(const Match& m, int64_t pos);
  void RefreshLengths();
  void EmitLiteral(uint8_t b, std::vector<uint8_t>& out);
  void EmitMatch(int length, int position, std::vector<uint8_t>& out);
  void PutBits(uint32_t code, int bits, std::vector<uint8_t>& out);
  uint8_t At(int64_t pos) const { return buf_[static_cast<size_t>(pos - base_)]; }
  const uint8_t* Ptr(int64_t pos) const { return &buf_[static_cast<size_t>(pos - base_)]; }

  static constexpr int kHashBits = 13;
  static constexpr size_t kBufSize = size_t{1} << 16;
  static constexpr int32_t kEmpty = INT32_MIN;
  // Input per chunk of the best level: large enough that the window
  // parsed again before each is little, small enough for many threads.
  static constexpr int kChunk = ChunkParser::kMaxChunk;
  static constexpr int kMaxThreads = 256;

  int64_t length_;
  Status length_status_;
  int64_t fed_ = 0;
  bool header_written_ = false;
  int max_chain_;
  int nice_length_;
  int lazy_below_;
  int lazy_chain_;
  bool optimal_;
  int64_t lowest_source_;

  HuffmanModel model_;
  // Code lengths by symbol: for the short-match check, refreshed every few
  // checks, and for each segment of the optimal parse.
  uint8_t code_length_[SymbolCount];
  int refresh_every_ = 16;
  int until_refresh_ = 0;
  std::unique_ptr<uint8_t[]> buf_;  // bytes from base_ to avail_
  int64_t base_;
  int64_t avail_ = 0;
  int64_t pos_ = 0;       // next byte to code
  int64_t inserted_;      // next position to enter into the hash chains
  // Positions fit 32 bits: a stream is shorter than 2^31 bytes.
  std::unique_ptr<int32_t[]> head_;
  std::unique_ptr<int32_t[]> prev_;  // by position modulo the window size

  // The best level: the chunk being fed, the chunks parsing or parsed and
  // not yet coded (in order), spare ones to reuse, the parser when there is
  // one thread and the pool when there are more. The pool goes first, so no
  // worker outlives a job.
  int threads_ = 1;
  std::unique_ptr<ChunkJob> filling_;
  std::deque<std::unique_ptr<ChunkJob>> in_flight_;
  std::vector<std::unique_ptr<ChunkJob>> spare_;
  std::unique_ptr<ChunkParser> parser_;
  std::unique_ptr<ParsePool> pool_;

  uint64_t acc_ = 0;
  int acc_bits_ = 0;
  uint64_t code_bits_ = 0;
  EncoderStats stats_;
};

// The whole stream of a buffer; empty for an empty input or one longer
// than MaxStreamLength.
std::vector<uint8_t> Compress(const uint8_t* data, size_t size, const EncoderOptions& options = {},
                              EncoderStats* stats = nullptr);

}  // namespace lzhuf
