// The DOS face's pure parts on the host: the path it hands DOS must name
// what the hosted parts name (the POSIX face and the tools), within the
// length DOS takes, and the DOS error codes must give the report's numbers.
#include <gtest/gtest.h>

#include <string>

#include "bundle/dos_errors.h"
#include "bundle/dos_name_rules.h"
#include "bundle/dos_names.h"
#include "platform/dos/error_map.h"

namespace {

// The hosted mapping joined the way DOS takes a path.
std::pair<int, std::string> Hosted(const std::string& name) {
  const bundle::MappedName m = bundle::MapDosName(name);
  std::string joined;
  for (const std::string& p : m.parts) joined += (joined.empty() ? "" : "\\") + p;
  return {m.error, joined};
}

std::pair<int, std::string> Freestanding(const std::string& name) {
  char out[bundle::kDosPathSize];
  const int err = bundle::MapDosName(bundle::Text(name.data(), name.size()), out, sizeof out);
  return {err, out};
}

TEST(DosName, AgreesWithTheHostedMappingOnEdgeCases) {
  const char* const names[] = {
      "readme.txt", "ABCDEFGHIJKL", "ABCDEFGH.IJKL", "ABCDEFGHI.TXT", "A.", "A..", ".A", ".",
      "..", "sub\\x.txt", "sub/x.txt", "sub\\\\x", "sub\\", "\\x", "/x", "c:x", "1:x", "a:",
      "./x", "x/./y", "x/../y", "x\\.", "A+B", "A,B", "A;B", "A=B", "A[B", "A]B", "A|B", "A*",
      "A?", "A\"B", "A<B", "A>B", "A:B", "A B.TXT", "\x01" "A", "A\x7f" "B", "\xe9t\xe9.txt",
      "12345678.123", "123456789", "ab.c.d", "a/b/c/d/e/f/g/h", "x\x00y"};
  for (const char* n : names) {
    const std::string name = std::string(n) == "x\x00y" ? std::string("x\0y", 3) : n;
    EXPECT_EQ(Freestanding(name), Hosted(name)) << name;
  }
  EXPECT_EQ(Freestanding(""), Hosted(""));
}

TEST(DosName, AgreesWithTheHostedMappingOnRandomNames) {
  // Short names from an alphabet rich in separators, dots and refused
  // characters, so every rule is met many times.
  const std::string alphabet = "aZ9._\\/.:+* \x1f\xe9~";
  uint64_t x = 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string name(next() % 17, ' ');
    for (char& c : name) c = alphabet[next() % alphabet.size()];
    ASSERT_EQ(Freestanding(name), Hosted(name)) << name;
  }
}

TEST(DosName, RefusesAResultLongerThanDosTakes) {
  std::string name;
  for (int i = 0; i < 8; ++i) name += "FOLDER" + std::to_string(i) + "\\";
  name += "FILE.TXT";
  EXPECT_EQ(Hosted(name).first, 0);
  EXPECT_EQ(Freestanding(name).first, bundle::kBadFileName);
}

TEST(DosErrors, ExtendedCodesAndCriticalErrorsGiveTheReportsNumbers) {
  struct Case {
    uint16_t code;
    uint8_t critical;
    int number;
  };
  const Case cases[] = {
      {0x02, 0, bundle::kFileNotFound},       {0x03, 0, bundle::kPathNotFound},
      {0x04, 0, bundle::kTooManyFiles},       {0x05, 0, bundle::kPathFileAccessError},
      {0x0F, 0, bundle::kDeviceUnavailable},  {0x13, 0, bundle::kPermissionDenied},
      {0x15, 0, bundle::kDiskNotReady},       {0x1D, 0, bundle::kDeviceFault},
      {0x20, 0, bundle::kPermissionDenied},   {0x1F, 0, bundle::kDeviceIOError},
      // Failed through INT 24h: its code 0 is write-protect, 2 not ready,
      // 7 unknown medium, 0Ah write fault, 0Bh read fault.
      {0x53, 0 + 1, bundle::kPermissionDenied}, {0x53, 2 + 1, bundle::kDiskNotReady},
      {0x53, 7 + 1, bundle::kDiskMediaError},   {0x53, 0x0A + 1, bundle::kDeviceFault},
      {0x53, 0x0B + 1, bundle::kDeviceIOError}, {0x53, 0, bundle::kDeviceIOError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::ErrorNumberFromDos(c.code, c.critical), c.number)
        << std::hex << c.code << " " << int(c.critical);
  }
}

}  // namespace
