/*
 * Puts digest updates off to one worker thread: Add copies the bytes into the current piece and
 * records each update, HandOver queues the piece, and Run replays its records in order and returns
 * the buffers for reuse. The mutex guards the queue, the spares, busy_ and stop_. The current
 * piece and the last_ fields have no lock, so only one thread at a time may call in.
 */
#include "installer_file/digest_lane.h"

// A build without threads (VELD_DIGEST_THREAD=0, WebAssembly without
// them) makes every update at once.
#ifndef VELD_DIGEST_THREAD
#define VELD_DIGEST_THREAD 1
#endif

#if VELD_DIGEST_THREAD && !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include <cstring>
#include <system_error>

namespace installer_file {

DigestLane::DigestLane() {
#if !VELD_DIGEST_THREAD
  at_once_ = true;
#else
#ifndef _WIN32
  // The thread takes no signals: they go to the thread that holds them
  // back while it registers a temporary file, so none is left behind.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
#endif
  try {
    thread_ = std::thread([this] { Run(); });
    current_.bytes.reserve(kPieceSize);
  } catch (const std::system_error&) {
    at_once_ = true;
  }
#ifndef _WIN32
  // A new thread inherits its maker's signal mask, so the caller's own can return once it exists.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
#endif
}

// Records hold bare pointers, so with a thread the digests must outlive the lane.
DigestLane::~DigestLane() {
  if (at_once_) return;
  HandOver();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Run leaves only on an empty queue, so the piece just queued is still digested.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void DigestLane::Update(Sha256& digest, const uint8_t* data, size_t size) {
  Add(&digest, nullptr, data, size, false);
}
void DigestLane::Update(Crc32& digest, const uint8_t* data, size_t size) {
  Add(nullptr, &digest, data, size, false);
}
void DigestLane::UpdateWithin(Crc32& digest, const uint8_t* data, size_t size) {
  Add(nullptr, &digest, data, size, true);
}

void DigestLane::Add(Sha256* sha, Crc32* crc, const uint8_t* data, size_t size, bool within) {
  if (at_once_) {
    if (sha) sha->Update(data, size);
    if (crc) crc->Update(data, size);
    return;
  }
  // The size is compared first, so last_size_ - size cannot wrap. After 1000 bytes copied to 5000,
  // a part of 200 starting 300 in passes (300 <= 800) and is recorded at 5300.
  if (within && last_from_ != nullptr && data >= last_from_ && size <= last_size_ &&
      static_cast<size_t>(data - last_from_) <= last_size_ - size) {
    current_.records.push_back(Record{sha, crc, last_at_ + static_cast<size_t>(data - last_from_), size});
    return;
  }
  last_from_ = nullptr;
  // Only bytes that land whole in this piece can be referred to again: with 100 free, 300 bytes
  // are split and later parts of them are copied.
  if (size <= kPieceSize - current_.bytes.size()) {
    last_from_ = data;
    last_size_ = size;
    last_at_ = current_.bytes.size();
  }
  while (size > 0) {
    const size_t n = std::min(size, kPieceSize - current_.bytes.size());
    const size_t at = current_.bytes.size();
    current_.bytes.insert(current_.bytes.end(), data, data + n);
    current_.records.push_back(Record{sha, crc, at, n});
    data += n;
    size -= n;
    if (current_.bytes.size() == kPieceSize) HandOver();
  }
}

void DigestLane::HandOver() {
  last_from_ = nullptr;
  if (current_.records.empty()) return;
  Piece next;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Sixteen queued pieces, 4 MiB, hold the caller back until the thread takes one.
    changed_.wait(lock, [this] { return queue_.size() < kInFlight; });
    queue_.push_back(std::move(current_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  next.bytes.clear();
  next.records.clear();
  next.bytes.reserve(kPieceSize);
  current_ = std::move(next);
}

void DigestLane::Wait() {
  if (at_once_) return;
  HandOver();
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the last piece leaves it before its digests are made.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void DigestLane::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped, and nothing is left
    Piece piece = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();  // room in the queue
    for (const Record& r : piece.records) {
      const uint8_t* p = piece.bytes.data() + r.at;
      if (r.sha) r.sha->Update(p, r.size);
      if (r.crc) r.crc->Update(p, r.size);
    }
    lock.lock();
    busy_ = false;
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

}  // namespace installer_file
