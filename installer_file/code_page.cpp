/*
 * Converts names between code page 437 bytes and UTF-8 and prepares text for a terminal. Towards
 * UTF-8, a byte is looked up in kHigh and encoded; on the way back, NextUtf8 decodes and checks
 * one character and FromUnicode searches kReverse, a sorted copy of the same table. The locale
 * decides whether Shown converts at all, while EscapeUtf8ForDisplay uses the decoder alone to find
 * what may be printed.
 */
#include "installer_file/code_page.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace installer_file::cp437 {
namespace {

// 0x80 to 0xFF.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Built from kHigh at compile time and sorted by character, so a change to kHigh carries over and
// FromUnicode can use a binary search.
struct Reverse {
  std::array<std::pair<char16_t, uint8_t>, 128> by_char{};
  constexpr Reverse() {
    for (int i = 0; i < 128; ++i) by_char[i] = {kHigh[i], static_cast<uint8_t>(0x80 + i)};
    std::sort(by_char.begin(), by_char.end());
  }
};
constexpr Reverse kReverse;

// Writes at most three bytes, which is enough because ToUnicode yields nothing above 0xFFFF.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character at text[at] and its length in bytes; 0 when the bytes
// there are not UTF-8 (overlong forms and surrogates included).
size_t NextUtf8(std::string_view text, size_t at, char32_t& c) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(at);
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  // Continuation bytes and the leads 0xC0 and 0xC1, which could only start overlong forms, get
  // length 0.
  size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // Leads from 0xF5 up fell into the three-byte case above.
  if (lead >= 0xF5) n = 0;
  if (n == 0 || at + n > text.size()) return 0;
  // Keeps the lead's payload bits: for 0xC3 0xA9, n is 2, 0xC3 & 0x1F is 3, and the next byte
  // makes it 3 << 6 | 0x29 = 0xE9.
  c = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (b(at + i) & 0x3F);
  }
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

// Lower-case letters whose upper case the code page also holds.
constexpr uint8_t kCasePairs[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                     {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};

}  // namespace

char Upper(char byte) {
  const auto b = static_cast<uint8_t>(byte);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
  for (const auto& pair : kCasePairs) {
    if (pair[0] == b) return static_cast<char>(pair[1]);
  }
  return byte;
}

std::string Upper(std::string_view bytes) {
  std::string s(bytes);
  for (char& c : s) c = Upper(c);
  return s;
}

char32_t ToUnicode(uint8_t byte) { return byte < 0x80 ? byte : kHigh[byte - 0x80]; }

int FromUnicode(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // Must come before the cut to char16_t, which would turn 0x100E9 into 0x00E9 and find a wrong
  // letter.
  if (c > 0xFFFF) return -1;
  const auto* end = kReverse.by_char.end();
  // Byte 0 sorts before the stored bytes, which start at 0x80, so the search stops at the
  // character's own entry if there is one.
  const auto* it = std::lower_bound(kReverse.by_char.begin(), end, std::pair<char16_t, uint8_t>{char16_t(c), 0});
  return it != end && it->first == c ? it->second : -1;
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes) AppendUtf8(out, ToUnicode(static_cast<uint8_t>(b)));
  return out;
}

// On failure `bytes` keeps what was converted before the bad character. It is cleared before
// `text` is read, so `text` must not be a view of it.
bool FromUtf8(std::string_view text, std::string& bytes, std::string* bad) {
  bytes.clear();
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t n = NextUtf8(text, at, c);
    const int b = n == 0 ? -1 : FromUnicode(c);
    if (b < 0) {
      if (bad) *bad = std::string(text.substr(at, n == 0 ? 1 : n));
      return false;
    }
    bytes += static_cast<char>(b);
    at += n;
  }
  return true;
}

bool Utf8Locale() {
  const char* set = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    // An empty variable counts as unset. The first one with a value decides alone: LC_ALL=C gives
    // false even if LANG names UTF-8.
    if (v != nullptr && *v != '\0') {
      set = v;
      break;
    }
  }
  if (set == nullptr) return false;
  std::string s(set);
  for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

std::string Shown(std::string_view name) { return Utf8Locale() ? ToUtf8(name) : std::string(name); }

std::string EscapeUtf8ForDisplay(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t n = NextUtf8(text, at, c);
    if (n > 0 && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
      out.append(text.substr(at, n));
      at += n;
      continue;
    }
    // One byte is escaped, then decoding restarts at the next: U+0085, stored as C2 85, comes out
    // as \xC2\x85.
    const auto b = static_cast<unsigned char>(text[at++]);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace installer_file::cp437
