#include "tools/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/cli.h"

namespace tools {

void WriteAll(int fd, const void* data, size_t size, const std::string& name) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError(ErrnoText(name, errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

AtomicOutput::AtomicOutput(std::string path, mode_t mode) : path_(std::move(path)), mode_(mode) {
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // Hidden and marked, so an interrupted run leaves a name nobody mistakes
  // for the finished file.
  std::string templ = dir + "." + base + ".part-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  fd_ = ::mkstemp(buf.data());
  if (fd_ < 0) throw InputError(ErrnoText(path_, errno));
  temp_ = buf.data();
}

AtomicOutput::~AtomicOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicOutput::Write(const void* data, size_t size) {
  WriteAll(fd_, data, size, path_);
  written_ += static_cast<int64_t>(size);
}

void AtomicOutput::Commit() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, mode_ & ~mask) != 0) throw InputError(ErrnoText(path_, errno));
  // On the disk before it has its name, so a crash cannot leave a short
  // file under the final name.
  if (::fsync(fd_) != 0) throw InputError(ErrnoText(path_, errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw InputError(ErrnoText(path_, errno));
  if (::rename(temp_.c_str(), path_.c_str()) != 0) throw InputError(ErrnoText(path_, errno));
  temp_.clear();
}

}  // namespace tools
