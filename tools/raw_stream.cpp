// veld compress and veld decompress: a bare stream (4-byte length and code
// bits) to and from a plain file; "-" is standard input or output.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lzhuf/lzhuf.h"
#include "tools/atomic_output.h"
#include "tools/cli.h"
#include "tools/payload.h"

namespace tools {
namespace {

constexpr int64_t kMaxLength = lzhuf::MaxStreamLength;

// Either the final file (through a temporary name), an existing FIFO or
// device, or standard output. A file made here gets the input's
// permission bits (those of a new file when the input is standard input).
class Output {
 public:
  Output(const std::string& path, const InputFile& in, bool force)
      : name_(path == "-" ? "(standard output)" : path) {
    if (path != "-") {
      const unsigned mode = in.name() == Shown("-") ? 0666 : in.mode();
      file_ = std::make_unique<AtomicOutput>(path, mode, force, std::vector<FileId>{in.id()});
    }
  }
  void Write(const void* data, size_t size) {
    if (file_) {
      file_->Write(data, size);
    } else {
      WriteAll(fs::StandardOutput(), data, size, name_);
    }
  }
  void Commit() {
    if (file_) file_->Commit();
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::unique_ptr<AtomicOutput> file_;
};

struct OutputSink {
  Output& out;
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
  const bool force = opts.Has("force");
  TwoFiles(opts, "compress", in_path, out_path);
  InputFile in(in_path);
  int64_t size = in.size();
  if (size > kMaxLength) throw InputError(TooLong(in, std::to_string(size)));
  // The output is checked before any work, spooling included.
  Output out(out_path, in, force);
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
  return kExitOk;
}

int RunDecompress(const Options& opts) {
  std::string in_path, out_path;
  const bool force = opts.Has("force");
  TwoFiles(opts, "decompress", in_path, out_path);
  InputFile in(in_path);
  FileByteSource source(in, 0);
  Output out(out_path, in, force);
  OutputSink sink{out};
  auto decoder = std::make_unique<lzhuf::StreamDecoder>();
  lzhuf::DecodeOptions options;
  options.stop_past_end = true;
  const lzhuf::DecodeResult r = decoder->DecodeStream(source, sink, lzhuf::NoProgress{}, options);
  const int64_t input_size = source.KnownSize();
  if (r.header_bytes < 4) throw InputError(in.name() + ": too short for a stream's 4-byte length");
  switch (lzhuf::Judge(r, input_size)) {
    case lzhuf::Status::kOk:
      break;
    case lzhuf::Status::kBadLength:
      throw InputError(in.name() + ": not a stream: its length " + std::to_string(r.StreamLength) + " is below 1");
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
  return kExitOk;
}

}  // namespace tools
