// The location each failing step of the run shows in its failure report:
// a fixed pair per call site. Every build of the installer shows the same
// ones, the hand-written 8086 stub included (its table is made from this
// file at build time).
#pragma once
#include "platform/face.h"

namespace installer {

// RunInstaller, CopyPayload and DecodeStream.
struct SequenceAt {
  static constexpr platform::Location kOpenExecutable{0x0F21, 0x00A4};
  static constexpr platform::Location kOpenCopy{0x0F21, 0x00D8};
  static constexpr platform::Location kCopyRead{0x0F21, 0x0126};
  static constexpr platform::Location kCopyWrite{0x0F21, 0x013A};
  static constexpr platform::Location kOpenInput{0x0F21, 0x01C6};
  static constexpr platform::Location kDeleteInput{0x0F21, 0x0254};
  static constexpr platform::Location kDeleteBundle{0x0F21, 0x02B0};
  static constexpr platform::Location kDecodeRead{0x1B07, 0x0044};
  static constexpr platform::Location kWriteBlock{0x1B07, 0x0391};
};

// ExtractBundle.
struct ExtractAt {
  static constexpr platform::Location kOpenBundle{0x1F4A, 0x0112};
  static constexpr platform::Location kBundleRead{0x1F4A, 0x0168};
  static constexpr platform::Location kSizeOverflow{0x1F4A, 0x01B2};
  static constexpr platform::Location kOpenMember{0x1F4A, 0x0204};
  static constexpr platform::Location kCopyRead{0x1F4A, 0x0262};
  static constexpr platform::Location kCopyWrite{0x1F4A, 0x0276};
  static constexpr platform::Location kCutMember{0x1F4A, 0x02A0};
};

}  // namespace installer
