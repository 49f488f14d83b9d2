#include "platform/windows/error_map.h"

#include "bundle/dos_errors.h"

namespace windows {

int ErrorNumberFromWin32(uint32_t code) {
  switch (code) {
    case 2:     // ERROR_FILE_NOT_FOUND
    case 18:    // ERROR_NO_MORE_FILES
      return bundle::kFileNotFound;
    case 3:     // ERROR_PATH_NOT_FOUND
    case 267:   // ERROR_DIRECTORY: a folder part that is a file
      return bundle::kPathNotFound;
    case 4:     // ERROR_TOO_MANY_OPEN_FILES
    case 82:    // ERROR_CANNOT_MAKE: the folder has no room for another entry
      return bundle::kTooManyFiles;
    case 5:     // ERROR_ACCESS_DENIED
    case 80:    // ERROR_FILE_EXISTS
    case 183:   // ERROR_ALREADY_EXISTS
      return bundle::kPathFileAccessError;
    case 6:     // ERROR_INVALID_HANDLE
      return bundle::kBadFileNameOrNumber;
    case 8:     // ERROR_NOT_ENOUGH_MEMORY
    case 14:    // ERROR_OUTOFMEMORY
    case 1450:  // ERROR_NO_SYSTEM_RESOURCES
      return bundle::kOutOfMemory;
    case 15:    // ERROR_INVALID_DRIVE
    case 20:    // ERROR_BAD_UNIT
    case 55:    // ERROR_DEV_NOT_EXIST
      return bundle::kDeviceUnavailable;
    case 19:    // ERROR_WRITE_PROTECT
    case 32:    // ERROR_SHARING_VIOLATION: another program holds the file
    case 33:    // ERROR_LOCK_VIOLATION
    case 303:   // ERROR_DELETE_PENDING
      return bundle::kPermissionDenied;
    case 21:    // ERROR_NOT_READY
      return bundle::kDiskNotReady;
    case 26:    // ERROR_NOT_DOS_DISK
      return bundle::kDiskMediaError;
    case 29:    // ERROR_WRITE_FAULT
      return bundle::kDeviceFault;
    case 39:    // ERROR_HANDLE_DISK_FULL
    case 112:   // ERROR_DISK_FULL
    case 223:   // ERROR_FILE_TOO_LARGE
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return bundle::kDiskFull;
    case 123:   // ERROR_INVALID_NAME
    case 161:   // ERROR_BAD_PATHNAME
    case 206:   // ERROR_FILENAME_EXCED_RANGE
      return bundle::kBadFileName;
    default:
      return bundle::kDeviceIOError;
  }
}

}  // namespace windows
