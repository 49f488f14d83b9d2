#include "tools/payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/cli.h"

namespace tools {

InputFile::InputFile(const std::string& path) : name_(Shown(path)) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    // Refused before opening when possible: opening a device can act on it.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      throw InputError(name_ + ": not a regular file");
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw InputError(ErrnoText(name_, errno));
    owned_ = true;
  }
  try {
    Check();
  } catch (...) {
    if (owned_) ::close(fd_);
    throw;
  }
}

void InputFile::Check() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw InputError(ErrnoText(name_, errno));
  if (S_ISDIR(st.st_mode)) throw InputError(name_ + ": is a directory");
  regular_ = S_ISREG(st.st_mode);
  if (owned_ && !regular_) throw InputError(name_ + ": not a regular file");
  if (owned_ && ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    throw InputError(ErrnoText(name_, errno));
  }
  size_ = regular_ ? static_cast<int64_t>(st.st_size) : 0;
  mode_ = st.st_mode & 0777;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

FileByteSource::FileByteSource(const InputFile& file, int64_t start)
    : file_(file), start_(start), next_(start), buf_(size_t{1} << 16) {}

bool FileByteSource::Fill() {
  if (eof_) return false;
  consumed_ += static_cast<int64_t>(end_);
  pos_ = end_ = 0;
  for (;;) {
    const ssize_t n = file_.regular() ? ::pread(file_.fd(), buf_.data(), buf_.size(), next_)
                                      : ::read(file_.fd(), buf_.data(), buf_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError(ErrnoText(file_.name(), errno));
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    next_ += n;
    end_ = static_cast<size_t>(n);
    return true;
  }
}

int64_t FileByteSource::KnownSize() {
  if (file_.regular()) return file_.size() - start_;
  if (pos_ == end_) Fill();
  return consumed_ + static_cast<int64_t>(end_);
}

int FileByteSource::ReadHeader(uint8_t (&header)[4]) {
  int n = 0;
  while (n < 4) {
    const int b = FetchByte();
    if (b < 0) break;
    header[n++] = static_cast<uint8_t>(b);
  }
  return n;
}

std::string Where(int64_t offset, const std::string& member) {
  std::string s = "Bundle offset " + std::to_string(offset);
  if (!member.empty()) s += " (member " + member + ")";
  return s;
}

namespace {

// Feeds the walker and reports progress; the walker sees every byte the
// installer would write to its Bundle file.
struct WalkSink {
  bundle::BundleWalker& walker;
  void WriteBlock(const uint8_t* data, int count) { walker.WriteBlock(data, count); }
};

}  // namespace

PayloadReport ScanPayload(const InputFile& file, bundle::BundleVisitor* visitor,
                          const std::function<void(int64_t, int64_t)>& progress) {
  if (!file.regular()) throw InputError(file.name() + ": not a regular file");
  if (file.size() < bundle::PayloadOffset) {
    throw InputError(file.name() + ": " + std::to_string(file.size()) +
                     " bytes, too short for an installer (its Payload starts at offset " +
                     std::to_string(bundle::PayloadOffset) + ")");
  }
  PayloadReport report;
  report.payload_size = file.size() - bundle::PayloadOffset;

  // The stated length is known only once the decoder has read it; peek at
  // it first so the walker can tell trailing bytes.
  int64_t stated = -1;
  {
    FileByteSource peek(file, bundle::PayloadOffset);
    uint8_t h[4] = {0, 0, 0, 0};
    peek.ReadHeader(h);
    stated = static_cast<int32_t>(static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 |
                                  static_cast<uint32_t>(h[2]) << 16 | static_cast<uint32_t>(h[3]) << 24);
  }

  bundle::BundleWalker walker(visitor, bundle::WalkOptions{stated});
  WalkSink sink{walker};
  FileByteSource source(file, bundle::PayloadOffset);
  auto decoder = std::make_unique<lzhuf::StreamDecoder>();
  lzhuf::DecodeOptions options;
  options.stop_past_end = true;
  auto on_progress = [&](int64_t count) {
    if (progress) progress(count, stated);
  };
  const lzhuf::DecodeResult r = decoder->DecodeStream(source, sink, on_progress, options);
  report.decode = r;

  report.status = lzhuf::Judge(r, report.payload_size);
  if (r.header_bytes < 4) {
    report.problems.push_back("the Payload holds " + std::to_string(r.header_bytes) +
                              " bytes, too few for the stream's 4-byte length");
    return report;
  }
  switch (report.status) {
    case lzhuf::Status::kOk:
      break;
    case lzhuf::Status::kBadLength:
      report.problems.push_back("the stream states a length of " + std::to_string(r.StreamLength) +
                                " bytes (the installer stops with \"Unable to read veld.tmp\")");
      return report;
    case lzhuf::Status::kTruncated:
      report.problems.push_back(
          "truncated: the stream needs bits beyond the end of the file at " +
          Where(walker.bytes_seen(), walker.current().name) + " (decoded " +
          std::to_string(r.DecodedCount) + " of " + std::to_string(r.StreamLength) + " bytes)");
      break;
    case lzhuf::Status::kWrongLength:
      report.problems.push_back("the stream decodes to " + std::to_string(r.DecodedCount) +
                                " bytes, its length says " + std::to_string(r.StreamLength) +
                                " (its last match runs past the end)");
      break;
    case lzhuf::Status::kTrailingBytes: {
      const int64_t unused = lzhuf::UnusedBytes(r, report.payload_size);
      report.problems.push_back(std::to_string(unused) + (unused == 1 ? " byte" : " bytes") +
                                " at the end of the file are not part of the stream (from file offset " +
                                std::to_string(file.size() - unused) + ")");
      break;
    }
    default:
      report.problems.push_back(lzhuf::StatusText(report.status));
  }
  if (report.status != lzhuf::Status::kTruncated) walker.Finish();
  for (const bundle::BundleProblem& p : walker.problems()) {
    report.problems.push_back(std::string(bundle::MalformationName(p.kind)) + " at " +
                              Where(p.offset, p.member) + ": " + p.detail);
  }
  report.unlisted_problems = walker.problem_count() - static_cast<int64_t>(walker.problems().size());
  report.entries = walker.entries();
  report.member_bytes = walker.member_bytes();
  return report;
}

}  // namespace tools
