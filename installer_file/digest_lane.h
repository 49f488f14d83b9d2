// Digests computed on a thread of their own beside the work that feeds
// them: the bytes are copied into pieces handed over in order, a few
// pieces in flight at most, so the memory stays small whatever the input.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "installer_file/digest.h"

namespace installer_file {

class DigestLane {
 public:
  // Without a thread to be had (or in a build without threads), every
  // update is made at once.
  DigestLane();
  // Finishes everything given, then the thread ends.
  ~DigestLane();
  DigestLane(const DigestLane&) = delete;
  DigestLane& operator=(const DigestLane&) = delete;

  // The bytes go to the digest later, in the order given; the digest must
  // not be touched until Wait.
  void Update(Sha256& digest, const uint8_t* data, size_t size);
  void Update(Crc32& digest, const uint8_t* data, size_t size);
  // The same for bytes that lie within those of the last Update, still in
  // the caller's buffer as they were given: they are not copied again.
  void UpdateWithin(Crc32& digest, const uint8_t* data, size_t size);
  // Everything given so far is done.
  void Wait();

 private:
  struct Record {
    Sha256* sha;
    Crc32* crc;
    size_t at;  // in the piece's bytes
    size_t size;
  };
  struct Piece {
    std::vector<uint8_t> bytes;
    std::vector<Record> records;
  };
  static constexpr size_t kPieceSize = 256 * 1024;
  static constexpr size_t kInFlight = 16;

  void Add(Sha256* sha, Crc32* crc, const uint8_t* data, size_t size, bool within);
  void HandOver();
  void Run();

  Piece current_;
  // The bytes of the last call, when all of them are in current_: where
  // they came from and where they went.
  const uint8_t* last_from_ = nullptr;
  size_t last_size_ = 0;
  size_t last_at_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;     // handed over, not yet done
  std::vector<Piece> spare_;    // done, for reuse
  bool busy_ = false;           // the thread holds a piece
  bool stop_ = false;
  bool at_once_ = false;        // no thread: updates made as they come
  std::thread thread_;
};

}  // namespace installer_file
