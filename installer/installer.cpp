#include "installer/installer.h"

#include "installer/screen.h"
#include "lzhuf/bit_reader.h"

namespace installer {
namespace {

using platform::FileKind;
using platform::Location;

// Failure addresses of the sequence's steps.
constexpr Location kOpenExecutable{0x0F21, 0x00A4};
constexpr Location kOpenCopy{0x0F21, 0x00D8};
constexpr Location kCopyRead{0x0F21, 0x0126};
constexpr Location kCopyWrite{0x0F21, 0x013A};
constexpr Location kOpenInput{0x0F21, 0x01C6};
constexpr Location kDeleteInput{0x0F21, 0x0254};
constexpr Location kDeleteBundle{0x0F21, 0x02B0};
constexpr Location kDecodeRead{0x1B07, 0x0044};
constexpr Location kWriteBlock{0x1B07, 0x0391};

// The decoder's view of "veld.tmp" through the layer.
struct InputFileReader {
  platform::Files& files;
  int number;
  int32_t FileSize() { return files.FileSize(number, kDecodeRead); }
  int32_t FilePosition() { return files.FilePosition(number, kDecodeRead); }
  int ReadBytes(uint8_t* buffer, int count) {
    return files.ReadBytes(number, buffer, count, kDecodeRead);
  }
};

// Output blocks go straight to the handle; a block the medium does not take
// in full ends the run, so lost data never passes for a complete install.
struct HandleWriter {
  platform::Files& files;
  uint16_t handle;
  void WriteBlock(const uint8_t* data, int count) {
    files.WriteHandle(handle, data, count, kWriteBlock);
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
  files_.OpenFile(kExecutableName, exe, kOpenExecutable, FileKind::kExecutable);
  files_.SeekTo(exe, PayloadOffset, kOpenExecutable);
  const int copy = files_.NextFreeFileNumber();
  files_.OpenFile(kCompressedName, copy, kOpenCopy, FileKind::kTemporary);
  files_.SeekTo(copy, 0, kOpenCopy);

  int16_t piece_size = CopyChunk;
  while (true) {
    const int32_t remaining =
        files_.FileSize(exe, kCopyRead) - files_.FilePosition(exe, kCopyRead);
    if (remaining <= 0) break;
    if (remaining < piece_size) piece_size = static_cast<int16_t>(remaining);
    const int n = files_.ReadBytes(exe, piece_, piece_size, kCopyRead);
    files_.WriteBytes(copy, piece_, n, kCopyWrite);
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
  if (r.bad_length) end_.FailAndEnd("Unable to read ", InputName, InputFile);
}

void Installer::RunInstaller() {
  ClearScreen(console_);
  CopyPayload();
  PrintLine(console_, "Decompressing VELD Demo files...");

  InputName = kCompressedName;
  OutputName = kBundleName;
  InputFile = files_.NextFreeFileNumber();
  files_.OpenFile(InputName, InputFile, kOpenInput, FileKind::kTemporary);
  OutputHandle = files_.CreateOutputFile(OutputName);
  if (OutputHandle == 0) {
    PrintLine(console_, "Couldn't open ", OutputName);
    end_.EndProgram(kExitOwnFailure);
  }

  DecodeStream();
  files_.CloseHandle(OutputHandle);
  files_.CloseFiles(nullptr, 0);
  files_.DeleteFile(InputName, kDeleteInput);
  PrintLine(console_, "Going into Extract");

  ExtractBundle(OutputName, files_, console_, end_, piece_);
  files_.DeleteFile(OutputName, kDeleteBundle);
  files_.CloseFiles(nullptr, 0);
  end_.EndProgram(kExitComplete);
}

}  // namespace installer
