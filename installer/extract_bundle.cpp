#include "installer/extract_bundle.h"

#include "bundle/bundle_header.h"
#include "installer/screen.h"

namespace installer {
namespace {

using platform::Location;

// Failure addresses of the extraction's steps.
constexpr Location kOpenBundle{0x1F4A, 0x0112};
constexpr Location kBundleRead{0x1F4A, 0x0168};
constexpr Location kSizeOverflow{0x1F4A, 0x01B2};
constexpr Location kOpenMember{0x1F4A, 0x0204};
constexpr Location kCopyRead{0x1F4A, 0x0262};
constexpr Location kCopyWrite{0x1F4A, 0x0276};
constexpr Location kCutMember{0x1F4A, 0x02A0};

}  // namespace

void ExtractBundle(platform::Text bundle_name, platform::Files& files, platform::Console& console,
                   platform::FailureSink& failure, uint8_t (&piece)[CopyChunk]) {
  using bundle::BundleHeaderSize;
  ClearScreen(console);
  const int b = files.NextFreeFileNumber();
  files.OpenFile(bundle_name, b, kOpenBundle, platform::FileKind::kTemporary);
  files.SeekTo(b, 0, kOpenBundle);

  while (files.FileSize(b, kBundleRead) - files.FilePosition(b, kBundleRead) > 0) {
    char header[BundleHeaderSize];
    const int got = files.ReadBytes(b, reinterpret_cast<uint8_t*>(header), BundleHeaderSize,
                                    kBundleRead);
    for (int k = got; k < BundleHeaderSize; ++k) header[k] = ' ';

    const char* name;
    const size_t name_size = bundle::TrimName(header, BundleHeaderSize, &name);
    const platform::Text MemberName(name, name_size);
    const bundle::SizeField size =
        bundle::ReadSizeField(header + bundle::kSizeField, bundle::kSizeWidth);
    if (size.overflow) failure.ReportRuntimeError(platform::kOverflow, kSizeOverflow);
    int32_t MemberSize = size.value;
    PrintShownLine(console, platform::Text(header, BundleHeaderSize));

    const int m = files.NextFreeFileNumber();
    files.OpenFile(MemberName, m, kOpenMember);
    const bool cut = MemberSize > 0;
    int piece_size = CopyChunk;
    while (MemberSize > 0) {
      if (piece_size > MemberSize) piece_size = MemberSize;
      MemberSize -= piece_size;
      const int n = files.ReadBytes(b, piece, piece_size, kCopyRead);
      files.WriteBytes(m, piece, n, kCopyWrite);
    }
    // Old bytes past the member would pass for part of it.
    if (cut) files.CutFile(m, kCutMember);
    files.CloseFiles(&m, 1);
  }
  files.CloseFiles(nullptr, 0);
}

}  // namespace installer
