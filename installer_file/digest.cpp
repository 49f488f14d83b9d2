/*
 * Computes CRC-32 and SHA-256 over data that arrives in pieces. The CRC carries a 32-bit state and
 * takes eight bytes a step through the tables. Sha256 picks its block function once, in the
 * constructor; Update hands it whole 64-byte blocks and keeps the remainder in buf_ until more
 * bytes, or the padding from Final, complete it. Both block functions take and leave the state in
 * the same word order, so the choice affects speed, not the digest.
 */
#include "installer_file/digest.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VELD_SHA_X86 1
#endif

namespace installer_file {
namespace {

// Slicing by 8: eight table lookups per 64-bit step keep CRC-32 well
// below the decoder's cost, in 8 KB of tables built at compile time.
struct CrcTables {
  // t[s][i] is the effect of byte i followed by s zero bytes, so Update can look up eight bytes
  // separately and XOR the results.
  uint32_t t[8][256];
  constexpr CrcTables() : t{} {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    // A separate loop, because t[s - 1][i] & 0xFF may point at any entry of t[0], which must be
    // complete by then.
    for (uint32_t i = 0; i < 256; ++i) {
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
};
constexpr CrcTables kCrc;

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PortableBlocks(uint32_t* h, const uint8_t* p, size_t blocks);

#ifdef VELD_SHA_X86
// Four rounds per pair of SHA256RNDS2, the state held as ABEF and CDGH,
// the schedule in four vectors of four words each.
__attribute__((target("sha,sse4.1"))) void ShaInstructionBlocks(uint32_t* h, const uint8_t* p, size_t blocks) {
  // Reverses the bytes of each word, as SHA-256 reads its words big-endian and the load is
  // little-endian.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  __m128i st1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
  dcba = _mm_shuffle_epi32(dcba, 0xB1);       // CDAB
  st1 = _mm_shuffle_epi32(st1, 0x1B);         // EFGH
  __m128i st0 = _mm_alignr_epi8(dcba, st1, 8);  // ABEF
  st1 = _mm_blend_epi16(st1, dcba, 0xF0);     // CDGH
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abef = st0, cdgh = st1;
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
    }
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      // The first four groups use the block's own 16 words. Each later group replaces the four
      // oldest; for g = 4, w7 gathers words 9 to 12 from w[2] and w[3].
      if (g >= 4) {
        const __m128i s0 = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
        const __m128i w7 = _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4);
        w[g & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(s0, w7), w[(g + 3) & 3]);
      }
      __m128i m = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
      // Each call runs two rounds on the low two words of m and returns the new ABEF, while the
      // old ABEF becomes the new CDGH. So st0 and st1 trade roles here and trade back in the
      // second call, for which the shuffle brings the upper two words down.
      st1 = _mm_sha256rnds2_epu32(st1, st0, m);
      m = _mm_shuffle_epi32(m, 0x0E);
      st0 = _mm_sha256rnds2_epu32(st0, st1, m);
    }
    st0 = _mm_add_epi32(st0, abef);
    st1 = _mm_add_epi32(st1, cdgh);
  }
  const __m128i feba = _mm_shuffle_epi32(st0, 0x1B);
  st1 = _mm_shuffle_epi32(st1, 0xB1);                   // DCHG
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, st1, 0xF0));      // DCBA
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(st1, feba, 8));   // HGFE
}

// Both feature bits are needed, as ShaInstructionBlocks is compiled for SHA and SSE4.1 together.
bool AskShaInstructions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;  // SHA
}
#endif

// kShaInstructions is taken without asking the processor, so the caller must have checked
// HasShaInstructions() first. Where VELD_SHA_X86 is not defined, every engine gets the portable
// code.
Sha256::BlocksFn BlocksFor(Sha256::Engine engine) {
#ifdef VELD_SHA_X86
  if (engine == Sha256::Engine::kShaInstructions ||
      (engine == Sha256::Engine::kAuto && Sha256::HasShaInstructions())) {
    return ShaInstructionBlocks;
  }
#else
  (void)engine;
#endif
  return PortableBlocks;
}

}  // namespace

void Crc32::Update(const uint8_t* data, size_t size) {
  uint32_t c = state_;
  while (size >= 8) {
    // The state overlaps the first four bytes only, hence the XOR with lo alone. The first byte
    // has seven after it in the step, so it goes through t[7], and the eighth through t[0].
    const uint32_t lo = c ^ Le32(data), hi = Le32(data + 4);
    c = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^ kCrc.t[4][lo >> 24] ^
        kCrc.t[3][hi & 0xFF] ^ kCrc.t[2][(hi >> 8) & 0xFF] ^ kCrc.t[1][(hi >> 16) & 0xFF] ^ kCrc.t[0][hi >> 24];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) c = kCrc.t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  state_ = c;
}

bool Sha256::HasShaInstructions() {
#ifdef VELD_SHA_X86
  static const bool has = AskShaInstructions();
  return has;
#else
  return false;
#endif
}

Sha256::Sha256(Engine engine)
    : blocks_(BlocksFor(engine)), h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// The 64 rounds unrolled, the working variables renamed instead of moved,
// the message schedule in a ring of 16 words, and each sum of three
// rotations nested so one copy of the word serves all three.
#define VELD_SHA_ROUND(a, b, c, d, e, f, g, h, k, x)                                  \
  do {                                                                                \
    const uint32_t t1 = h + Rotr(Rotr(Rotr(e, 14) ^ e, 5) ^ e, 6) + (g ^ (e & (f ^ g))) + (k) + (x); \
    const uint32_t t2 = Rotr(Rotr(Rotr(a, 9) ^ a, 11) ^ a, 2) + ((a & b) | (c & (a | b)));            \
    d += t1;                                                                          \
    h = t1 + t2;                                                                      \
  } while (0)

namespace {

void PortableBlock(uint32_t* state, const uint8_t* p) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) {
    w[i] = static_cast<uint32_t>(p[4 * i]) << 24 | static_cast<uint32_t>(p[4 * i + 1]) << 16 |
           static_cast<uint32_t>(p[4 * i + 2]) << 8 | static_cast<uint32_t>(p[4 * i + 3]);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];
  // Makes word i over the oldest one in the ring: for i = 16 it reads w[0], w[1], w[9] and w[14]
  // and stores into w[0].
  const auto next = [&w](int i) {
    const uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
    const uint32_t s0 = Rotr(Rotr(w15, 11) ^ w15, 7) ^ (w15 >> 3);
    const uint32_t s1 = Rotr(Rotr(w2, 2) ^ w2, 17) ^ (w2 >> 10);
    return w[i & 15] += s0 + w[(i + 9) & 15] + s1;
  };
#pragma GCC unroll 8
  for (int i = 0; i < 64; i += 8) {
    // From word 16 on each call changes the ring, so x must be called once per round, in rising
    // order.
    const auto x = [&](int j) { return i + j < 16 ? w[i + j] : next(i + j); };
    // The names shift one place each round, so after eight they are back where they began and the
    // loop can repeat.
    VELD_SHA_ROUND(a, b, c, d, e, f, g, h, kSha256K[i + 0], x(0));
    VELD_SHA_ROUND(h, a, b, c, d, e, f, g, kSha256K[i + 1], x(1));
    VELD_SHA_ROUND(g, h, a, b, c, d, e, f, kSha256K[i + 2], x(2));
    VELD_SHA_ROUND(f, g, h, a, b, c, d, e, kSha256K[i + 3], x(3));
    VELD_SHA_ROUND(e, f, g, h, a, b, c, d, kSha256K[i + 4], x(4));
    VELD_SHA_ROUND(d, e, f, g, h, a, b, c, kSha256K[i + 5], x(5));
    VELD_SHA_ROUND(c, d, e, f, g, h, a, b, kSha256K[i + 6], x(6));
    VELD_SHA_ROUND(b, c, d, e, f, g, h, a, kSha256K[i + 7], x(7));
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void PortableBlocks(uint32_t* h, const uint8_t* p, size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) PortableBlock(h, p);
}

}  // namespace

#undef VELD_SHA_ROUND

// Between calls used_ stays below 64, since a full buffer is compressed at once; Final relies on
// this.
void Sha256::Update(const uint8_t* data, size_t size) {
  if (size == 0) return;  // `data` may then be null
  length_ += size;
  if (used_ > 0) {
    const size_t take = std::min(size, buf_.size() - used_);
    std::memcpy(buf_.data() + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
    if (used_ < buf_.size()) return;
    blocks_(h_.data(), buf_.data(), 1);
    used_ = 0;
  }
  const size_t whole = size / 64;
  if (whole > 0) blocks_(h_.data(), data, whole);
  data += whole * 64;
  size -= whole * 64;
  std::memcpy(buf_.data(), data, size);
  used_ = size;
}

Sha256::Digest Sha256::Final() {
  // Taken before the padding goes through Update, which adds to length_.
  const uint64_t bits = length_ * 8;
  uint8_t pad[72] = {0x80};
  // Makes the 8 length bytes end a block: used_ = 55 takes 1 byte and ends at 64, while used_ = 56
  // takes 64 and ends at 128. That longest case, 64 + 8, sets the size of pad.
  const size_t pad_size = (used_ < 56 ? 56 - used_ : 120 - used_);
  for (int i = 0; i < 8; ++i) pad[pad_size + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(pad, pad_size + 8);
  Digest d;
  for (size_t i = 0; i < 8; ++i) {
    for (size_t k = 0; k < 4; ++k) d[4 * i + k] = static_cast<uint8_t>(h_[i] >> (24 - 8 * k));
  }
  return d;
}

}  // namespace installer_file
