// The Windows face's pure part on the host: the Win32 error codes a file
// call gives must become the report's numbers.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dos_errors.h"
#include "platform/windows/error_map.h"

namespace {

TEST(Win32ErrorMap, GivesTheReportsNumbers) {
  const struct {
    uint32_t code;
    int number;
  } cases[] = {
      {2, platform::kFileNotFound},          {3, platform::kPathNotFound},
      {267, platform::kPathNotFound},        {4, platform::kTooManyFiles},
      {5, platform::kPathFileAccessError},   {6, platform::kBadFileNameOrNumber},
      {8, platform::kOutOfMemory},           {15, platform::kDeviceUnavailable},
      {19, platform::kPermissionDenied},     {32, platform::kPermissionDenied},
      {33, platform::kPermissionDenied},     {21, platform::kDiskNotReady},
      {29, platform::kDeviceFault},          {39, platform::kDiskFull},
      {112, platform::kDiskFull},            {223, platform::kDiskFull},
      {1295, platform::kDiskFull},           {123, platform::kBadFileName},
      {206, platform::kBadFileName},         {31, platform::kDeviceIOError},
      {23, platform::kDeviceIOError},        {0xFFFFFFFFu, platform::kDeviceIOError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::ErrorNumberFromWin32(c.code), c.number) << "code " << c.code;
  }
}

}  // namespace
