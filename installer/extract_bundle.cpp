/*
 * Walks the decoded bundle from front to back, reading a fixed-size header and then copying the
 * bytes after it into a file of the name it holds. The bundle's file position carries the walk
 * from entry to entry: a copy must take exactly the member's size, or the next header would be
 * read from the wrong place.
 */
#include "installer/extract_bundle.h"

#include "bundle/bundle_header.h"
#include "bundle/device_names.h"
#include "installer/failure_locations.h"
#include "installer/screen.h"

namespace installer {
namespace {
using At = ExtractAt;
}  // namespace

void ExtractBundle(platform::Text bundle_name, platform::Files& files, platform::Console& console,
                   platform::FailureSink& failure, uint8_t (&piece)[CopyChunk]) {
  using bundle::BundleHeaderSize;
  ClearScreen(console);
  const int b = files.NextFreeFileNumber();
  files.OpenFile(bundle_name, b, At::kOpenBundle, platform::FileKind::kTemporary);
  files.SeekTo(b, 0, At::kOpenBundle);

  while (files.FileSize(b, At::kBundleRead) - files.FilePosition(b, At::kBundleRead) > 0) {
    char header[BundleHeaderSize];
    const int got = files.ReadBytes(b, reinterpret_cast<uint8_t*>(header), BundleHeaderSize,
                                    At::kBundleRead);
    // A short read at the bundle's end leaves the rest of the array unset, and the name, size and
    // shown line are all taken from it.
    for (int k = got; k < BundleHeaderSize; ++k) header[k] = ' ';

    const char* name;
    const size_t name_size = bundle::TrimName(header, BundleHeaderSize, &name);
    const platform::Text MemberName(name, name_size);
    const bundle::SizeField size =
        bundle::ReadSizeField(header + bundle::kSizeField, bundle::kSizeWidth);
    if (size.overflow) failure.ReportRuntimeError(bundle::kOverflow, At::kSizeOverflow);
    int32_t MemberSize = size.value;
    PrintShownLine(console, platform::Text(header, BundleHeaderSize));

    // A device's name would send the member to the device: refused at the
    // member's open, before any face touches the name.
    if (bundle::IsDeviceName(MemberName)) failure.ReportRuntimeError(bundle::kDeviceNameError, At::kOpenMember);
    const int m = files.NextFreeFileNumber();
    files.OpenFile(MemberName, m, At::kOpenMember);
    // Noted now, as the loop runs MemberSize down to 0.
    const bool cut = MemberSize > 0;
    int piece_size = CopyChunk;
    while (MemberSize > 0) {
      if (piece_size > MemberSize) piece_size = MemberSize;
      // Falls by the size asked for, not by what was read, so the loop ends even if the bundle
      // runs out. 25000 bytes go as 10000, 10000 and 5000.
      MemberSize -= piece_size;
      const int n = files.ReadBytes(b, piece, piece_size, At::kCopyRead);
      files.WriteBytes(m, piece, n, At::kCopyWrite);
    }
    // Old bytes past the member would pass for part of it.
    if (cut) files.CutFile(m, At::kCutMember);
    files.CloseFiles(&m, 1);
  }
  files.CloseFiles(nullptr, 0);
}

}  // namespace installer
