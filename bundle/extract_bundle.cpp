/*
 * Walks the Bundle from its first byte as header, member, header, member, where the size field of
 * a header decides how far to read before the next one. The Bundle stays open as file b
 * throughout, while members are opened and closed one at a time as m. The steps pass their own
 * locations, so a failure can be told by where it arose.
 */
#include "bundle/extract_bundle.h"

#include <cstdint>
#include <string>

#include "bundle/bundle_format.h"
#include "driver/dos_errors.h"

namespace bundle {
namespace {

// Failure addresses of the extraction's steps.
constexpr driver::Location kOpenBundle{0x1F4A, 0x0112};
constexpr driver::Location kBundleRead{0x1F4A, 0x0168};
constexpr driver::Location kSizeOverflow{0x1F4A, 0x01B2};
constexpr driver::Location kOpenMember{0x1F4A, 0x0204};
constexpr driver::Location kCopyRead{0x1F4A, 0x0262};
constexpr driver::Location kCopyWrite{0x1F4A, 0x0276};
constexpr driver::Location kCutMember{0x1F4A, 0x02A0};

}  // namespace

void ExtractBundle(std::string_view bundle_name, driver::FileAccess& files,
                   driver::Console& console, driver::FailureHandler& failure) {
  console.ClearScreen();
  const int b = files.NextFreeFileNumber();
  files.OpenFile(bundle_name, b, kOpenBundle, driver::FileKind::kTemporary);
  files.SeekTo(b, 0, kOpenBundle);

  uint8_t piece[CopyChunk];
  while (files.FileSize(b, kBundleRead) - files.FilePosition(b, kBundleRead) > 0) {
    char header[BundleHeaderSize];
    const int got = files.ReadBytes(b, reinterpret_cast<uint8_t*>(header), BundleHeaderSize,
                                    kBundleRead);
    // A header cut short by the end of the Bundle is filled up with spaces, so the name and size
    // fields never include unset bytes.
    for (int k = got; k < BundleHeaderSize; ++k) header[k] = ' ';
    const std::string_view h(header, BundleHeaderSize);

    const std::string MemberName = MemberNameOf(h);
    const SizeField size = ReadSizeField(h.substr(kSizeField, kSizeWidth));
    if (size.overflow) failure.ReportRuntimeError(driver::kOverflow, kSizeOverflow);
    int32_t MemberSize = size.value;
    console.PrintLine(h);

    const int m = files.NextFreeFileNumber();
    files.OpenFile(MemberName, m, kOpenMember);
    // Taken before the loop counts MemberSize down to 0. With a size of 0 or less nothing is
    // copied and CutFile is not called.
    const bool cut = MemberSize > 0;
    int piece_size = CopyChunk;
    while (MemberSize > 0) {
      // A member of 25000 bytes goes in pieces of 10000, 10000 and 5000.
      if (piece_size > MemberSize) piece_size = MemberSize;
      MemberSize -= piece_size;
      const int n = files.ReadBytes(b, piece, piece_size, kCopyRead);
      files.WriteBytes(m, piece, n, kCopyWrite);
    }
    // Old bytes past the member would pass for part of it.
    if (cut) files.CutFile(m, kCutMember);
    files.CloseFiles({m});
  }
  files.CloseFiles({});
}

}  // namespace bundle
