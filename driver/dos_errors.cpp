/*
 * Maps the installer's error numbers to message texts and POSIX errno values to those numbers.
 * Both functions are plain switches without state, so a number made from a failed call's errno can
 * go straight into the message lookup. Each has a default, so an unlisted value still gets an
 * answer: "Unprintable error" for a number, kDeviceIOError for an errno.
 */
#include "driver/dos_errors.h"

#include <cerrno>

namespace driver {

const char* ErrorMessage(int number) {
  switch (number) {
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kDeviceFault: return "Device fault";
    case kBadFileNameOrNumber: return "Bad file name or number";
    case kFileNotFound: return "File not found";
    case kFileAlreadyOpen: return "File already open";
    case kDeviceIOError: return "Device I/O error";
    case kDiskFull: return "Disk full";
    case kBadRecordNumber: return "Bad record number";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}

int ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskFull;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, as on Linux, a second label for it would not compile, so
    // this one exists only where they differ.
    case EWOULDBLOCK:
#endif
      // Write-protected medium, or a file someone else holds.
      return kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return kPathFileAccessError;
    // A missing file gives kPathNotFound too: ENOENT does not tell a missing name from a missing
    // directory, and kFileNotFound is never returned here.
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
    case EMLINK:
      return kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kBadFileName;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENOMEDIUM:
      return kDiskNotReady;
    case EMEDIUMTYPE:
      return kDiskMediaError;
    case ENOMEM:
      return kOutOfMemory;
    case EBADF:
      return kBadFileNameOrNumber;
    default:
      return kDeviceIOError;
  }
}

}  // namespace driver
