/*
 * Translates an errno value into the DOS error number to report, through one switch that keeps no
 * state. Several causes share one number, so the original errno cannot be recovered from the
 * result.
 */
#include "platform/posix/errno_map.h"

#include <cerrno>

#include "platform/dos_errors.h"

namespace posix {

using namespace platform;

int ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskFull;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    // Some systems give EWOULDBLOCK the same value as EAGAIN, and two equal case labels do not
    // compile, so the second label depends on the test below.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      // Write-protected medium, or a file someone else holds.
      return kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return kPathFileAccessError;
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

}  // namespace posix
