// The Windows face's pure part on the host: the Win32 error codes a file
// call gives must become the report's numbers.
#include <gtest/gtest.h>

#include <cstdint>

#include "bundle/dos_errors.h"
#include "platform/windows/error_map.h"

namespace {

// Checks a many-to-one mapping: 39, 112, 223 and 1295 must all give kDiskFull, while 3 and 267
// share kPathNotFound.
TEST(Win32ErrorMap, GivesTheReportsNumbers) {
  const struct {
    // Unsigned and 32 bits wide, so the row 0xFFFFFFFF fits without a narrowing error in the
    // braces.
    uint32_t code;
    int number;
  } cases[] = {
      {2, bundle::kFileNotFound},          {3, bundle::kPathNotFound},
      {267, bundle::kPathNotFound},        {4, bundle::kTooManyFiles},
      {5, bundle::kPathFileAccessError},   {6, bundle::kBadFileNameOrNumber},
      {8, bundle::kOutOfMemory},           {15, bundle::kDeviceUnavailable},
      {19, bundle::kPermissionDenied},     {32, bundle::kPermissionDenied},
      {33, bundle::kPermissionDenied},     {21, bundle::kDiskNotReady},
      {29, bundle::kDeviceFault},          {39, bundle::kDiskFull},
      {112, bundle::kDiskFull},            {223, bundle::kDiskFull},
      {1295, bundle::kDiskFull},           {123, bundle::kBadFileName},
      {206, bundle::kBadFileName},         {31, bundle::kDeviceIOError},
      {23, bundle::kDeviceIOError},        {0xFFFFFFFFu, bundle::kDeviceIOError},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a wrong row, and since every row fails at this same line,
    // the printed code tells which one it was.
    EXPECT_EQ(windows::ErrorNumberFromWin32(c.code), c.number) << "code " << c.code;
  }
}

}  // namespace
