// The built installer in a folder that already holds links: a symlink (to a
// file or a folder outside, dangling, in another case) or a second name of a
// file outside never lets a write leave the folder, and a FIFO under a
// member's name never stops the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "fixture.h"

namespace {

using fixture::Bytes;
using fixture::EndsWith;
using fixture::Report;

const std::string kDecomp = DECOMP_PATH;
const std::string kDecompressing = "Decompressing VELD Demo files...\n";
// Seven 'o' bytes outside against sixteen 'm' bytes in a member: a write that followed a link
// would show in both the content and the length of the target.
const Bytes kOutside(7, 'o');
const Bytes kMember(16, 'm');

// The formatter's result is dereferenced unchecked, so the name and size passed here must be ones
// it accepts.
std::string HeaderLine(const std::string& name, size_t size) {
  return *bundle::FormatBundleHeader(name, static_cast<int64_t>(size)) + "\n";
}

// A scratch folder `run` to run in, beside a folder `outside` holding the
// file `outside/target` and the folder `outside/dir`.
class Links : public ::testing::Test {
 public:
  // The folders come first because the later mkdir and the file write need their parent. An ASSERT
  // failing here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(mkdir(Run("").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Outside("").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Outside("dir").c_str(), 0755), 0);
    fixture::WriteFile(Outside("target"), kOutside);
  }
  std::string Run(const std::string& name) { return dir_ / ("run/" + name); }
  std::string Outside(const std::string& name) { return dir_ / ("outside/" + name); }
  // symlink() does not look at its target, so the same helper makes the dangling link. A failing
  // ASSERT leaves this helper but not the test that called it.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), Run(name).c_str()), 0) << name;
  }
  // The image is kept in installer_ so that a test can later prove the installer file unchanged.
  // Calling this again replaces veld387.exe, which the two-pass tests rely on.
  void Install(const std::vector<fixture::Member>& members) {
    installer_ = fixture::MakeInstallerFile(fixture::MakeBundle(members));
    fixture::WriteFile(Run("veld387.exe"), installer_);
  }
  fixture::RunResult RunDecomp() { return fixture::Run(Run(""), {kDecomp}); }
  // Nothing outside the run folder was written or made.
  void ExpectOutsideUntouched() {
    // The content check catches a write through a link to the file. The two listings catch a new
    // file, such as outside/new made through the dangling link or X.TXT made through a linked
    // folder.
    EXPECT_EQ(fixture::ReadFile(Outside("target")), kOutside);
    EXPECT_EQ(fixture::List(Outside("")), (std::vector<std::string>{"dir", "target"}));
    EXPECT_EQ(fixture::List(Outside("dir")), std::vector<std::string>{});
  }
  bool IsLink(const std::string& name) {
    struct stat st;
    // lstat() looks at the link itself, where stat() would report the type of its target. A
    // missing name counts as no link.
    return lstat(Run(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  fixture::TempDir dir_;
  Bytes installer_;
};

// A member whose name, or a folder on its path, is already there as a link.
struct LinkedMember {
  // Also used unchanged as the test's name suffix, so it must be unique and made of letters,
  // digits and underscores.
  const char* what;
  std::function<void(Links&)> prepare;  // makes the links in the run folder
  std::string member;
  std::string message;
  // Compared directly with the folder listing, so it is written in byte order: capitals come
  // before lower case, which puts TEMPVELD.TMP ahead of a.txt.
  std::vector<std::string> left;  // the run folder afterwards
};

// Lets GoogleTest print the case by its label in place of a dump of the struct's bytes.
void PrintTo(const LinkedMember& c, std::ostream* os) { *os << c.what; }

class LinkedMembers : public Links, public ::testing::WithParamInterface<LinkedMember> {};

TEST_P(LinkedMembers, FailWithTheReportAndWriteNothingOutside) {
  const LinkedMember& c = GetParam();
  // The links have to be in place before the installer runs. FIRST.TXT goes ahead of the bad
  // member to show that extraction had begun and that finished members survive the failure.
  c.prepare(*this);
  Install({{"FIRST.TXT", kMember, {}}, {c.member, kMember, {}}});
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 255);
  // Just the end of the output is compared, as progress counts precede it. The bad member's header
  // line comes before the report, so the name is shown first and refused when it is opened.
  EXPECT_TRUE(EndsWith(r.out, "Going into Extract\n" + HeaderLine("FIRST.TXT", 16) +
                                     HeaderLine(c.member, 16) +
                                     Report(c.message, "1F4A:0204")))
      << r.out;
  ExpectOutsideUntouched();
  EXPECT_EQ(fixture::ReadFile(Run("FIRST.TXT")), kMember);
  // TEMPVELD.TMP stays behind after a failed extraction while VELD.TMP is already gone, and the
  // link itself is still there under its own spelling.
  EXPECT_EQ(fixture::List(Run("")), c.left);
}

// The message depends on where the obstacle sits. As the last part of the name it gives "Path/File
// access error"; as a folder part, whether link or plain file, it gives "Path not found".
INSTANTIATE_TEST_SUITE_P(
    Table, LinkedMembers,
    ::testing::Values(
        LinkedMember{"link_to_a_file", [](Links& t) { t.Link(t.Outside("target"), "A.TXT"); },
                     "A.TXT", "Path/File access error",
                     {"A.TXT", "FIRST.TXT", "TEMPVELD.TMP", "veld387.exe"}},
        LinkedMember{"link_in_another_case",
                     [](Links& t) { t.Link(t.Outside("target"), "a.txt"); }, "A.TXT",
                     "Path/File access error",
                     {"FIRST.TXT", "TEMPVELD.TMP", "a.txt", "veld387.exe"}},
        LinkedMember{"dangling_link", [](Links& t) { t.Link(t.Outside("new"), "new.txt"); },
                     "NEW.TXT", "Path/File access error",
                     {"FIRST.TXT", "TEMPVELD.TMP", "new.txt", "veld387.exe"}},
        LinkedMember{"link_to_a_folder", [](Links& t) { t.Link(t.Outside("dir"), "LINKED"); },
                     "LINKED", "Path/File access error",
                     {"FIRST.TXT", "LINKED", "TEMPVELD.TMP", "veld387.exe"}},
        LinkedMember{"folder_part_is_a_link",
                     [](Links& t) { t.Link(t.Outside("dir"), "sub"); }, "SUB\\X.TXT",
                     "Path not found", {"FIRST.TXT", "TEMPVELD.TMP", "sub", "veld387.exe"}},
        LinkedMember{"deeper_folder_part_is_a_link",
                     [](Links& t) {
                       // Rl is a real folder and may be entered, so RL\IN\X.TXT fails at its
                       // second part. This shows that the link check goes past the first folder.
                       ASSERT_EQ(mkdir(t.Run("Rl").c_str(), 0755), 0);
                       t.Link(t.Outside("dir"), "Rl/in");
                     },
                     "RL\\IN\\X.TXT", "Path not found",
                     {"FIRST.TXT", "Rl", "TEMPVELD.TMP", "veld387.exe"}},
        LinkedMember{"folder_part_is_a_file",
                     [](Links& t) { fixture::WriteFile(t.Run("PLAIN"), {}); }, "PLAIN\\X.TXT",
                     "Path not found", {"FIRST.TXT", "PLAIN", "TEMPVELD.TMP", "veld387.exe"}},
        LinkedMember{"second_name_of_a_file_outside",
                     [](Links& t) {
                       // A hard link is an ordinary file to lstat(), so its type gives nothing
                       // away; what sets it apart is a link count of 2.
                       ASSERT_EQ(link(t.Outside("target").c_str(), t.Run("Hard.txt").c_str()), 0);
                     },
                     "HARD.TXT", "Path/File access error",
                     {"FIRST.TXT", "Hard.txt", "TEMPVELD.TMP", "veld387.exe"}},
        // Without a reader a FIFO would stop the run for good.
        LinkedMember{"fifo_under_the_name",
                     [](Links& t) { ASSERT_EQ(mkfifo(t.Run("PIPE.TXT").c_str(), 0644), 0); },
                     "PIPE.TXT", "Path/File access error",
                     {"FIRST.TXT", "PIPE.TXT", "TEMPVELD.TMP", "veld387.exe"}}),
    [](const ::testing::TestParamInfo<LinkedMember>& info) { return info.param.what; });

TEST_F(Links, LinkedTemporaryCopyIsRefused) {
  // The symlink pass must come first: the hard link pass begins by unlinking the name that the
  // first pass left behind. Removing a symlink leaves its target alone.
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symlink");
    if (hard) {
      ASSERT_EQ(unlink(Run("veld.tmp").c_str()), 0);
      ASSERT_EQ(link(Outside("target").c_str(), Run("veld.tmp").c_str()), 0);
    } else {
      Link(Outside("target"), "veld.tmp");
    }
    Install({{"A.TXT", kMember, {}}});
    const fixture::RunResult r = RunDecomp();
    EXPECT_EQ(r.status, 255);
    // The report is the whole output, without the "Decompressing" line, so the run ends while
    // making its copy and before any decoding.
    EXPECT_EQ(r.out, Report("Path/File access error", "0F21:00D8"));
    ExpectOutsideUntouched();
    EXPECT_EQ(fixture::List(Run("")), (std::vector<std::string>{"veld.tmp", "veld387.exe"}));
    // The refused name is neither deleted nor replaced by a fresh file: after the first pass it is
    // still a symlink.
    EXPECT_EQ(IsLink("veld.tmp"), !hard);
  }
}

TEST_F(Links, LinkedBundleFileIsNotOpened) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symlink");
    if (hard) {
      ASSERT_EQ(unlink(Run("TempVeld.tmp").c_str()), 0);
      ASSERT_EQ(link(Outside("target").c_str(), Run("TempVeld.tmp").c_str()), 0);
    } else {
      Link(Outside("target"), "TempVeld.tmp");
    }
    Install({{"A.TXT", kMember, {}}});
    const fixture::RunResult r = RunDecomp();
    // This failure has the program's own message and status 1, unlike the 255 that goes with a
    // failure report.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kDecompressing + "Couldn't open TempVeld.tmp\n");
    ExpectOutsideUntouched();
    // VELD.TMP is listed because the copy was finished before the Bundle file was refused. The
    // second pass therefore starts with that copy already present.
    EXPECT_EQ(fixture::List(Run("")),
              (std::vector<std::string>{"TempVeld.tmp", "VELD.TMP", "veld387.exe"}));
    EXPECT_EQ(IsLink("TempVeld.tmp"), !hard);
  }
}

TEST_F(Links, InstallerMayBeALink) {
  // The installer's own file is only read: a user may link it into the folder.
  Install({{"A.TXT", kMember, {}}});
  // Moving the real file out and linking back to it leaves the run folder with nothing but a
  // symlink for its executable.
  ASSERT_EQ(rename(Run("veld387.exe").c_str(), Outside("veld387.exe").c_str()), 0);
  Link(Outside("veld387.exe"), "veld387.exe");
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fixture::ReadFile(Run("A.TXT")), kMember);
  // A successful run removes both temporary files but keeps the link to the installer.
  EXPECT_EQ(fixture::List(Run("")), (std::vector<std::string>{"A.TXT", "veld387.exe"}));
  EXPECT_EQ(fixture::ReadFile(Outside("veld387.exe")), installer_);
}

TEST_F(Links, RealFolderOfAnotherCaseIsStillUsed) {
  ASSERT_EQ(mkdir(Run("Sub").c_str(), 0755), 0);
  Install({{"SUB\\DEEP.TXT", kMember, {}}});
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 0) << r.out;
  // The folder keeps its spelling on disk, Sub, while the new file takes the Bundle's spelling,
  // DEEP.TXT.
  EXPECT_EQ(fixture::ReadFile(Run("Sub/DEEP.TXT")), kMember);
}

}  // namespace
