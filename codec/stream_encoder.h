// Our encoder for the stream format. It parses fixed chunks of input on
// their own (ChunkParser), on as many threads as asked, and codes their
// items in order with the decoder's own model, so a symbol's bits are its
// current root-to-leaf path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <climits>
#include <deque>
#include <memory>
#include <vector>

#include "codec/chunk_parser.h"
#include "codec/code_tables.h"
#include "lzhuf/encode.h"
#include "codec/huffman_model.h"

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
  struct ChunkJob;
  class ParsePool;

  static std::unique_ptr<ChunkJob> NewJob();
  void FeedChunks(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  void SubmitChunk(std::vector<uint8_t>& out);
  void CodeChunk(ChunkJob& job, std::vector<uint8_t>& out);
  void CodeFinishedChunks(bool all, std::vector<uint8_t>& out);
  void EmitLiteral(uint8_t b, std::vector<uint8_t>& out);
  void EmitMatch(int length, int position, std::vector<uint8_t>& out);
  void PutBits(uint32_t code, int bits, std::vector<uint8_t>& out);

  // Input per chunk: large enough that the window parsed again before each
  // is little, small enough for many threads.
  static constexpr int kChunk = ChunkParser::kMaxChunk;
  static constexpr int kMaxThreads = 256;
  static constexpr int kPadding = 8;
  // Chunks handed to the parsers and not yet coded, per thread.
  static constexpr size_t kInFlightPerThread = 4;

  int64_t length_;
  Status length_status_;
  int64_t fed_ = 0;
  bool header_written_ = false;
  ParseSettings settings_;

  HuffmanModel model_;
  // The chunk being fed, the chunks parsing or parsed and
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
