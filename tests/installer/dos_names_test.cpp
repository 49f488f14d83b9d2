/*
 * Pins the DOS naming rules and the error numbers with tables of inputs and expected results, so a
 * changed rule shows up as a failing row. A name is first mapped to upper-case path parts or
 * refused with an error number. A part is then looked up in a folder, where the stored names may
 * differ in case and one fixed order decides which is found. The check for the installer's own
 * names rests on the same mapping. Only the folder lookups need files, which live in a temporary
 * folder made and removed for each test.
 */
#include "bundle/dos_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "tests/support/case_names.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/dos_errors.h"
#include "bundle/dos_name_rules.h"
#include "platform/posix/error_map.h"

namespace {

// A row with an error lists no parts, so the test also holds MapDosName to leaving the parts empty
// when it refuses a name.
struct NameCase {
  const char* name;
  int error;
  std::vector<std::string> parts;
};

class MapDosNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MapDosNameTest, Maps) {
  const NameCase& c = GetParam();
  const bundle::MappedName m = bundle::MapDosName(c.name);
  EXPECT_EQ(m.error, c.error) << c.name;
  EXPECT_EQ(m.parts, c.parts) << c.name;
}

using bundle::kBadFileName;
using bundle::kBadFileNameOrNumber;
using bundle::kDeviceUnavailable;

// A part keeps up to eight characters, a dot and up to three more. "ABCDEFGHIJKL" has no dot, so
// one goes in after the eighth character, IJK becomes the extension and L is dropped; "A.TEXT" is
// cut to "A.TEX". A letter before the first colon counts as a drive, even in "A:B:C", while "1:X"
// has no drive letter and is just a bad name. A leading ".\" is dropped, but "." alone is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, MapDosNameTest,
    ::testing::Values(
        NameCase{"readme.txt", 0, {"README.TXT"}},
        NameCase{"ABCDEFGHIJKL", 0, {"ABCDEFGH.IJK"}},
        NameCase{"ABCDEFGH.IJK", 0, {"ABCDEFGH.IJK"}},
        NameCase{"abcdefghi", 0, {"ABCDEFGH.I"}},
        NameCase{"A.TEXT", 0, {"A.TEX"}},
        NameCase{"NOEXT.", 0, {"NOEXT"}},
        NameCase{"A B.C", 0, {"A B.C"}},
        NameCase{"sub\\file.dat", 0, {"SUB", "FILE.DAT"}},
        NameCase{"sub/deeper/x", 0, {"SUB", "DEEPER", "X"}},
        NameCase{".\\x", 0, {"X"}},
        NameCase{"A.B.C", kBadFileName, {}},
        NameCase{"ABCDEFGHI.TXT", kBadFileName, {}},  // the inserted dot is a second one
        NameCase{".profile", kBadFileName, {}},
        NameCase{"", kBadFileNameOrNumber, {}},
        NameCase{"C:AUTOEXEC.BAT", kDeviceUnavailable, {}},
        NameCase{"z:\\x", kDeviceUnavailable, {}},
        NameCase{"\\ETC\\PASSWD", kBadFileName, {}},
        NameCase{"/etc/passwd", kBadFileName, {}},
        NameCase{"..", kBadFileName, {}},
        NameCase{".", kBadFileName, {}},
        NameCase{"..\\X", kBadFileName, {}},
        NameCase{"SUB/../../X", kBadFileName, {}},
        NameCase{"SUB//X", kBadFileName, {}},
        NameCase{"SUB\\", kBadFileName, {}},
        NameCase{"A:B:C", kDeviceUnavailable, {}},
        NameCase{"1:X", kBadFileName, {}},
        NameCase{"A\x01.TXT", kBadFileName, {}},
        NameCase{"TAB\tX", kBadFileName, {}},
        NameCase{"A\"B", kBadFileName, {}},
        NameCase{"A+B", kBadFileName, {}},
        NameCase{"A,B", kBadFileName, {}},
        NameCase{"A;B", kBadFileName, {}},
        NameCase{"A<B", kBadFileName, {}},
        NameCase{"A=B", kBadFileName, {}},
        NameCase{"A>B", kBadFileName, {}},
        NameCase{"A[B", kBadFileName, {}},
        NameCase{"A]B", kBadFileName, {}},
        NameCase{"A|B", kBadFileName, {}},
        NameCase{"*.TXT", kBadFileName, {}},
        NameCase{"A?", kBadFileName, {}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return support::CaseName(info.index, info.param.name); });

// The lookup of a name part in an open folder, read anew for each look.
class FolderLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it made over the X characters, so this has to be a writable array,
    // and dir_ can take its value only after the call.
    char tmpl[] = "/tmp/dosnames.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void Touch(const std::string& rel) { std::ofstream(dir_ + "/" + rel) << "x"; }
  // Opens the folder and builds a new FolderNames for each call, so files touched between two
  // calls are seen. A part without a match is not an error: Find still returns 0 and leaves the
  // result empty.
  std::string Find(const std::string& part) {
    const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    bundle::FolderNames names;
    std::string found;
    EXPECT_EQ(names.Find(fd, part, found), 0);
    close(fd);
    return found;
  }
  std::string dir_;
};

TEST_F(FolderLookupTest, MatchesWithoutCasePreferringExact) {
  Touch("readme.txt");
  EXPECT_EQ(Find("README.TXT"), "readme.txt");
  // The names in this test differ only in case, so the temporary folder must be on a file system
  // that keeps them as separate files.
  Touch("ReadMe.txt");
  EXPECT_EQ(Find("README.TXT"), "ReadMe.txt");  // first in byte order
  Touch("README.TXT");
  EXPECT_EQ(Find("README.TXT"), "README.TXT");
  EXPECT_EQ(Find("OTHER.TXT"), "");
}

// The one order both lookups (the POSIX face and veld extract) find names
// in: the upper-case name before its case variants, then byte order.
TEST(FoundBefore, ExactNameFirstThenByteOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool before;
  };
  // "a" comes before "B" although 'B' is the smaller byte: names are compared without case first,
  // and byte order decides only between variants of one name. Equal names give false both ways, as
  // a strict order for sorting needs.
  const Case cases[] = {
      {"README.TXT", "ReadMe.txt", true},  {"ReadMe.txt", "README.TXT", false},
      {"ReadMe.txt", "readme.txt", true},  {"readme.txt", "ReadMe.txt", false},
      {"README.TXT", "readme.txt", true},  {"a", "B", true},
      {"B", "a", false},                   {"README.TXT", "README.TXT", false},
      {"AB", "ab", true},                  {"A", "AB", true},
  };
  for (const Case& c : cases) EXPECT_EQ(bundle::FoundBefore(c.a, c.b), c.before) << c.a << " " << c.b;
}

// The one rule behind the faces' refusal and the tools' checks.
TEST(InstallerFileName, IsTheOwnFilesAfterMapping) {
  // "TEMPVELDTMP" counts because the mapping puts a dot after its eighth character, and
  // "TEMPVELD.TMPX" because the extension is cut to three.
  const char* const own[] = {"veld387.exe", "VELD.TMP", "TempVeld.tmp", ".\\VELD.TMP", "./veld.tmp",
                             "TEMPVELDTMP", "TEMPVELD.TMPX"};
  // These either map to something else or do not map at all: a folder in front makes two parts,
  // and a drive, a leading or trailing separator or a second dot is refused before there is a name
  // to compare.
  const char* const other[] = {"SUB\\VELD.TMP", "VELD.TM", "VELD", "VELD387", "VELD387.EX",
                               "C:VELD.TMP", "\\VELD.TMP", "VELD.TMP\\", "", "VELD..TMP", "veld387.exe."};
  for (const char* n : own) EXPECT_TRUE(bundle::IsInstallerFileName(n)) << n;
  for (const char* n : other) EXPECT_FALSE(bundle::IsInstallerFileName(n)) << n;
}

TEST(DosErrors, MessagesAndErrnoTable) {
  EXPECT_STREQ(bundle::ErrorMessage(bundle::kDiskFull), "Disk full");
  EXPECT_STREQ(bundle::ErrorMessage(bundle::kPathFileAccessError), "Path/File access error");
  EXPECT_STREQ(bundle::ErrorMessage(bundle::kDiskMediaError), "Disk-media error");
  EXPECT_STREQ(bundle::ErrorMessage(bundle::kBadFileNameOrNumber), "Bad file name or number");
  // The numbers are spelled out, so the test pins the values themselves. Several errno values
  // share one number: ENOSPC, EFBIG and EDQUOT all give 61, which is why a write that hits a
  // file-size limit is reported like a full disk.
  struct {
    int err, number;
  } table[] = {{ENOSPC, 61}, {EFBIG, 61}, {EDQUOT, 61}, {EROFS, 70}, {EIO, 57},
               {ENOENT, 76}, {ENOTDIR, 76}, {EMFILE, 67}, {ENFILE, 67}, {EACCES, 75},
               {ENXIO, 68}, {ENOMEDIUM, 71}, {ENOMEM, 7}};
  for (const auto& row : table) EXPECT_EQ(posix::ErrorNumberFromErrno(row.err), row.number) << row.err;
}

}  // namespace
