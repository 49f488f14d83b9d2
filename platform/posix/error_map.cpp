/*
 * Groups errno values by the DOS error number they are reported as, in a single switch without
 * state. It is meant for an errno taken after a failed call: 0 has no case of its own and would
 * come out as a device error.
 */
#include "platform/posix/error_map.h"

#include <cerrno>

#include "bundle/dos_errors.h"

namespace posix {

int ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return bundle::kDiskFull;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    // EWOULDBLOCK gets its own label only where its value differs from EAGAIN, because a switch
    // may not hold the same value twice.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      // Write-protected medium, or a file someone else holds.
      return bundle::kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return bundle::kPathFileAccessError;
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return bundle::kPathNotFound;
    case EMFILE:
    case ENFILE:
    case EMLINK:
      return bundle::kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return bundle::kBadFileName;
    case ENXIO:
    case ENODEV:
      return bundle::kDeviceUnavailable;
    case ENOMEDIUM:
      return bundle::kDiskNotReady;
    case EMEDIUMTYPE:
      return bundle::kDiskMediaError;
    case ENOMEM:
      return bundle::kOutOfMemory;
    case EBADF:
      return bundle::kBadFileNameOrNumber;
    default:
      return bundle::kDeviceIOError;
  }
}

}  // namespace posix
