/*
 * Carries out numbered-file and direct-handle operations with POSIX calls beneath one base
 * directory. A DOS name is first mapped to parts, then walked folder by folder from the base
 * descriptor, giving a Place that open, create and delete act on relative to its folder. Numbered
 * files are identified by device and inode, so one file reached by two spellings still counts as
 * the same; their reads and writes carry explicit offsets. Handles from the direct calls are bare
 * descriptors that stay outside that table and use the descriptor's own position.
 */
#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "bundle/dos_errors.h"
#include "bundle/dos_name_rules.h"
#include "bundle/dos_names.h"
#include "platform/posix/error_map.h"

namespace posix {

using namespace platform;

namespace {

bool ReadOnlyAttribute(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Close-on-exec is added here, so no descriptor opened through this helper passes to an executed
// program. The mode matters only with O_CREAT.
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

// Refusals after which a lesser access is still worth trying. Other errors end the open at once.
bool Refused(int err) { return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY; }

}  // namespace

Files::Files(std::string base_dir, FailureSink& failure)
    : NumberedFiles(failure), base_dir_(std::move(base_dir)) {}

Files::~Files() {
  // Must run here, while the members of Files still exist: the base class closes through
  // CloseOpened and is destroyed after them.
  CloseFiles(nullptr, 0);
  if (base_fd_ >= 0) close(base_fd_);
}

Files::Place::~Place() {
  if (own_dir) close(dir);
}

// Walks the parts with one folder open at a time. For {"A", "B", "C.TXT"} it opens A from the
// base, B from A, closes A, and leaves place.dir on B. A missing last part is no error; it gives
// exists = false.
int Files::Resolve(const std::vector<std::string>& parts, Place& place) {
  // Opened on first use and then kept. After a failure it stays negative, so the next call tries
  // again.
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
    if (found.empty()) return bundle::kPathNotFound;
    // A link or a file where a folder should be: no folder (ELOOP, ENOTDIR).
    const int next = OpenRetrying(place.dir, found.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) return ErrorNumberFromErrno(errno);
    // On the first step place.dir is still base_fd_, which later calls need, so only folders
    // opened by this walk are closed.
    if (place.own_dir) close(place.dir);
    place.dir = next;
    place.own_dir = true;
  }
  place.exists = !found.empty();
  // An existing entry keeps its spelling on disk, which the calls that follow need; a new one
  // takes the mapped name.
  place.name = place.exists ? found : parts.back();
  return 0;
}

int Files::Resolve(std::string_view name, Place& place) {
  const bundle::MappedName mapped = bundle::MapDosName(name);
  if (mapped.error != 0) return mapped.error;
  return Resolve(mapped.parts, place);
}

bool Files::OpenElsewhere(const struct stat& st) const {
  return AnyOpen([&st](const Handle& h) { return h.dev == st.st_dev && h.ino == st.st_ino; });
}

int Files::CheckName(Text name) {
  return bundle::MapDosName(std::string_view(name.data, name.size)).error;
}

int Files::OpenHandle(Text name, FileKind kind, Opened<Handle>& e) {
  Place place;
  if (const int err = Resolve(std::string_view(name.data, name.size), place)) return err;
  const char* path = place.name.c_str();
  const bool follow = kind == FileKind::kExecutable;
  // Without blocking: a FIFO put where a file is due must not stop the
  // run; only an ordinary file is taken.
  const int nofollow = (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK;
  // With O_NOFOLLOW a final symlink fails with ELOOP: it is the file that
  // is refused, not a folder that is missing.
  auto open_error = [](int err) {
    return err == ELOOP ? bundle::kPathFileAccessError : ErrorNumberFromErrno(err);
  };

  int& fd = e.handle.fd;
  struct stat st;
  if (!place.exists) {
    // O_EXCL makes the call fail if the entry has appeared since the lookup, so an unchecked file
    // is never opened as new.
    fd = OpenRetrying(place.dir, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return open_error(errno);
    e.can_read = e.can_write = true;
  } else {
    if (fstatat(place.dir, path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      return ErrorNumberFromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) return bundle::kPathFileAccessError;
    int refusal = ReadOnlyAttribute(st) ? EACCES : 0;
    if (refusal == 0) {
      fd = OpenRetrying(place.dir, path, O_RDWR | nofollow);
      if (fd >= 0) {
        e.can_read = e.can_write = true;
      } else if (Refused(errno)) {
        refusal = errno;
        // Serves a file that may be written but not read: with mode 0200 an ordinary owner is
        // refused O_RDWR, succeeds here, and gets can_write alone.
        fd = OpenRetrying(place.dir, path, O_WRONLY | nofollow);
        if (fd >= 0) e.can_write = true;
      } else {
        return open_error(errno);
      }
    }
    // Reached with no descriptor when the file is read-only or both writing opens failed. Mode
    // 0444 sets refusal to EACCES, skips those opens and ends with can_read alone.
    if (fd < 0) {
      fd = OpenRetrying(place.dir, path, O_RDONLY | nofollow);
      if (fd < 0) return open_error(Refused(errno) ? EACCES : errno);
      e.can_read = true;
    }
    // A write-protected medium says "Permission denied", a read-only
    // file "Path/File access error".
    e.write_error = refusal == EROFS || refusal == ETXTBSY ? bundle::kPermissionDenied
                                                            : bundle::kPathFileAccessError;
  }
  int refused = 0;
  // Checked again on the descriptor, because the entry may have changed since fstatat looked at it
  // by name.
  if (fstat(fd, &st) != 0) {
    refused = ErrorNumberFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = bundle::kPathFileAccessError;
  } else if (OpenElsewhere(st)) {
    refused = bundle::kFileAlreadyOpen;
  } else if (!follow && SecondName(st)) {
    refused = bundle::kPathFileAccessError;
  }
  if (refused != 0) {
    close(fd);
    return refused;
  }
  e.handle.dev = st.st_dev;
  e.handle.ino = st.st_ino;
  return 0;
}

int Files::SizeOf(Handle& h, int32_t& size) {
  struct stat st;
  if (fstat(h.fd, &st) != 0) return ErrorNumberFromErrno(errno);
  // Larger files report 2147483647, the highest value a 32-bit offset can hold.
  size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  return 0;
}

// Loops over short reads, adding to got. End of file returns 0 with got below count, so the caller
// must compare the two.
int Files::ReadAt(Handle& h, int32_t offset, uint8_t* buffer, int count, int& got) {
  while (got < count) {
    const ssize_t n = pread(h.fd, buffer + got, static_cast<size_t>(count - got),
                            static_cast<off_t>(offset) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorNumberFromErrno(errno);
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  return 0;
}

// A zero-byte write also returns 0, leaving done below count; WriteHandle reports kDiskFull in
// that case.
int Files::WriteAt(Handle& h, int32_t offset, const uint8_t* data, int count, int& done) {
  while (done < count) {
    const ssize_t n = pwrite(h.fd, data + done, static_cast<size_t>(count - done),
                             static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorNumberFromErrno(errno);
    if (n == 0) break;  // a full medium
    done += static_cast<int>(n);
  }
  return 0;
}

int Files::CutAt(Handle& h, int32_t offset) {
  int r;
  do {
    r = ftruncate(h.fd, offset);
  } while (r != 0 && errno == EINTR);
  return r != 0 ? ErrorNumberFromErrno(errno) : 0;
}

void Files::CloseOpened(Handle& h) { close(h.fd); }

int Files::Delete(Text name) {
  Place place;
  if (const int err = Resolve(std::string_view(name.data, name.size), place)) return err;
  struct stat st;
  // Only ordinary files count: directories, links and the like are "not found".
  if (!place.exists || fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return bundle::kFileNotFound;
  }
  // POSIX would unlink an open file, so the DOS refusal has to be made here.
  if (OpenElsewhere(st)) return bundle::kFileAlreadyOpen;
  // unlinkat goes by the folder's permissions, not the file's own write bit, hence the explicit
  // test.
  if (ReadOnlyAttribute(st)) return bundle::kPathFileAccessError;
  if (unlinkat(place.dir, place.name.c_str(), 0) != 0) {
    return errno == ENOENT ? bundle::kFileNotFound : ErrorNumberFromErrno(errno);
  }
  // Reached only after a successful unlink, so a refused delete leaves folders_ as it was.
  folders_.Forget(place.dir, place.name);
  return 0;
}

// The result is the descriptor itself. It is not entered in the numbered table, so the caller must
// end it with CloseHandle.
uint16_t Files::CreateOutputFile(Text name) {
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
    // ftruncate stands last in the chain, so the contents are cut only after every test before it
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
  // The handle must fit 16 bits: 0x10000 would be cut to 0 and read as failure. A failed open or
  // duplication also ends here, with nothing to close.
  if (fd < 0 || fd > 0xFFFF) {
    if (fd > 0) close(fd);
    return 0;
  }
  return static_cast<uint16_t>(fd);
}

uint16_t Files::CloseHandle(uint16_t handle) {
  // DOS codes: 6 invalid handle, 31 general failure.
  if (close(handle) == 0) return 0;
  return errno == EBADF ? 6 : 31;
}

// Continues from the descriptor's current position, so successive calls append to one another. A
// count of 0 succeeds without touching the handle.
int Files::WriteHandle(uint16_t handle, const uint8_t* data, int count, int& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = write(handle, data + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? ErrorNumberFromErrno(errno) : bundle::kDiskFull;
    done += static_cast<int>(n);
  }
  return 0;
}

}  // namespace posix
