/*
 * Turns an error number into its console text through one switch, without state or allocation: the
 * pointer returned is to a string literal, valid for the whole run and not to be freed or written
 * to.
 */
#include "bundle/dos_errors.h"

namespace bundle {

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
    // Takes every number without a case, 0 included, so a caller never gets a null pointer.
    default: return "Unprintable error";
  }
}

}  // namespace bundle
