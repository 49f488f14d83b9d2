/*
 * Runs the installation as one sequence: the executable's tail is copied to a temporary file,
 * decoded into the Bundle and extracted, and both temporaries are deleted. The steps share the
 * decoder and the copy buffer, and DecodeStream relies on the file number and handle that
 * RunInstaller opens first. Runtime errors go to end_ with the failing step's address and do not
 * come back, so the steps return no status.
 */
#include "driver/installer.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "bundle/extract_bundle.h"
#include "driver/dos_errors.h"
#include "lzhuf/bit_reader.h"
#include "lzhuf/stream_decoder.h"

namespace driver {
namespace {

// Failure addresses of the sequence's steps.
constexpr Location kStartUp{0x0F21, 0x0030};
// Covers the open and the seek to PayloadOffset, so this address alone does not tell which of them
// failed.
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
  FileAccess& files;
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
  int handle;
  FailureHandler& failure;
  void WriteBlock(const uint8_t* data, int count) {
    while (count > 0) {
      const ssize_t n = write(handle, data, static_cast<size_t>(count));
      // Interrupted before a byte was taken, so the same bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A result of 0 sets no errno, so it is reported as kDiskFull; only a negative one is
        // looked up.
        failure.ReportRuntimeError(n < 0 ? ErrorNumberFromErrno(errno) : kDiskFull, kWriteBlock);
      }
      // A write may take only part: if 600 of 1000 bytes went out, the next round offers the
      // remaining 400.
      data += n;
      count -= static_cast<int>(n);
    }
  }
};

// " 1025 ": the sign place, the digits, one blank.
std::string_view CountText(int64_t v, char (&buffer)[24]) {
  // Filled from the end backwards: for 1025 the blank goes to index 23, the digits to 19-22 and
  // the sign place to 18, giving six characters. The view points into the caller's buffer, so the
  // next call overwrites it. v must not be negative; 0 still yields one digit.
  int n = 23;
  buffer[n] = ' ';
  do {
    buffer[--n] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  buffer[--n] = ' ';
  return std::string_view(buffer + n, static_cast<size_t>(24 - n));
}

}  // namespace

// Repeated calls keep what exists. The nothrow forms give null on failure, which is tested here
// for both at once.
void Installer::StartUp() {
  // The decoder's model, window and blocks live for the whole run.
  if (!decoder_) decoder_.reset(new (std::nothrow) lzhuf::StreamDecoder);
  if (!piece_) piece_.reset(new (std::nothrow) uint8_t[CopyChunk]);
  if (!decoder_ || !piece_) end_.ReportRuntimeError(kOutOfMemory, kStartUp);
}

void Installer::CopyPayload() {
  StartUp();
  uint8_t* piece = piece_.get();

  const int exe = files_.NextFreeFileNumber();
  files_.OpenFile(kExecutableName, exe, kOpenExecutable, FileKind::kExecutable);
  files_.SeekTo(exe, PayloadOffset, kOpenExecutable);
  const int copy = files_.NextFreeFileNumber();
  files_.OpenFile(kCompressedName, copy, kOpenCopy, FileKind::kTemporary);
  files_.SeekTo(copy, 0, kOpenCopy);

  int16_t piece_size = CopyChunk;
  while (true) {
    // Measured afresh each round from the file position, so a read that returns less than asked is
    // made up for by later rounds.
    const int32_t remaining =
        files_.FileSize(exe, kCopyRead) - files_.FilePosition(exe, kCopyRead);
    if (remaining <= 0) break;
    if (remaining < piece_size) piece_size = static_cast<int16_t>(remaining);
    const int n = files_.ReadBytes(exe, piece, piece_size, kCopyRead);
    files_.WriteBytes(copy, piece, n, kCopyWrite);
  }
  files_.CloseFiles({});
}

void Installer::DecodeStream() {
  StartUp();
  InputFileReader file{files_, InputFile};
  lzhuf::BlockByteSource<InputFileReader> source(file);
  HandleWriter sink{OutputHandle, end_};
  char buffer[24];
  auto progress = [&](int64_t produced) {
    console_.MoveToColumnOne();
    console_.PrintText(CountText(produced, buffer));
  };
  const lzhuf::DecodeResult r = decoder_->DecodeStream(source, sink, progress);
  if (r.bad_length) end_.FailAndEnd("Unable to read " + InputName, InputFile);
}

void Installer::RunInstaller() {
  // Comes before the screen is cleared, so a lack of memory is reported first; the steps' own
  // calls then find everything made.
  StartUp();
  console_.ClearScreen();
  CopyPayload();
  console_.PrintLine("Decompressing VELD Demo files...");

  InputName = kCompressedName;
  OutputName = kBundleName;
  InputFile = files_.NextFreeFileNumber();
  files_.OpenFile(InputName, InputFile, kOpenInput, FileKind::kTemporary);
  OutputHandle = files_.CreateOutputFile(OutputName);
  if (OutputHandle == 0) {
    console_.PrintLine("Couldn't open " + OutputName);
    end_.EndProgram(kExitOwnFailure);
  }

  DecodeStream();
  // Closed before ExtractBundle gets the same file by name.
  files_.CloseHandle(OutputHandle);
  files_.CloseFiles({});
  files_.DeleteFile(InputName, kDeleteInput);
  console_.PrintLine("Going into Extract");

  bundle::ExtractBundle(OutputName, files_, console_, end_);
  files_.DeleteFile(OutputName, kDeleteBundle);
  files_.CloseFiles({});
  end_.EndProgram(kExitComplete);
}

}  // namespace driver
