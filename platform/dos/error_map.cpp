/*
 * Turns the error code of a failed DOS call into the installer's number: a failure through a
 * critical error is first rewritten as its extended code, then one switch serves both kinds.
 */
#include "platform/dos/error_map.h"

#include "bundle/dos_errors.h"

namespace dos {

int ErrorNumberFromDos(uint16_t code, uint8_t critical) {
  // The INT 24h codes 0 to 0Ch are the extended codes 13h to 1Fh.
  if (code == kDosFailOnCritical && critical != 0) {
    // `critical` is one above the INT 24h code, hence the - 1: 3 gives 13h + 3 - 1 = 15h,
    // kDosNotReady.
    code = static_cast<uint16_t>(kDosWriteProtect + critical - 1);
  }
  switch (code) {
    case kDosFileNotFound: return bundle::kFileNotFound;
    case kDosPathNotFound: return bundle::kPathNotFound;
    case kDosTooManyOpen: return bundle::kTooManyFiles;
    case kDosAccessDenied: return bundle::kPathFileAccessError;
    case kDosInvalidHandle: return bundle::kBadFileNameOrNumber;
    case kDosInvalidDrive: return bundle::kDeviceUnavailable;
    case kDosNoMoreFiles: return bundle::kFileNotFound;
    case kDosWriteProtect: return bundle::kPermissionDenied;
    case kDosUnknownUnit: return bundle::kDeviceUnavailable;
    case kDosNotReady: return bundle::kDiskNotReady;
    case kDosUnknownMedia: return bundle::kDiskMediaError;
    case kDosWriteFault: return bundle::kDeviceFault;
    case kDosSharingViolation:
    case kDosLockViolation: return bundle::kPermissionDenied;
    // Code 53h with `critical` 0 also ends here.
    default: return bundle::kDeviceIOError;
  }
}

}  // namespace dos
