// veld compress and veld decompress: a bare stream (4-byte length and code
// bits) to and from a plain file; "-" is standard input or output.
#include <unistd.h>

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

constexpr int64_t kMaxLength = 2147483647;

// Either the final file (through a temporary name) or standard output.
class Output {
 public:
  explicit Output(const std::string& path) : name_(path == "-" ? "(standard output)" : path) {
    if (path != "-") file_ = std::make_unique<AtomicOutput>(path, 0666);
  }
  void Write(const void* data, size_t size) {
    if (file_) {
      file_->Write(data, size);
    } else {
      WriteAll(STDOUT_FILENO, data, size, name_);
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

void TwoFiles(const std::vector<std::string>& args, const char* command, std::string& in, std::string& out,
              lzhuf::EncoderOptions* options) {
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-') {
      const int level = options ? LevelOption(a) : 0;
      if (level == 0) throw UsageError(std::string(command) + ": unknown option " + a);
      options->level = level;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) throw UsageError(std::string(command) + ": needs IN and OUT");
  in = files[0];
  out = files[1];
}

// A pipe has no size to put in the stream's header: it is spooled to an
// unnamed temporary file first.
int Spool(const InputFile& in, int64_t& size) {
  FILE* tmp = std::tmpfile();
  if (!tmp) throw InputError(ErrnoText("temporary file", errno));
  const int fd = ::dup(::fileno(tmp));
  std::fclose(tmp);
  std::vector<char> buf(size_t{1} << 16);
  size = 0;
  for (;;) {
    const ssize_t n = ::read(in.fd(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(ErrnoText(in.name(), errno));
    if (n == 0) break;
    WriteAll(fd, buf.data(), static_cast<size_t>(n), "temporary file");
    size += n;
  }
  return fd;
}

}  // namespace

int RunCompress(const std::vector<std::string>& args) {
  std::string in_path, out_path;
  lzhuf::EncoderOptions options;
  TwoFiles(args, "compress", in_path, out_path, &options);
  InputFile in(in_path);
  int64_t size = in.size();
  int fd = in.fd();
  int spooled = -1;
  if (!in.regular()) fd = spooled = Spool(in, size);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{spooled};
  if (size < 1) throw InputError(in.name() + ": empty; a stream holds 1 to 2147483647 bytes");
  if (size > kMaxLength) {
    throw InputError(in.name() + ": " + std::to_string(size) + " bytes, more than the 2147483647 a stream holds");
  }

  Output out(out_path);
  lzhuf::StreamEncoder encoder(size, options);
  std::vector<uint8_t> buf(size_t{1} << 16), coded;
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(size - done, buf.size())), done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(ErrnoText(in.name(), errno));
    if (n == 0) throw InputError(in.name() + ": changed while being read");
    encoder.Feed(buf.data(), static_cast<size_t>(n), coded);
    done += n;
    out.Write(coded.data(), coded.size());
    coded.clear();
  }
  encoder.Finish(coded);
  out.Write(coded.data(), coded.size());
  out.Commit();
  return kExitOk;
}

int RunDecompress(const std::vector<std::string>& args) {
  std::string in_path, out_path;
  TwoFiles(args, "decompress", in_path, out_path, nullptr);
  InputFile in(in_path);
  FileByteSource source(in, 0);
  Output out(out_path);
  OutputSink sink{out};
  auto decoder = std::make_unique<lzhuf::StreamDecoder>();
  lzhuf::DecodeOptions options;
  options.stop_past_end = true;
  const lzhuf::DecodeResult r = decoder->DecodeStream(source, sink, lzhuf::NoProgress{}, options);
  if (r.bad_length) {
    throw InputError(in.name() + (r.header_bytes < 4 ? ": too short for a stream's 4-byte length"
                                                     : ": not a stream: its length " +
                                                           std::to_string(r.StreamLength) + " is below 1"));
  }
  if (r.bits_past_end > 0) {
    throw InputError(in.name() + ": truncated: the stream needs bits beyond the end after " +
                     std::to_string(r.DecodedCount) + " of " + std::to_string(r.StreamLength) + " bytes");
  }
  if (r.DecodedCount != r.StreamLength) {
    throw InputError(in.name() + ": damaged: decodes to " + std::to_string(r.DecodedCount) +
                     " bytes, its length says " + std::to_string(r.StreamLength));
  }
  out.Commit();
  return kExitOk;
}

}  // namespace tools
