#include "platform/dos/error_map.h"

#include "platform/dos_errors.h"

namespace dos {

using namespace platform;

int ErrorNumberFromDos(uint16_t code, uint8_t critical) {
  // The INT 24h codes 0 to 0Ch are the extended codes 13h to 1Fh.
  if (code == kDosFailOnCritical && critical != 0) {
    code = static_cast<uint16_t>(kDosWriteProtect + critical - 1);
  }
  switch (code) {
    case kDosFileNotFound: return kFileNotFound;
    case kDosPathNotFound: return kPathNotFound;
    case kDosTooManyOpen: return kTooManyFiles;
    case kDosAccessDenied: return kPathFileAccessError;
    case kDosInvalidHandle: return kBadFileNameOrNumber;
    case kDosInvalidDrive: return kDeviceUnavailable;
    case kDosNoMoreFiles: return kFileNotFound;
    case kDosWriteProtect: return kPermissionDenied;
    case kDosUnknownUnit: return kDeviceUnavailable;
    case kDosNotReady: return kDiskNotReady;
    case kDosUnknownMedia: return kDiskMediaError;
    case kDosWriteFault: return kDeviceFault;
    case kDosSharingViolation:
    case kDosLockViolation: return kPermissionDenied;
    default: return kDeviceIOError;
  }
}

}  // namespace dos
