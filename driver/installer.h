// The installer's one fixed sequence: copy the Payload out of its own file,
// decode it into the Bundle, extract the members, remove the temporaries.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "bundle/extract_bundle.h"
#include "driver/console.h"
#include "driver/file_access.h"
#include "driver/program_end.h"
#include "lzhuf/stream_decoder.h"

namespace driver {

inline constexpr int32_t PayloadOffset = 53950;
inline constexpr int CopyChunk = bundle::CopyChunk;  // one piece size for both copies
inline constexpr const char* kExecutableName = "veld387.exe";
inline constexpr const char* kCompressedName = "veld.tmp";
inline constexpr const char* kBundleName = "TempVeld.tmp";

class Installer {
 public:
  Installer(Console& console, FileAccess& files, ProgramEnd& end)
      : console_(console), files_(files), end_(end) {}

  [[noreturn]] void RunInstaller();
  // Creates the decoder and the copy buffer ("Out of memory" when it
  // cannot); the steps below call it themselves when it has not run.
  void StartUp();
  // The Payload of "veld387.exe" into "veld.tmp", in pieces of CopyChunk.
  void CopyPayload();
  // "veld.tmp" (open under InputFile) into OutputHandle, showing progress.
  void DecodeStream();

 private:
  Console& console_;
  FileAccess& files_;
  ProgramEnd& end_;
  std::unique_ptr<lzhuf::StreamDecoder> decoder_;
  std::unique_ptr<uint8_t[]> piece_;
  std::string InputName;
  std::string OutputName;
  int InputFile = 0;
  uint16_t OutputHandle = 0;
};

}  // namespace driver
