// Win32 error codes (GetLastError) and the installer's error numbers for
// them. The low codes are DOS's own extended error codes; the rest are
// the newer ones a Win32 file call gives for the same situations.
#pragma once
#include <stdint.h>

namespace windows {

int ErrorNumberFromWin32(uint32_t code);

}  // namespace windows
