// veld compress and veld decompress: a bare stream (4-byte length and code
// bits) to and from a plain file; "-" is standard input or output.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/lzhuf.h"
#include "installer_file/payload.h"
#include "tools/commands/cli.h"
#include "tools/commands/input_file.h"
#include "tools/host/atomic_output.h"

namespace tools {

// The installer file's reading and writing, which the commands are made of.
using namespace installer_file;
namespace {

constexpr int64_t kMaxLength = lzhuf::MaxStreamLength;

// Either the final file (through a temporary name), an existing FIFO or
// device, or standard output. A file made here gets the input's
// permission bits (those of a new file when the input is standard input).
NamedOutput Output(const std::string& path, const InputFile& in, bool force) {
  return NamedOutput(path, in.name() == Shown("-") ? 0666 : in.mode(), force, {in.id()});
}

// What compress -v and decompress -v tell, with the stream's size as a
// share of the data's: on standard error, as standard output may carry
// the data.
void Tell(const InputFile& in, int64_t in_bytes, const NamedOutput& out, bool compressing) {
  const double stream = static_cast<double>(compressing ? out.written() : in_bytes);
  const double data = static_cast<double>(compressing ? in_bytes : out.written());
  char ratio[48] = "";
  if (data > 0) std::snprintf(ratio, sizeof ratio, " (the stream is %.1f%% of the data)", 100.0 * stream / data);
  Report(in.name() + ": " + std::to_string(in_bytes) + " bytes -> " + out.name() + ": " +
         std::to_string(out.written()) + " bytes" + ratio);
}

struct OutputSink {
  NamedOutput& out;
  void WriteBlock(const uint8_t* data, int count) { out.Write(data, static_cast<size_t>(count)); }
};

void TwoFiles(const Options& opts, const char* command, std::string& in, std::string& out) {
  if (opts.operands().size() != 2) throw UsageError(std::string(command) + ": needs IN and OUT");
  in = opts.operands()[0];
  out = opts.operands()[1];
}

std::string TooLong(const InputFile& in, const std::string& size) {
  return in.name() + ": " + size + " bytes, more than the 2147483647 a stream holds";
}

// The most a stream's code bytes can decode to: the cheapest item is a
// 60-byte match in 10 bits (a 1-bit symbol code and a 9-bit position), so
// each code byte yields at most 48 bytes.
constexpr int64_t kMostPerCodeByte = 48;

// What the first bytes say when they are a program's, as an installer's
// are: the stream's length field is those bytes.
std::string ProgramHint(int32_t stated) {
  const uint32_t head = static_cast<uint32_t>(stated);
  if ((head & 0xFFFF) == 0x5A4D) return "; it starts as a DOS or Windows program (MZ): veld list, test and extract read an installer";
  if (head == 0x464C457F) return "; it starts as an ELF program: veld list, test and extract read an installer";
  return "";
}

// Why a file of `size` bytes whose length field says `stated` cannot be a
// stream, or "" when it may be one.
std::string NotAStream(int32_t stated, int64_t size) {
  if (stated < 1) return "its length " + std::to_string(stated) + " is below 1" + ProgramHint(stated);
  const int64_t most = kMostPerCodeByte * (size - 4);
  if (stated <= most) return "";
  return "it states a length of " + std::to_string(stated) + " bytes, more than its " + std::to_string(size - 4) +
         " code bytes can decode to (at most " + std::to_string(kMostPerCodeByte) + " each)" +
         (ProgramHint(stated).empty() ? ": another kind of file, or a stream cut short" : ProgramHint(stated));
}

struct OwnedFile {
  fs::Handle handle = fs::kNoHandle;
  ~OwnedFile() {
    if (handle != fs::kNoHandle) fs::Close(handle);
  }
};

// A pipe has no size to put in the stream's header: it is spooled to an
// unnamed temporary file first (it has no name to leave behind), and
// spooling stops as soon as the input is longer than a stream can hold.
void Spool(const InputFile& in, OwnedFile& spool, int64_t& size) {
  if (const int err = fs::CreateAnonymous(&spool.handle); err != 0) {
    throw InputError(ErrnoText("temporary file", err));
  }
  std::vector<char> buf(size_t{1} << 16);
  size = 0;
  for (;;) {
    size_t n = 0;
    if (const int err = fs::Read(in.handle(), buf.data(), buf.size(), &n); err != 0) {
      throw InputError(ErrnoText(in.name(), err));
    }
    if (n == 0) break;
    size += static_cast<int64_t>(n);
    if (size > kMaxLength) throw InputError(TooLong(in, "stopped after " + std::to_string(size)));
    WriteAll(spool.handle, buf.data(), n, "temporary file");
  }
}

}  // namespace

int RunCompress(const Options& opts) {
  std::string in_path, out_path;
  lzhuf::EncoderOptions options;
  options.level = LevelOption(opts, "compress", options.level);
  options.threads = ThreadsOption(opts, "compress");
  const bool force = opts.Has("force");
  TwoFiles(opts, "compress", in_path, out_path);
  RefuseTerminalOutput("compress", out_path, force);
  InputFile in(in_path);
  int64_t size = in.size();
  if (size > kMaxLength) throw InputError(TooLong(in, std::to_string(size)));
  // The output is checked before any work, spooling included.
  NamedOutput out = Output(out_path, in, force);
  fs::Handle source = in.handle();
  OwnedFile spool;
  if (!in.regular()) {
    Spool(in, spool, size);
    source = spool.handle;
  }
  if (size < 1) throw InputError(in.name() + ": empty; a stream holds 1 to 2147483647 bytes");

  lzhuf::StreamEncoder encoder(size, options);
  std::vector<uint8_t> buf(size_t{1} << 16), coded;
  int64_t done = 0;
  while (done < size) {
    size_t n = 0;
    const int err =
        fs::ReadAt(source, buf.data(), static_cast<size_t>(std::min<int64_t>(size - done, buf.size())), done, &n);
    if (err != 0) throw InputError(ErrnoText(in.name(), err));
    if (n == 0) throw InputError(in.name() + ": changed while being read");
    encoder.Feed(buf.data(), n, coded);
    done += static_cast<int64_t>(n);
    out.Write(coded.data(), coded.size());
    coded.clear();
  }
  if (const lzhuf::Status st = encoder.Finish(coded); st != lzhuf::Status::kOk) {
    throw InputError(in.name() + ": " + lzhuf::StatusText(st));
  }
  out.Write(coded.data(), coded.size());
  out.Commit();
  if (opts.verbose()) Tell(in, size, out, true);
  return kExitOk;
}

int RunDecompress(const Options& opts) {
  std::string in_path, out_path;
  const bool force = opts.Has("force");
  TwoFiles(opts, "decompress", in_path, out_path);
  RefuseTerminalInput("decompress", in_path);
  RefuseTerminalOutput("decompress", out_path, force);
  InputFile in(in_path);
  // A regular file is judged before any work: its size is known.
  if (in.regular() && in.size() >= 4) {
    uint8_t h[4];
    Check(ReadAll(in, 0, h, sizeof h));
    const int32_t stated = lzhuf::StreamLengthOf(h);
    if (const std::string why = NotAStream(stated, in.size()); !why.empty()) {
      throw InputError(in.name() + ": not a stream: " + why);
    }
  }
  SourceReader source(in, 0);
  NamedOutput out = Output(out_path, in, force);
  OutputSink sink{out};
  auto decoder = std::make_unique<lzhuf::StreamDecoder>();
  lzhuf::DecodeOptions options;
  options.stop_past_end = true;
  const lzhuf::DecodeResult r = decoder->DecodeStream(source, sink, lzhuf::NoProgress{}, options);
  const int64_t input_size = source.KnownSize();
  Check(source.status());
  if (r.header_bytes < 4) throw InputError(in.name() + ": too short for a stream's 4-byte length");
  const lzhuf::Status status = lzhuf::Judge(r, input_size);
  if (status == lzhuf::Status::kBadLength || status == lzhuf::Status::kTruncated) {
    if (const std::string why = NotAStream(r.StreamLength, input_size); !why.empty()) {
      throw InputError(in.name() + ": not a stream: " + why);
    }
  }
  switch (status) {
    case lzhuf::Status::kOk:
      break;
    case lzhuf::Status::kTruncated:
      throw InputError(in.name() + ": truncated: the stream needs bits beyond the end after " +
                       std::to_string(r.DecodedCount) + " of " + std::to_string(r.StreamLength) + " bytes");
    case lzhuf::Status::kWrongLength:
      throw InputError(in.name() + ": damaged: decodes to " + std::to_string(r.DecodedCount) +
                       " bytes, its length says " + std::to_string(r.StreamLength));
    case lzhuf::Status::kTrailingBytes:
      // The format has no check value: bytes nobody reads are the one sign
      // of a damaged or concatenated file, so they are refused as veld
      // test refuses them.
    {
      const int64_t unused = lzhuf::UnusedBytes(r, input_size);
      const std::string count = !in.regular() ? "bytes" : unused == 1 ? "1 byte" : std::to_string(unused) + " bytes";
      throw InputError(in.name() + ": " + count + " after the end of the stream (from offset " +
                       std::to_string(4 + (r.bits_used + 7) / 8) + ")");
    }
    default:
      throw InputError(in.name() + ": " + lzhuf::StatusText(lzhuf::Judge(r, input_size)));
  }
  out.Commit();
  if (opts.verbose()) Tell(in, source.KnownSize(), out, false);
  return kExitOk;
}

}  // namespace tools
