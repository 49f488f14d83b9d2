// Compressed input: the byte sources that feed the code bits, and the bit
// reader that hands them out most significant bit first.
//
// A byte source is any type with
//   int ReadHeader(uint8_t (&header)[4])  // the length header; bytes read
//   int FetchByte()                       // next code byte 0..255, -1 at end
// A source may also offer bulk access,
//   size_t Peek(const uint8_t** data)     // bytes ready at *data, 0 at end
//   void Skip(size_t n)                   // n of them are taken
// and then gets the WideBitReader, which takes the bytes a word at a time.
// A source whose reads must keep the BitReader's pace may instead offer
//   size_t Held(const uint8_t** data)  // bytes already read, at *data
//   void Skip(size_t n)                // n of them are taken
// and then gets the PacedBitReader: it takes held bytes a word at a time
// but calls FetchByte exactly when the BitReader would. The installer's
// BlockByteSource is one: its file reads stay those of the narrow reader.
//
// Freestanding: the installer's DOS build compiles these headers too.
//
// Sections: the source concepts; InputCount; BitReader, the narrow reader;
// BitWindow and the word-wise WideBitReader and PacedBitReader;
// ReaderChoice (BitReaderFor), the reader a source gets; the sources
// MemorySource and BlockByteSource.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace lzhuf {

template <class ByteSource>
concept BulkByteSource = requires(ByteSource& s, const uint8_t** p, size_t n) {
  static_cast<size_t>(s.Peek(p));
  s.Skip(n);
};
template <class ByteSource>
concept HeldByteSource = requires(ByteSource& s, const uint8_t** p, size_t n) {
  static_cast<size_t>(s.Held(p));
  s.Skip(n);
};

// What both bit readers count of their input: bytes taken, and how many of
// those lay past the end and were read as 0. `buffered` is the number of
// bits taken but not yet handed out.
struct InputCount {
  uint64_t fetched = 0;
  uint64_t missing = 0;
  uint64_t BitsUsed(int buffered) const { return fetched * 8 - static_cast<uint64_t>(buffered); }
  uint64_t BitsPastEnd(int buffered) const {
    const uint64_t real_bits = (fetched - missing) * 8;
    const uint64_t used = BitsUsed(buffered);
    return used > real_bits ? used - real_bits : 0;
  }
  bool InputExhausted() const { return missing != 0; }
};

// The BitReader keeps a 16-bit buffer whose next bit is bit 15 and refills
// it a byte at a time whenever 8 or fewer bits are left, so it never reads
// more than two bytes ahead of the last bit used. Past the end of the input
// every bit is 0.
template <class ByteSource>
class BitReader {
 public:
  explicit BitReader(ByteSource& source) : source_(source) {}

  int ReadBit() {
    Refill();
    const int bit = static_cast<int>(BitBuffer >> 15) & 1;
    BitBuffer = (BitBuffer << 1) & 0xFFFF;
    --BitCount;
    return bit;
  }

  int ReadByte() {
    Refill();
    const int value = static_cast<int>(BitBuffer >> 8) & 0xFF;
    BitBuffer = (BitBuffer << 8) & 0xFFFF;
    BitCount -= 8;
    return value;
  }

  // Bits handed out so far, and how many of them lay beyond the input.
  uint64_t BitsUsed() const { return input_.BitsUsed(BitCount); }
  uint64_t BitsPastEnd() const { return input_.BitsPastEnd(BitCount); }
  bool InputExhausted() const { return input_.InputExhausted(); }

 private:
  void Refill() {
    while (BitCount <= 8) {
      int b = source_.FetchByte();
      if (b < 0) {
        b = 0;
        ++input_.missing;
      }
      BitBuffer |= static_cast<uint32_t>(b) << (8 - BitCount);
      BitCount += 8;
      ++input_.fetched;
    }
  }

  ByteSource& source_;
  uint32_t BitBuffer = 0;  // only the low 16 bits count
  int BitCount = 0;
  InputCount input_;
};

// The 8 bytes at p as one number, p[0] its most significant byte.
inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t w;
  __builtin_memcpy(&w, p, 8);
  if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) return w;
#if defined(__i386__) && !defined(__i486__)
  // A 386 has no BSWAP, and clang emits one for __builtin_bswap64 (and for
  // the shifts that spell it) whatever -march says: each 16-bit quarter is
  // turned by ROL, and the asm keeps them from being joined into a BSWAP.
  uint16_t q[4];
  __builtin_memcpy(q, &w, 8);
  for (uint16_t& v : q) asm("rolw $8, %0" : "+r"(v));
  return static_cast<uint64_t>(q[0]) << 48 | static_cast<uint64_t>(q[1]) << 32 |
         static_cast<uint64_t>(q[2]) << 16 | q[3];
#else
  return __builtin_bswap64(w);
#endif
}

// The 64-bit window of the word-wise readers: the next bit at bit 63,
// `count_` valid bits, and the count of what was taken from the input.
class BitWindow {
 public:
  // For callers that take several bits at once: the valid bits at the top
  // of a word, their count, and how many were used. The bits below Count()
  // are the input's next bits or 0, never to be relied on.
  uint64_t Window() const { return window_; }
  int Count() const { return count_; }
  void Consume(int n) {
    window_ <<= n;
    count_ -= n;
  }

  uint64_t BitsUsed() const { return input_.BitsUsed(count_); }
  uint64_t BitsPastEnd() const { return input_.BitsPastEnd(count_); }
  bool InputExhausted() const { return input_.InputExhausted(); }

 protected:
  int TakeBit() {
    const int bit = static_cast<int>(window_ >> 63);
    Consume(1);
    return bit;
  }
  int TakeByte() {
    const int value = static_cast<int>(window_ >> 56);
    Consume(8);
    return value;
  }
  // One byte below the valid bits; a byte below 0 lies past the end of the
  // input and reads as 0.
  void Append(int b) {
    if (b < 0) {
      b = 0;
      ++input_.missing;
    }
    window_ |= static_cast<uint64_t>(b) << (56 - count_);
    count_ += 8;
    ++input_.fetched;
  }
  // The whole bytes of the 8 at p that fit below the valid bits, at once;
  // returns how many were taken. Bits of the bytes beyond those land below
  // count_ too; the next load ORs the same bytes into the same places, so
  // they do no harm.
  int AppendWord(const uint8_t* p) {
    const int take = static_cast<int>(FillWord(p));
    input_.fetched += static_cast<uint64_t>(take);
    return take;
  }
  // The same, leaving the bytes uncounted, for a reader that counts them
  // when asked.
  unsigned FillWord(const uint8_t* p) {
    window_ |= LoadBigEndian64(p) >> count_;
    const unsigned take = (static_cast<unsigned>(count_) ^ 63u) >> 3;  // 63 - count_ bits of room
    count_ |= 56;
    return take;
  }

  uint64_t window_ = 0;
  int count_ = 0;
  InputCount input_;
};

// The same bit sequence as BitReader, for sources with bulk access: a
// 64-bit buffer, next bit at bit 63, refilled eight bytes at a time, so the
// decoder checks for a refill once per item instead of once per bit.
// Past the end it appends zero bytes, as the narrow reader does.
template <class ByteSource>
class WideBitReader : public BitWindow {
 public:
  explicit WideBitReader(ByteSource& source) : source_(source) {}

  // At least 56 valid bits afterwards.
  void Refill() {
    if (end_ - p_ < 8) {
      RefillSlow();
      return;
    }
    const int take = AppendWord(p_);
    p_ += take;
    counted_ += take;
  }
  // At least 56 bits in the window, whatever it held: no test of the
  // count, whose outcome follows the data and is often mispredicted. The
  // bytes it takes are counted when something asks for the counts.
  void TopUp() {
    if (reinterpret_cast<uintptr_t>(p_) >= last_word_) [[unlikely]] {
      RefillSlow();
      return;
    }
    p_ += FillWord(p_);
  }
  // At least n bits (n <= 56) in the window; always true here.
  bool Ensure(int n) {
    if (count_ < n) Refill();
    return true;
  }

  int ReadBit() {
    Ensure(1);
    return TakeBit();
  }
  int ReadByte() {
    Ensure(8);
    return TakeByte();
  }

  uint64_t BitsUsed() const { return Counted().BitsUsed(count_); }
  uint64_t BitsPastEnd() const { return Counted().BitsPastEnd(count_); }

  // How many bits can be handed out before the reader next asks its
  // source for bytes, or runs out: that happens only in a refill with
  // fewer than 32 bits in the window and fewer than 8 bytes in the piece,
  // or in a top-up when the window and the piece hold 56 bits or fewer.
  uint64_t BitsBeforeSource() const {
    const uint64_t at_hand = static_cast<uint64_t>(count_) + 8 * static_cast<uint64_t>(end_ - p_);
    return at_hand > kSourceBits ? at_hand - kSourceBits : 0;
  }

  // Hands the bytes not yet taken back to the source.
  ~WideBitReader() { source_.Skip(static_cast<size_t>(p_ - base_)); }

 private:
  // The counts with the bytes top-ups took since the last refill.
  InputCount Counted() const {
    InputCount c = input_;
    c.fetched += static_cast<uint64_t>(p_ - counted_);
    return c;
  }

  void RefillSlow() {
    input_ = Counted();
    while (count_ <= 56) {
      if (p_ == end_) {
        source_.Skip(static_cast<size_t>(p_ - base_));
        const uint8_t* data;
        const size_t n = source_.Peek(&data);
        base_ = p_ = data;
        end_ = data + n;
        // At or past it fewer than 8 bytes are left (0 for a short piece).
        last_word_ = n >= 8 ? reinterpret_cast<uintptr_t>(end_) - 7 : 0;
      }
      Append(p_ != end_ ? *p_++ : -1);
    }
    counted_ = p_;
  }

  static constexpr uint64_t kSourceBits = 31 + 7 * 8;

  ByteSource& source_;
  const uint8_t* base_ = nullptr;  // bytes from base_ to p_ are taken
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* counted_ = nullptr;  // input_ counts the bytes before it
  uintptr_t last_word_ = 0;
};

// The bit sequence and the FetchByte calls of BitReader, with the wide
// reader's interface: bytes the source already holds go into a 64-bit
// window a word at a time, and a byte is fetched only when 8 or fewer bits
// are left, as BitReader does. Ensure(n) may therefore fall short near the
// end of what the source holds; callers then take bits one at a time.
template <class ByteSource>
class PacedBitReader : public BitWindow {
 public:
  explicit PacedBitReader(ByteSource& source) : source_(source) {}

  // Whether n bits (n <= 48) can be taken at once, taking held bytes only:
  // 8 more must be there, or BitReader would have fetched a byte while
  // handing out the n bits.
  bool Ensure(int n) {
    if (count_ < n + 8) TakeHeld();
    return count_ >= n + 8;
  }

  int ReadBit() {
    Refill();
    return TakeBit();
  }
  int ReadByte() {
    Refill();
    return TakeByte();
  }

 private:
  void Refill() {
    if (count_ > 8) return;
    TakeHeld();
    while (count_ <= 8) Append(source_.FetchByte());
  }

  void TakeHeld() {
    const uint8_t* p;
    size_t n = source_.Held(&p);
    if (n >= 8) {
      // The bytes beyond those taken are the held bytes that follow.
      source_.Skip(static_cast<size_t>(AppendWord(p)));
      return;
    }
    size_t k = 0;
    while (k < n && count_ <= 56) Append(p[k++]);
    source_.Skip(k);
  }

  ByteSource& source_;
};

// The reader for a source: wide where the source allows it.
template <class ByteSource>
struct ReaderChoice {
  using type = BitReader<ByteSource>;
};
template <BulkByteSource ByteSource>
struct ReaderChoice<ByteSource> {
  using type = WideBitReader<ByteSource>;
};
template <HeldByteSource ByteSource>
  requires(!BulkByteSource<ByteSource>)
struct ReaderChoice<ByteSource> {
  using type = PacedBitReader<ByteSource>;
};
template <class ByteSource>
using BitReaderFor = typename ReaderChoice<ByteSource>::type;

// A stream held in memory.
class MemorySource {
 public:
  MemorySource(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  int ReadHeader(uint8_t (&header)[4]) {
    int n = 0;
    while (n < 4 && p_ != end_) header[n++] = *p_++;
    return n;
  }
  int FetchByte() { return p_ != end_ ? *p_++ : -1; }
  size_t Peek(const uint8_t** data) {
    *data = p_;
    return static_cast<size_t>(end_ - p_);
  }
  void Skip(size_t n) { p_ += n; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The installer's input over a file of the file access layer: blocks of
// 4096 bytes while more than 4096 bytes remain, then one byte per read.
// The bytes of the current block are held for the PacedBitReader; the
// single-byte reads of the tail are never held.
// File needs FileSize(), FilePosition() and ReadBytes(uint8_t*, int) -> int.
template <class File>
class BlockByteSource {
 public:
  explicit BlockByteSource(File& file) : file_(file) {}
  // It points into itself.
  BlockByteSource(const BlockByteSource&) = delete;
  BlockByteSource& operator=(const BlockByteSource&) = delete;

  int ReadHeader(uint8_t (&header)[4]) { return file_.ReadBytes(header, 4); }

  int FetchByte() {
    if (next_ == InputBlock + kBlockSize) {
      const int32_t remaining = file_.FileSize() - file_.FilePosition();
      if (remaining <= kBlockSize) {
        uint8_t b;
        return file_.ReadBytes(&b, 1) == 1 ? b : -1;
      }
      file_.ReadBytes(InputBlock, kBlockSize);
      next_ = InputBlock;
    }
    return *next_++;
  }
  // The rest of the block already read; no file read.
  size_t Held(const uint8_t** data) {
    *data = next_;
    return static_cast<size_t>(InputBlock + kBlockSize - next_);
  }
  void Skip(size_t n) { next_ += n; }

 private:
  static constexpr int kBlockSize = 4096;
  File& file_;
  uint8_t InputBlock[kBlockSize] = {};
  const uint8_t* next_ = InputBlock + kBlockSize;  // the next byte of the block
};

}  // namespace lzhuf
