#include "installer/installer.h"

#include "installer/console_texts.h"
#include "installer/failure_locations.h"
#include "installer/screen.h"
#include "lzhuf/bit_reader.h"

namespace installer {
namespace {

using platform::FileKind;
using platform::Location;
using At = SequenceAt;


// The decoder's view of "veld.tmp" through the layer.
struct InputFileReader {
  platform::Files& files;
  int number;
  int32_t FileSize() { return files.FileSize(number, At::kDecodeRead); }
  int32_t FilePosition() { return files.FilePosition(number, At::kDecodeRead); }
  int ReadBytes(uint8_t* buffer, int count) {
    return files.ReadBytes(number, buffer, count, At::kDecodeRead);
  }
};

// Output blocks go straight to the handle; a block the medium does not take
// in full ends the run, so lost data never passes for a complete install.
struct HandleWriter {
  platform::Files& files;
  uint16_t handle;
  void WriteBlock(const uint8_t* data, int count) {
    files.WriteHandle(handle, data, count, At::kWriteBlock);
  }
};

// " 1025 ": the sign place, the digits, one blank.
platform::Text CountText(uint32_t v, char (&buffer)[16]) {
  int n = 15;
  buffer[n] = ' ';
  do {
    buffer[--n] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  buffer[--n] = ' ';
  return platform::Text(buffer + n, static_cast<size_t>(16 - n));
}

}  // namespace

void Installer::CopyPayload() {
  const int exe = files_.NextFreeFileNumber();
  files_.OpenFile(kExecutableName, exe, At::kOpenExecutable, FileKind::kExecutable);
  files_.SeekTo(exe, PayloadOffset, At::kOpenExecutable);
  const int copy = files_.NextFreeFileNumber();
  files_.OpenFile(kCompressedName, copy, At::kOpenCopy, FileKind::kTemporary);
  files_.SeekTo(copy, 0, At::kOpenCopy);

  int16_t piece_size = CopyChunk;
  while (true) {
    const int32_t remaining =
        files_.FileSize(exe, At::kCopyRead) - files_.FilePosition(exe, At::kCopyRead);
    if (remaining <= 0) break;
    if (remaining < piece_size) piece_size = static_cast<int16_t>(remaining);
    const int n = files_.ReadBytes(exe, piece_, piece_size, At::kCopyRead);
    files_.WriteBytes(copy, piece_, n, At::kCopyWrite);
  }
  files_.CloseFiles(nullptr, 0);
}

void Installer::DecodeStream() {
  InputFileReader file{files_, InputFile};
  lzhuf::BlockByteSource<InputFileReader> source(file);
  HandleWriter sink{files_, OutputHandle};
  char buffer[16];
  auto progress = [&](int64_t produced) {
    MoveToColumnOne(console_);
    // A stream states at most 2^31 - 1 bytes and its last match adds at
    // most 59, so the count fits 32 unsigned bits, which a 16-bit build
    // divides without a helper.
    PrintText(console_, CountText(static_cast<uint32_t>(produced), buffer));
  };
  const lzhuf::DecodeResult r = decoder_.DecodeStream(source, sink, progress);
  if (r.bad_length) end_.FailAndEnd(kUnableToReadText, InputName, InputFile);
}

void Installer::RunInstaller() {
  ClearScreen(console_);
  CopyPayload();
  PrintLine(console_, kDecompressingText);

  InputName = kCompressedName;
  OutputName = kBundleName;
  InputFile = files_.NextFreeFileNumber();
  files_.OpenFile(InputName, InputFile, At::kOpenInput, FileKind::kTemporary);
  OutputHandle = files_.CreateOutputFile(OutputName);
  if (OutputHandle == 0) {
    PrintLine(console_, kCouldntOpenText, OutputName);
    end_.EndProgram(kExitOwnFailure);
  }

  DecodeStream();
  files_.CloseHandle(OutputHandle);
  files_.CloseFiles(nullptr, 0);
  files_.DeleteFile(InputName, At::kDeleteInput);
  PrintLine(console_, kGoingIntoExtractText);

  ExtractBundle(OutputName, files_, console_, end_, piece_);
  files_.DeleteFile(OutputName, At::kDeleteBundle);
  files_.CloseFiles(nullptr, 0);
  end_.EndProgram(kExitComplete);
}

}  // namespace installer
