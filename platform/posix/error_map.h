// The one place where POSIX errno values become the DOS error numbers
// that the installer reports.
#pragma once

namespace posix {

// Anything without a closer meaning is a "Device I/O error".
int ErrorNumberFromErrno(int err);

}  // namespace posix
