#include "platform/posix/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/posix/errno_map.h"

namespace posix {

using namespace platform;

namespace {

constexpr int kMaxRead = 32767;

bool ReadOnlyAttribute(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool Refused(int err) { return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY; }

}  // namespace

FileAccess::FileAccess(std::string base_dir, FailureSink& failure)
    : base_dir_(std::move(base_dir)), failure_(failure) {}

FileAccess::~FileAccess() { CloseFiles(nullptr, 0); }

void FileAccess::Fail(int number, Location where) {
  failure_.ReportRuntimeError(number, where);
  std::abort();  // a handler that came back
}

void FileAccess::FailErrno(int err, Location where) { Fail(ErrorNumberFromErrno(err), where); }

FileAccess::Entry& FileAccess::OpenEntry(int number, Location where) {
  if (number < 1 || number > kMaxFileNumber || table_[number].fd < 0) {
    Fail(kBadFileNameOrNumber, where);
  }
  return table_[number];
}

int FileAccess::NextFreeFileNumber() const {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    if (table_[n].fd < 0) return n;
  }
  return kMaxFileNumber + 1;
}

int FileAccess::Resolve(std::vector<std::string> parts, std::string& path,
                        bool& exists) const {
  if (std::optional<std::string> found = FindOnDisk(base_dir_, parts)) {
    path = std::move(*found);
    exists = true;
    return 0;
  }
  const std::string last = std::move(parts.back());
  parts.pop_back();
  std::optional<std::string> dir = FindOnDisk(base_dir_, parts);
  if (!dir) return kPathNotFound;
  path = *dir + "/" + last;
  exists = false;
  return 0;
}

int FileAccess::Resolve(std::string_view name, std::string& path, bool& exists) const {
  MappedName mapped = MapDosName(name);
  if (mapped.error != 0) return mapped.error;
  return Resolve(std::move(mapped.parts), path, exists);
}

void FileAccess::OpenFile(Text name_text, int number, Location where) {
  const std::string_view name(name_text.data, name_text.size);
  if (number < 1 || number > kMaxFileNumber || name.empty()) Fail(kBadFileNameOrNumber, where);
  MappedName mapped = MapDosName(name);
  if (mapped.error != 0) Fail(mapped.error, where);
  if (table_[number].fd >= 0) Fail(kFileAlreadyOpen, where);
  std::string path;
  bool exists = false;
  if (const int err = Resolve(std::move(mapped.parts), path, exists)) Fail(err, where);

  Entry e;
  struct stat st;
  if (!exists) {
    const int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) FailErrno(errno, where);
    e.fd = fd;
    e.can_read = e.can_write = true;
  } else {
    if (stat(path.c_str(), &st) != 0) FailErrno(errno, where);
    int refusal = ReadOnlyAttribute(st) ? EACCES : 0;
    if (refusal == 0) {
      e.fd = OpenRetrying(path.c_str(), O_RDWR);
      if (e.fd >= 0) {
        e.can_read = e.can_write = true;
      } else if (Refused(errno)) {
        refusal = errno;
        e.fd = OpenRetrying(path.c_str(), O_WRONLY);
        if (e.fd >= 0) e.can_write = true;
      } else {
        FailErrno(errno, where);
      }
    }
    if (e.fd < 0) {
      e.fd = OpenRetrying(path.c_str(), O_RDONLY);
      if (e.fd < 0) FailErrno(Refused(errno) ? EACCES : errno, where);
      e.can_read = true;
    }
    // A write-protected medium says "Permission denied", a read-only
    // file "Path/File access error".
    e.write_error = refusal == EROFS || refusal == ETXTBSY ? kPermissionDenied
                                                            : kPathFileAccessError;
  }
  if (fstat(e.fd, &st) != 0) {
    const int err = errno;
    close(e.fd);
    FailErrno(err, where);
  }
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  table_[number] = e;
}

void FileAccess::SeekTo(int number, int32_t offset, Location where) {
  Entry& e = OpenEntry(number, where);
  if (offset < 0) Fail(kBadRecordNumber, where);
  e.offset = offset;
}

int32_t FileAccess::FileSize(int number, Location where) {
  Entry& e = OpenEntry(number, where);
  struct stat st;
  if (fstat(e.fd, &st) != 0) FailErrno(errno, where);
  return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

int32_t FileAccess::FilePosition(int number, Location where) {
  return OpenEntry(number, where).offset;
}

int FileAccess::ReadBytes(int number, uint8_t* buffer, int count, Location where) {
  Entry& e = OpenEntry(number, where);
  if (count < 0 || count > kMaxRead) Fail(kBadRecordNumber, where);
  if (log_ != nullptr) log_->push_back({'r', number, count});
  if (!e.can_read) Fail(kPathFileAccessError, where);
  int got = 0;
  while (got < count) {
    const ssize_t n = pread(e.fd, buffer + got, static_cast<size_t>(count - got),
                            static_cast<off_t>(e.offset) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno(errno, where);
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  e.offset += got;
  return got;
}

void FileAccess::WriteBytes(int number, const uint8_t* data, int count, Location where) {
  Entry& e = OpenEntry(number, where);
  if (log_ != nullptr) log_->push_back({'w', number, count});
  if (count <= 0) return;
  if (!e.can_write) Fail(e.write_error, where);
  // Offsets are 32-bit: a file cannot grow past 2 GiB.
  if (count > INT32_MAX - e.offset) Fail(kDiskFull, where);
  int done = 0;
  while (done < count) {
    const ssize_t n = pwrite(e.fd, data + done, static_cast<size_t>(count - done),
                             static_cast<off_t>(e.offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      e.offset += done;
      FailErrno(err, where);
    }
    if (n == 0) {
      e.offset += done;
      Fail(kDiskFull, where);
    }
    done += static_cast<int>(n);
  }
  e.offset += done;
}

void FileAccess::CutFile(int number, Location where) {
  Entry& e = OpenEntry(number, where);
  if (!e.can_write || FileSize(number, where) <= e.offset) return;
  int r;
  do {
    r = ftruncate(e.fd, e.offset);
  } while (r != 0 && errno == EINTR);
  if (r != 0) FailErrno(errno, where);
}

void FileAccess::DeleteFile(Text name, Location where) {
  std::string path;
  bool exists = false;
  if (const int err = Resolve(std::string_view(name.data, name.size), path, exists)) Fail(err, where);
  struct stat st;
  // Only ordinary files count: directories and the like are "not found".
  if (!exists || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(kFileNotFound, where);
  }
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    if (table_[n].fd >= 0 && table_[n].dev == st.st_dev && table_[n].ino == st.st_ino) {
      Fail(kFileAlreadyOpen, where);
    }
  }
  if (ReadOnlyAttribute(st)) Fail(kPathFileAccessError, where);
  if (unlink(path.c_str()) != 0) {
    if (errno == ENOENT) Fail(kFileNotFound, where);
    FailErrno(errno, where);
  }
}

void FileAccess::CloseFiles(const int* numbers, int count) {
  auto close_one = [this](int n) {
    if (n >= 1 && n <= kMaxFileNumber && table_[n].fd >= 0) {
      close(table_[n].fd);
      table_[n] = Entry{};
    }
  };
  if (count == 0) {
    for (int n = 1; n <= kMaxFileNumber; ++n) close_one(n);
  } else {
    for (int k = 0; k < count; ++k) close_one(numbers[k]);
  }
}

uint16_t FileAccess::CreateOutputFile(Text name) {
  std::string path;
  bool exists = false;
  if (Resolve(std::string_view(name.data, name.size), path, exists) != 0) return 0;
  if (exists) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || ReadOnlyAttribute(st) || !S_ISREG(st.st_mode)) return 0;
  }
  int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd == 0) {
    // 0 means failure to the caller, so the handle must not be 0.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    fd = moved;
  }
  if (fd < 0 || fd > 0xFFFF) {
    if (fd > 0) close(fd);
    return 0;
  }
  return static_cast<uint16_t>(fd);
}

uint16_t FileAccess::CloseHandle(uint16_t handle) {
  // DOS codes: 6 invalid handle, 31 general failure.
  if (close(handle) == 0) return 0;
  return errno == EBADF ? 6 : 31;
}

void FileAccess::WriteHandle(uint16_t handle, const uint8_t* data, int count, Location where) {
  while (count > 0) {
    const ssize_t n = write(handle, data, static_cast<size_t>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? ErrorNumberFromErrno(errno) : kDiskFull, where);
    data += n;
    count -= static_cast<int>(n);
  }
}

}  // namespace posix
