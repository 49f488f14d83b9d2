// The installer's one fixed sequence: copy the Payload out of its own file,
// decode it into the Bundle, extract the members, remove the temporaries.
// Freestanding: the same core runs over every platform's face.
#pragma once
#include <stdint.h>

#include "bundle/bundle_header.h"
#include "bundle/dos_name_rules.h"
#include "codec/stream_decoder.h"
#include "installer/extract_bundle.h"
#include "installer/program_end.h"
#include "platform/face.h"

namespace installer {

inline constexpr int32_t PayloadOffset = bundle::PayloadOffset;

// Decoded blocks of 4096 bytes the run holds to hand to the system in one
// write (0: each block is written as it comes). The DOS build, whose data
// and stack share one 64 KB segment, holds none.
#ifndef VELD_HELD_BLOCKS
#define VELD_HELD_BLOCKS 16
#endif
inline constexpr int kHeldBlocks = VELD_HELD_BLOCKS;
inline constexpr int kDecodeBlockSize = 4096;
// The run's own file names live with the name rules, which refuse them
// to members.
inline constexpr const char* kExecutableName = bundle::kExecutableName;
inline constexpr const char* kCompressedName = bundle::kCompressedName;
inline constexpr const char* kBundleName = bundle::kBundleName;

// One run. The decoder's window, the copy piece and the held blocks are
// part of the object (about 19 KB and 64 KB), so creating it is the
// start-up's only allocation: a
// program puts it in static storage or allocates it once. The decoder's
// model (about 8 KB) is on the stack while the stream is decoded.
class Installer {
 public:
  Installer(platform::Console& console, platform::Files& files, ProgramEnd& end)
      : console_(console), files_(files), end_(end) {}

  [[noreturn]] void RunInstaller();
  // The Payload of "veld387.exe" into "veld.tmp", in pieces of CopyChunk.
  void CopyPayload();
  // "veld.tmp" (open under InputFile) into OutputHandle, showing progress.
  void DecodeStream();

 private:
  platform::Console& console_;
  platform::Files& files_;
  ProgramEnd& end_;
  lzhuf::StreamDecoder decoder_;
  uint8_t piece_[CopyChunk];
  uint8_t held_[kHeldBlocks > 0 ? kHeldBlocks * kDecodeBlockSize : 1];
  const char* InputName = "";
  const char* OutputName = "";
  int InputFile = 0;
  uint16_t OutputHandle = 0;
};

}  // namespace installer
