// Constants and fixed tables of the LZHUF stream format.
#pragma once
#include <stdint.h>

namespace lzhuf {

inline constexpr int WindowSize = 4096;
inline constexpr int MaxMatch = 60;
inline constexpr int MatchThreshold = 2;
inline constexpr int SymbolCount = 256 - MatchThreshold + MaxMatch;  // 314
inline constexpr int TableSize = 2 * SymbolCount - 1;                // 627
inline constexpr int RootIndex = TableSize - 1;                      // 626
inline constexpr int32_t MaxFreq = 0x8000;

// The decoder's window starts at this index; the entries below it are
// blanks and the MaxMatch entries above it are zero.
inline constexpr int InitialWindowPos = WindowSize - MaxMatch;  // 4036
inline constexpr uint8_t WindowFill = 32;

struct CodeTables {
  // Indexed by the first 8 bits of a position code: the upper six bits of
  // the position, and the length in bits of the prefix that codes them.
  int16_t PositionCodeTable[256];
  int16_t PositionLengthTable[256];
};

// The tables never change, so every run shares one constant copy.
extern const CodeTables kStandardCodeTables;
inline const CodeTables& StandardCodeTables() { return kStandardCodeTables; }

}  // namespace lzhuf
