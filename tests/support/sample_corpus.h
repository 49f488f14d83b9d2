// Deterministic benchmark inputs: English-like text, machine-code-like
// binaries and random bytes, any size, the same bytes on every machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// An xorshift64* generator. It uses only unsigned 64-bit arithmetic, which wraps the same way
// everywhere, so a seed gives one fixed sequence. The corpora depend on the order of the draws:
// adding, dropping or moving a call changes every later byte.
class Rng {
 public:
  // The addend keeps seed 0 from giving a zero state, which the shifts and xors would never leave.
  explicit Rng(uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t Next() {
    x_ ^= x_ >> 12;
    x_ ^= x_ << 25;
    x_ ^= x_ >> 27;
    return x_ * 0x2545F4914F6CDD1Dull;
  }
  // Scales the top 32 bits to 0..n-1 without a division: a high word of 0x80000000 with n = 10
  // gives 5. The product of two 32-bit values fits in 64 bits.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) * n >> 32); }
  // Roughly Zipf-distributed index below n: small indices are common.
  uint32_t Skewed(uint32_t n) {
    // The 53 bits kept fit a double exactly, so u lies in [0, 1) and the result stays below n.
    // Cubing pulls it down: u = 0.5 with n = 6000 gives 750, so half the draws land in the first
    // eighth.
    const double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return static_cast<uint32_t>(static_cast<double>(n) * u * u * u);
  }

 private:
  uint64_t x_;
};

inline std::vector<uint8_t> RandomCorpus(size_t n, uint64_t seed = 1) {
  std::vector<uint8_t> v(n);
  Rng r(seed);
  size_t i = 0;
  // Each draw fills eight bytes, lowest first by shifting, so the host's byte order does not
  // matter. The tail takes one draw per byte: n = 11 uses one draw for eight bytes and three more
  // for the rest.
  for (; i + 8 <= n; i += 8) {
    const uint64_t x = r.Next();
    for (int k = 0; k < 8; ++k) v[i + k] = static_cast<uint8_t>(x >> (8 * k));
  }
  for (; i < n; ++i) v[i] = static_cast<uint8_t>(r.Next());
  return v;
}

// Prose: a vocabulary of a few thousand pronounceable words with a skewed
// choice, sentences with capitals and punctuation, paragraphs.
inline std::vector<uint8_t> TextCorpus(size_t n, uint64_t seed = 2) {
  // The draws below repeat the table lengths as plain numbers (22, 10, 12 and 25), so a table that
  // grows or shrinks needs its number changed too. The order of the common words matters as well,
  // since Skewed favours the early ones.
  static const char* const onsets[] = {"", "b", "c", "d", "f", "g", "h", "l", "m", "n", "p",
                                       "r", "s", "t", "v", "w", "th", "st", "ch", "pr", "tr", "sh"};
  static const char* const vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "io", "ai", "ee"};
  static const char* const codas[] = {"", "", "n", "r", "s", "t", "l", "nd", "ng", "st", "ck", "m"};
  static const char* const common[] = {"the", "of", "and", "to", "a", "in", "is", "that", "it",
                                       "was", "for", "on", "are", "with", "as", "be", "at", "by",
                                       "this", "from", "or", "have", "not", "but", "which"};
  Rng r(seed);
  std::vector<std::string> vocab;
  for (int w = 0; w < 6000; ++w) {
    std::string s;
    // One to four syllables: 1, plus 0 to 2, plus one more in a quarter of the cases.
    const int syllables = 1 + static_cast<int>(r.Below(3)) + (r.Below(4) == 0);
    for (int k = 0; k < syllables; ++k) {
      s += onsets[r.Below(22)];
      s += vowels[r.Below(10)];
      s += codas[r.Below(12)];
    }
    if (r.Below(5) == 0) s += r.Below(2) ? "ed" : "ing";
    vocab.push_back(s);
  }
  std::vector<uint8_t> v;
  v.reserve(n + 64);
  bool sentence_start = true;
  int words_in_sentence = 0, sentences = 0, column = 0;
  while (v.size() < n) {
    std::string w = r.Below(5) < 2 ? common[r.Skewed(25)] : vocab[r.Skewed(6000)];
    // The shift to a capital works only on a-z. It holds because both word sources are lower case,
    // and it comes before the swap for a number below, so a digit is not shifted.
    if (sentence_start && !w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    sentence_start = false;
    ++words_in_sentence;
    if (r.Below(60) == 0) w = std::to_string(r.Below(2000));
    std::string tail;
    // A sentence has at least five words; after that each word ends it with a chance of one in
    // nine.
    if (words_in_sentence > 4 && r.Below(9) == 0) {
      tail.push_back(r.Below(8) == 0 ? '?' : '.');
      sentence_start = true;
      words_in_sentence = 0;
      ++sentences;
    } else if (r.Below(14) == 0) {
      tail.push_back(',');
    }
    const std::string item = w + tail;
    // The joining space is not counted here, so a line can reach 73 characters: column 67 plus a
    // five-letter item passes the test, then the space is added.
    if (column + static_cast<int>(item.size()) > 72) {
      v.push_back('\n');
      column = 0;
    } else if (column > 0) {
      v.push_back(' ');
      ++column;
    }
    v.insert(v.end(), item.begin(), item.end());
    column += static_cast<int>(item.size());
    // A paragraph can end only after sentence 5, 11, 17 and so on, and then in half the cases.
    if (sentence_start && sentences % 6 == 5 && r.Below(2) == 0) {
      v.push_back('\n');
      v.push_back('\n');
      column = 0;
    }
  }
  // The last item may overshoot n. Since n decides only when the loop stops, a shorter text is a
  // prefix of a longer one with the same seed.
  v.resize(n);
  return v;
}

// Machine-code-like: functions assembled from common instruction patterns
// with register/displacement variety and rel32 calls, interleaved with
// string tables, symbol-table records, and zero padding, as in a shared
// library.
inline std::vector<uint8_t> BinaryCorpus(size_t n, uint64_t seed = 3) {
  Rng r(seed);
  std::vector<uint8_t> v;
  v.reserve(n + 4096);
  // Takes ints so that computed bytes can stand in the braces without a narrowing error; each is
  // cut to its low eight bits.
  auto put = [&v](std::initializer_list<int> bytes) {
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  };
  auto put32 = [&v](uint32_t x) {
    for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
  };
  auto put64 = [&v](uint64_t x) {
    for (int k = 0; k < 8; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
  };
  std::vector<std::string> names;
  static const char* const parts[] = {"get", "set", "init", "free", "alloc", "read", "write",
                                      "buffer", "stream", "node", "list", "map", "string",
                                      "file", "error", "lock", "thread", "size", "copy",
                                      "find", "insert", "erase", "open", "close", "parse"};
  // Symbol-like names, such as _ZN3get6streamEv: a part gets either its length or an underscore in
  // front. The 800 is repeated in the draws that pick a name or a symbol index.
  for (int i = 0; i < 800; ++i) {
    std::string s = r.Below(3) ? "_ZN" : "";
    const int k = 2 + static_cast<int>(r.Below(3));
    for (int j = 0; j < k; ++j) {
      const std::string p = parts[r.Below(25)];
      s += r.Below(2) ? std::to_string(p.size()) + p : "_" + p;
    }
    if (r.Below(3) == 0) s += "Ev";
    names.push_back(s);
  }
  // Kept across sections, so the addresses go on rising from one record table to the next.
  uint32_t addr = 0x1000;
  while (v.size() < n) {
    const uint32_t section = r.Below(100);
    if (section < 78) {
      // A function: prologue, body, epilogue.
      put({0x55, 0x48, 0x89, 0xe5});
      if (r.Below(2)) put({0x41, 0x57, 0x41, 0x56, 0x53});
      put({0x48, 0x83, 0xec, static_cast<int>(8 * (1 + r.Below(12)))});
      const int body = 6 + static_cast<int>(r.Skewed(60));
      for (int i = 0; i < body; ++i) {
        const int reg = static_cast<int>(r.Skewed(8));
        const int disp = static_cast<int>(8 * r.Skewed(24));
        // Skewed(12) makes the early cases the frequent ones: case 0 comes up when u cubed is
        // below 1/12, about 44 draws in 100. The default is reached by 11 alone.
        switch (r.Skewed(12)) {
          case 0: put({0x48, 0x8b, 0x45 + 8 * reg, disp}); break;          // mov r, [rbp+d]
          case 1: put({0x48, 0x89, 0x45 + 8 * reg, disp}); break;          // mov [rbp+d], r
          case 2: put({0xe8}); put32(static_cast<uint32_t>(-static_cast<int32_t>(r.Below(0x40000)))); break;
          case 3: put({0x85, 0xc0, 0x74, static_cast<int>(r.Below(0x40))}); break;
          case 4: put({0x48, 0x8d, 0x3d}); put32(r.Below(0x100000)); break;  // lea rdi, [rip+x]
          // Multiplying by 9 puts the same number in both three-bit register fields: reg 2 gives
          // 18, so the byte is 0xd2.
          case 5: put({0x89, 0xc0 + reg * 9 % 64}); break;
          case 6: put({0x48, 0x83, 0xc0 + reg, static_cast<int>(r.Skewed(64))}); break;
          case 7: put({0x0f, 0xb6, 0x45 + 8 * reg, disp}); break;
          case 8: put({0xc7, 0x45, disp}); put32(r.Skewed(256)); break;
          case 9: put({0x48, 0x39, 0xc0 + 8 * reg + static_cast<int>(r.Below(8))}); put({0x75, static_cast<int>(r.Below(0x80))}); break;
          case 10: put({0xff, 0x15}); put32(0x200000 + 8 * r.Skewed(400)); break;
          default: put({0x0f, 0x1f, 0x44, 0x00, 0x00}); break;
        }
      }
      // The fill after this runs to a multiple of 16 counted from the start of the corpus, so it
      // may be empty.
      put({0x48, 0x83, 0xc4, 0x10, 0x5b, 0x5d, 0xc3});
      while (v.size() % 16) v.push_back(r.Below(3) ? 0x90 : 0xcc);
    } else if (section < 88) {
      // String table.
      const int k = 4 + static_cast<int>(r.Below(30));
      for (int i = 0; i < k; ++i) {
        const std::string& s = names[r.Skewed(800)];
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
      }
    } else if (section < 96) {
      // Symbol or relocation records: 24 bytes with rising addresses.
      const int k = 4 + static_cast<int>(r.Below(40));
      for (int i = 0; i < k; ++i) {
        // Steps of 8 to 256 bytes, so no two records share an address until the 32-bit value
        // wraps.
        addr += 8 * (1 + r.Skewed(32));
        put64(addr);
        put32(r.Below(4) ? 7 : 8);
        put32(r.Skewed(800));
        put64(r.Below(3) ? 0 : r.Below(0x10000));
      }
    } else {
      // Padding or read-only data.
      const size_t k = 16 * (1 + r.Skewed(64));
      if (r.Below(2))
        v.insert(v.end(), k, 0);
      else
        for (size_t i = 0; i < k; ++i) v.push_back(static_cast<uint8_t>(r.Skewed(256)));
    }
  }
  v.resize(n);
  return v;
}

}  // namespace support
