/*
 * Carries out the DOS-style file calls on POSIX descriptors, kept in a table indexed by file
 * number. A name is first resolved, folder by folder, to a Place: an open folder and an entry name
 * in it, on which the later calls act relative to that folder. OpenFile enters a descriptor in the
 * table only after checking what was really opened. Reads, writes and cuts then find it through
 * OpenEntry and use the offset kept in the entry, not the descriptor's own position. Handles from
 * CreateOutputFile stay outside the table and belong to the caller.
 */
#include "platform/posix/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_errors.h"
#include "platform/dos_name_rules.h"
#include "platform/dos_names.h"
#include "platform/posix/errno_map.h"

namespace posix {

using namespace platform;

namespace {

constexpr int kMaxRead = 32767;

// Judges by the mode bits instead of trying to open, because root could write to a file of mode
// 0444 all the same.
bool ReadOnlyAttribute(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Repeats an open that a signal interrupted. O_CLOEXEC keeps the descriptor from passing to a
// program started by exec; mode matters only with O_CREAT.
int OpenRetrying(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = openat(dir, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A file the layer writes in place: one name only, so no write reaches a
// file that is also known elsewhere.
bool SecondName(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink > 1; }

// The errors after which OpenFile goes on to try a narrower access; any other error ends the open.
bool Refused(int err) { return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY; }

}  // namespace

// The base folder is not opened here but by the first Resolve, so a missing one shows up as that
// call's error.
FileAccess::FileAccess(std::string base_dir, FailureSink& failure)
    : base_dir_(std::move(base_dir)), failure_(failure) {}

FileAccess::~FileAccess() {
  CloseFiles(nullptr, 0);
  if (base_fd_ >= 0) close(base_fd_);
}

FileAccess::Place::~Place() {
  if (own_dir) close(dir);
}

void FileAccess::Fail(int number, Location where) {
  failure_.ReportRuntimeError(number, where);
  std::abort();  // a handler that came back
}

void FileAccess::FailErrno(int err, Location where) { Fail(ErrorNumberFromErrno(err), where); }

// The range is tested before the table is indexed. Element 0 exists only so that numbers can serve
// as indexes directly.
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

// Walks all parts but the last as folders. For SUB and A.TXT it finds SUB in the base folder,
// opens it, looks up A.TXT there and stops, leaving it to the caller to open or create that entry.
// The list must hold at least one part, since a missing file takes its name from the last one.
int FileAccess::Resolve(const std::vector<std::string>& parts, Place& place) {
  if (base_fd_ < 0) {
    base_fd_ = OpenRetrying(AT_FDCWD, base_dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (base_fd_ < 0) return ErrorNumberFromErrno(errno);
  }
  place.dir = base_fd_;
  std::string found;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (const int err = folders_.Find(place.dir, parts[i], found)) {
      return ErrorNumberFromErrno(err);
    }
    if (i + 1 == parts.size()) break;
    if (found.empty()) return kPathNotFound;
    // A link or a file where a folder should be: no folder (ELOOP, ENOTDIR).
    const int next = OpenRetrying(place.dir, found.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) return ErrorNumberFromErrno(errno);
    // Only a folder opened by this walk is closed; base_fd_ is shared by later calls and must stay
    // open. If a later step fails, the Place closes the folder it holds.
    if (place.own_dir) close(place.dir);
    place.dir = next;
    place.own_dir = true;
  }
  place.exists = !found.empty();
  place.name = place.exists ? found : parts.back();
  return 0;
}

int FileAccess::Resolve(std::string_view name, Place& place) {
  const MappedName mapped = MapDosName(name);
  if (mapped.error != 0) return mapped.error;
  return Resolve(mapped.parts, place);
}

// Compares device and inode, not names, so that a file reached by another path is still
// recognised.
bool FileAccess::OpenElsewhere(const struct stat& st) const {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    if (table_[n].fd >= 0 && table_[n].dev == st.st_dev && table_[n].ino == st.st_ino) return true;
  }
  return false;
}

void FileAccess::OpenFile(Text name_text, int number, Location where, FileKind kind) {
  const std::string_view name(name_text.data, name_text.size);
  if (number < 1 || number > kMaxFileNumber || name.empty()) Fail(kBadFileNameOrNumber, where);
  const MappedName mapped = MapDosName(name);
  if (mapped.error != 0) Fail(mapped.error, where);
  if (table_[number].fd >= 0) Fail(kFileAlreadyOpen, where);
  if (kind == FileKind::kMember && IsInstallerFileName(name_text)) Fail(kFileAlreadyOpen, where);
  Place place;
  if (const int err = Resolve(mapped.parts, place)) Fail(err, where);
  const char* path = place.name.c_str();
  const bool follow = kind == FileKind::kExecutable;
  // Without blocking: a FIFO put where a file is due must not stop the
  // run; only an ordinary file is taken.
  const int nofollow = (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK;
  // With O_NOFOLLOW a final symlink fails with ELOOP: it is the file that
  // is refused, not a folder that is missing.
  auto fail_open = [&](int err) {
    Fail(err == ELOOP ? kPathFileAccessError : ErrorNumberFromErrno(err), where);
  };

  Entry e;
  struct stat st;
  if (!place.exists) {
    // O_EXCL makes the open fail if the name has appeared since the lookup, instead of taking over
    // a file that was never checked.
    const int fd = OpenRetrying(place.dir, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) fail_open(errno);
    e.fd = fd;
    e.can_read = e.can_write = true;
  } else {
    if (fstatat(place.dir, path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      FailErrno(errno, where);
    }
    if (!S_ISREG(st.st_mode)) Fail(kPathFileAccessError, where);
    // Remembers why full access was denied, which later picks write_error. A file of mode 0444
    // starts with EACCES and goes straight to the read-only open; one of mode 0644 on a read-only
    // medium gets EROFS, fails for writing only as well, and ends up readable with "Permission
    // denied" for writes.
    int refusal = ReadOnlyAttribute(st) ? EACCES : 0;
    if (refusal == 0) {
      e.fd = OpenRetrying(place.dir, path, O_RDWR | nofollow);
      if (e.fd >= 0) {
        e.can_read = e.can_write = true;
      } else if (Refused(errno)) {
        refusal = errno;
        e.fd = OpenRetrying(place.dir, path, O_WRONLY | nofollow);
        if (e.fd >= 0) e.can_write = true;
      } else {
        fail_open(errno);
      }
    }
    if (e.fd < 0) {
      e.fd = OpenRetrying(place.dir, path, O_RDONLY | nofollow);
      // When even reading is refused, every kind of refusal is reported as EACCES, so a read-only
      // medium does not turn it into "Permission denied".
      if (e.fd < 0) fail_open(Refused(errno) ? EACCES : errno);
      e.can_read = true;
    }
    // A write-protected medium says "Permission denied", a read-only
    // file "Path/File access error".
    e.write_error = refusal == EROFS || refusal == ETXTBSY ? kPermissionDenied
                                                            : kPathFileAccessError;
  }
  // The checks are made on the open descriptor, because the name may have changed hands since
  // fstatat. The result is collected first so that the descriptor is closed before Fail, which
  // does not return.
  int refused = 0;
  if (fstat(e.fd, &st) != 0) {
    refused = ErrorNumberFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = kPathFileAccessError;
  } else if (OpenElsewhere(st)) {
    refused = kFileAlreadyOpen;
  } else if (!follow && SecondName(st)) {
    refused = kPathFileAccessError;
  }
  if (refused != 0) {
    close(e.fd);
    Fail(refused, where);
  }
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  // Stored last, so a failed open leaves the number free.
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
  // A larger file reports 2147483647, the highest offset the layer can express.
  return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

int32_t FileAccess::FilePosition(int number, Location where) {
  return OpenEntry(number, where).offset;
}

// Loops because pread may deliver less than asked before the end. With 1000 bytes in the file, 100
// asked for at offset 950 give 50 and move the offset to 1000; the next read gives 0. An error
// leaves the offset unmoved.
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

// At offset 2147483000 only 647 bytes still fit, so a write of 1000 fails before anything is
// written. When the system fails midway, the offset first moves past the bytes that did go out.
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
  // A cut only shortens: ftruncate would otherwise extend a file whose offset lies past its end.
  if (!e.can_write || FileSize(number, where) <= e.offset) return;
  int r;
  do {
    r = ftruncate(e.fd, e.offset);
  } while (r != 0 && errno == EINTR);
  if (r != 0) FailErrno(errno, where);
}

void FileAccess::DeleteFile(Text name, Location where) {
  Place place;
  if (const int err = Resolve(std::string_view(name.data, name.size), place)) Fail(err, where);
  struct stat st;
  // Only ordinary files count: directories, links and the like are "not found".
  if (!place.exists || fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    Fail(kFileNotFound, where);
  }
  // POSIX would remove the name of an open or read-only file, since unlinking depends on the
  // folder's permissions, so both refusals have to be made here.
  if (OpenElsewhere(st)) Fail(kFileAlreadyOpen, where);
  if (ReadOnlyAttribute(st)) Fail(kPathFileAccessError, where);
  if (unlinkat(place.dir, place.name.c_str(), 0) != 0) {
    if (errno == ENOENT) Fail(kFileNotFound, where);
    FailErrno(errno, where);
  }
  folders_.Forget(place.dir, place.name);
}

void FileAccess::CloseFiles(const int* numbers, int count) {
  auto close_one = [this](int n) {
    // Numbers that are out of range, not open or listed twice are passed over; the fresh Entry has
    // fd -1, which marks the number free.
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
  Place place;
  if (Resolve(std::string_view(name.data, name.size), place) != 0) return 0;
  const char* path = place.name.c_str();
  struct stat st;
  int fd;
  if (place.exists) {
    // Only an ordinary writable file of one name is emptied, and only once
    // it is open: what is cut is what was checked.
    if (fstatat(place.dir, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
    fd = OpenRetrying(place.dir, path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    // ftruncate comes last in the chain, so the contents are lost only when every check before it
    // has passed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ReadOnlyAttribute(st) || SecondName(st) ||
        OpenElsewhere(st) || ftruncate(fd, 0) != 0) {
      close(fd);
      return 0;
    }
  } else {
    fd = OpenRetrying(place.dir, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  }
  if (fd == 0) {
    // 0 means failure to the caller, so the handle must not be 0.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    fd = moved;
  }
  // The handle has 16 bits: descriptor 65536 would be cut to 0 and look like a failure.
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

// Writes at the descriptor's own position, which moves on with each write, and continues after a
// short one.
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
