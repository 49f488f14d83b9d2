#include "installer/installer.h"

#include "codec/bit_reader.h"
#include "installer/console_texts.h"
#include "installer/failure_locations.h"
#include "installer/screen.h"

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

// The decoder's output blocks and the counts shown after them, handed on
// together: kHeldBlocks blocks in one write, then their counts in one
// console write, instead of a system call for every block and two for
// every count. A count is never shown before the blocks ahead of it are
// written. A block the medium does not take in full ends the run (lost
// data never passes for a complete install), and the counts shown before
// the report are those that came before that block, as if every block had
// gone out on its own.
class BlockBatch final : public HeldOutput {
 public:
  BlockBatch(platform::Files& files, platform::Console& console, ProgramEnd& end, uint16_t handle,
             uint8_t* room)
      : files_(files), console_(console), end_(end), handle_(handle), room_(room) {}

  // The decoder's sink.
  void WriteBlock(const uint8_t* data, int count) {
    if constexpr (kHeldBlocks == 0) {
      Write(data, count);
    } else {
      marks_[blocks_++] = static_cast<uint16_t>(counts_);
      __builtin_memcpy(room_ + fill_, data, static_cast<size_t>(count));
      fill_ += count;
      if (blocks_ == kHeldBlocks) Release();
    }
  }

  void Count(uint32_t produced) {
    if (counts_ == kMaxCounts) Release();
    held_counts_[counts_++] = produced;
  }

  [[gnu::noinline]] void Release() override {
    if constexpr (kHeldBlocks == 0) {
      Show(counts_);
    } else {
      const int fill = fill_;
      fill_ = blocks_ = 0;
      Write(room_, fill);
    }
  }

 private:
  // An item adds at most 60 bytes, so a block sees at most five counts.
  static constexpr int kMaxCounts = 5 * (kHeldBlocks + 1);

  [[gnu::noinline]] void Write(const uint8_t* data, int count) {
    int done = 0;
    const int error = count > 0 ? files_.WriteHandle(handle_, data, count, done) : 0;
    if (error == 0) {
      Show(counts_);
      return;
    }
    if constexpr (kHeldBlocks == 0) {
      Show(counts_);
    } else {
      Show(marks_[done / kDecodeBlockSize]);
    }
    end_.ReportRuntimeError(error, At::kWriteBlock);
  }

  // The first n held counts, each over the one before it; the rest are
  // dropped.
  [[gnu::noinline]] void Show(int n) {
    char text[256];
    size_t used = 0;
    for (int k = 0; k < n; ++k) {
      char buffer[16];
      const platform::Text count = CountText(held_counts_[k], buffer);
      if (used + 1 + count.size > sizeof text) {
        PrintText(console_, platform::Text(text, used));
        used = 0;
      }
      // MoveToColumnOne, then the count.
      text[used++] = '\r';
      __builtin_memcpy(text + used, count.data, count.size);
      used += count.size;
    }
    if (used > 0) PrintText(console_, platform::Text(text, used));
    counts_ = 0;
  }

  platform::Files& files_;
  platform::Console& console_;
  ProgramEnd& end_;
  uint16_t handle_;
  uint8_t* room_;
  int fill_ = 0;
  int blocks_ = 0;
  int counts_ = 0;
  uint16_t marks_[kHeldBlocks > 0 ? kHeldBlocks : 1] = {};  // counts before each held block
  uint32_t held_counts_[kMaxCounts] = {};
};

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
  BlockBatch batch(files_, console_, end_, OutputHandle, held_);
  end_.Hold(&batch);
  auto progress = [&batch](int64_t produced) {
    // A stream states at most 2^31 - 1 bytes and its last match adds at
    // most 59, so the count fits 32 unsigned bits, which a 16-bit build
    // divides without a helper.
    batch.Count(static_cast<uint32_t>(produced));
  };
  const lzhuf::DecodeResult r = decoder_.DecodeStream(source, batch, progress);
  end_.Hold(nullptr);
  batch.Release();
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
