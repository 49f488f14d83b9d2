#include "bundle/device_names.h"

#include <gtest/gtest.h>

namespace {

// A device's name in any case, with any extension, in a folder, and as the
// 8.3 mapping makes it; names that only look alike are files.
TEST(DeviceNames, AnyCaseAnyExtensionAnyFolder) {
  const char* devices[] = {"CON",      "con",       "Nul",     "NUL.TXT", "nul.txt", "AUX",
                           "aux.dat",  "PRN",       "COM1",    "com4.x",  "LPT1",    "lpt3.txt",
                           "CLOCK$",   "clock$.abc", "SUB\\CON.TXT", "A/B/prn", "COM1.",  "CON.TXTX",
                           ".\\NUL"};
  const char* files[] = {"CONSOLE", "COM5",  "COM0",  "LPT4",   "NULL",     "CON1",    "XCON",   "A.CON",
                         "CLOCK",   "CLOCK$$", "CONX.TXT", "CON\\A.TXT", "..\\CON", "", "C:NUL", "LPT"};
  for (const char* n : devices) EXPECT_TRUE(bundle::IsDeviceName(n)) << n;
  for (const char* n : files) EXPECT_FALSE(bundle::IsDeviceName(n)) << n;
}

// The list a generator reads: twelve names, each a device by the rule.
TEST(DeviceNames, TheListIsTheRule) {
  ASSERT_EQ(bundle::kDeviceNameCount, 12u);
  for (const char* n : bundle::kDeviceNames) EXPECT_TRUE(bundle::IsDeviceName(n)) << n;
  EXPECT_EQ(bundle::kDeviceNameError, 75);
}

}  // namespace
