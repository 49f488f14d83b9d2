// DOS extended error codes and the installer's error numbers for them.
#pragma once
#include <stdint.h>

namespace dos {

inline constexpr uint16_t kDosFileNotFound = 0x02;
inline constexpr uint16_t kDosPathNotFound = 0x03;
inline constexpr uint16_t kDosTooManyOpen = 0x04;
inline constexpr uint16_t kDosAccessDenied = 0x05;
inline constexpr uint16_t kDosInvalidHandle = 0x06;
inline constexpr uint16_t kDosInvalidDrive = 0x0F;
inline constexpr uint16_t kDosNoMoreFiles = 0x12;
inline constexpr uint16_t kDosWriteProtect = 0x13;
inline constexpr uint16_t kDosUnknownUnit = 0x14;
inline constexpr uint16_t kDosNotReady = 0x15;
inline constexpr uint16_t kDosUnknownMedia = 0x1A;
inline constexpr uint16_t kDosWriteFault = 0x1D;
inline constexpr uint16_t kDosSharingViolation = 0x20;
inline constexpr uint16_t kDosLockViolation = 0x21;
inline constexpr uint16_t kDosFailOnCritical = 0x53;

// The installer's error number for a DOS extended error code. A call that
// failed through a critical error (code 53h) is named by `critical`: the
// INT 24h error code plus one, or 0 when none was seen.
int ErrorNumberFromDos(uint16_t code, uint8_t critical);

}  // namespace dos
