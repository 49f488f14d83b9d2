// The installer on a medium that fills up or is write-protected: a private
// tmpfs mount in its own mount namespace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "fixture.h"

namespace {

using fixture::Bytes;

const std::string kDecomp = DECOMP_PATH;

struct MountedRun {
  // Stays -1 when the mount script fails, a value that none of the tests expects from a run.
  int status = -1;
  std::string output;
  std::vector<std::string> files;  // left on the medium
  std::string dir;                 // a copy of them
};

// Runs decomp on a tmpfs of `size` holding `exe` as veld387.exe; with
// read_only the medium is write-protected first.
MountedRun RunOnTmpfs(const fixture::TempDir& work, const Bytes& exe, const std::string& size,
                      bool read_only = false) {
  // The source copy lies outside the mount point, since the tmpfs starts empty and hides whatever
  // was below it.
  fixture::WriteFile(work / "veld387.exe.src", exe);
  const std::string mnt = work / "mnt";
  const std::string out = work / "out";
  // Paths are quoted for the inner bash, and the whole inner script is quoted again for the outer
  // shell. The installer must be copied in before the read-only remount. "set +e" lets a failing
  // decomp go on to the line that saves its status. Console and status files lie outside the
  // tmpfs, so they take none of its space. The final cp has to run inside the namespace, because
  // the mount vanishes with it.
  const std::string script =
      "set -e; mkdir -p " + fixture::Quote(mnt) + " " + fixture::Quote(out + "/files") +
      "; unshare -m bash -c " +
      fixture::Quote("set -e; mount -t tmpfs -o size=" + size + " tmpfs " + fixture::Quote(mnt) +
                     "; cp " + fixture::Quote(work / "veld387.exe.src") + " " +
                     fixture::Quote(mnt + "/veld387.exe") + "; " +
                     (read_only ? "mount -o remount,ro " + fixture::Quote(mnt) + "; " : "") +
                     "cd " + fixture::Quote(mnt) + "; set +e; " + fixture::Quote(kDecomp) +
                     " >" + fixture::Quote(out + "/console") + " </dev/null; echo $? >" +
                     fixture::Quote(out + "/status") + "; cp -a . " +
                     fixture::Quote(out + "/files/"));
  const fixture::RunResult r = fixture::Shell(work.path(), script);
  MountedRun m;
  // This is the script's status. The exit code of decomp travels in the status file, so an
  // expected 255 is not mistaken for a failed mount.
  if (r.status != 0) {
    ADD_FAILURE() << "mount script failed: " << r.err;
    return m;
  }
  const Bytes status = fixture::ReadFile(out + "/status");
  // stoi stops at the newline that echo wrote.
  m.status = std::stoi(std::string(status.begin(), status.end()));
  const Bytes console = fixture::ReadFile(out + "/console");
  m.output.assign(console.begin(), console.end());
  m.files = fixture::List(out + "/files");
  m.dir = out + "/files";
  return m;
}

using fixture::EndsWith;
using fixture::Report;

class DecompMounts : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so no mount is tried where the system does not
    // permit one.
    if (std::optional<std::string> why = fixture::WhyNoPrivateMounts()) GTEST_SKIP() << *why;
  }
  fixture::TempDir work_;
};

TEST_F(DecompMounts, DiskFullWhileCopyingThePayload) {
  // Random data does not compress: the Payload is as large as the member.
  const Bytes exe = fixture::MakeInstallerFile(
      fixture::MakeBundle({{"NOISE.BIN", support::RandomBytes(200000, 1), {}}}));
  // 300k is 307200 bytes. The executable takes over 200000 of them, so the second 200000 for
  // VELD.TMP cannot fit.
  const MountedRun m = RunOnTmpfs(work_, exe, "300k");
  EXPECT_EQ(m.status, 255);
  // The report is the entire output: the medium fills before "Decompressing" is printed.
  EXPECT_EQ(m.output, Report("Disk full", "0F21:013A"));
  EXPECT_EQ(m.files, (std::vector<std::string>{"VELD.TMP", "veld387.exe"}));
  EXPECT_EQ(m.output.find("Hit any key"), std::string::npos);
}

TEST_F(DecompMounts, DiskFullWhileDecoding) {
  // A Bundle that compresses to a few KB but decodes to 2 MB.
  const Bytes exe =
      fixture::MakeInstallerFile(fixture::MakeBundle({{"ZEROS.BIN", Bytes(2000000, 0), {}}}));
  // 512k is 524288 bytes, ample for the executable and its copy but far below the 2000000 that
  // TEMPVELD.TMP needs.
  const MountedRun m = RunOnTmpfs(work_, exe, "512k");
  EXPECT_EQ(m.status, 255);
  // rfind with position 0 tests for a prefix. Progress counts may follow it, so the report is
  // checked separately at the end.
  EXPECT_EQ(m.output.rfind("Decompressing VELD Demo files...\n", 0), 0u) << m.output;
  EXPECT_TRUE(EndsWith(m.output, Report("Disk full", "1B07:0391"))) << m.output;
  EXPECT_EQ(m.output.find("Going into Extract"), std::string::npos);
  // VELD.TMP is still there because the failure comes while it is being decoded.
  EXPECT_EQ(m.files, (std::vector<std::string>{"TEMPVELD.TMP", "VELD.TMP", "veld387.exe"}));
}

TEST_F(DecompMounts, DiskFullWhileWritingAMember) {
  const Bytes first = support::TextLike(1000, 2);
  const Bytes exe = fixture::MakeInstallerFile(fixture::MakeBundle(
      {{"FIRST.TXT", first, {}}, {"ZEROS.BIN", Bytes(400000, 0), {}}}));
  // 640k is 655360 bytes. The Bundle of about 401000 fits, but writing its members beside it would
  // need some 802000, so space runs out inside ZEROS.BIN, after FIRST.TXT is complete.
  const MountedRun m = RunOnTmpfs(work_, exe, "640k");
  EXPECT_EQ(m.status, 255);
  EXPECT_TRUE(EndsWith(m.output, *bundle::FormatBundleHeader("ZEROS.BIN", 400000) + "\n" +
                                     Report("Disk full", "1F4A:0276")))
      << m.output;
  EXPECT_EQ(m.files, (std::vector<std::string>{"FIRST.TXT", "TEMPVELD.TMP", "ZEROS.BIN",
                                               "veld387.exe"}));
  EXPECT_EQ(fixture::ReadFile(m.dir + "/FIRST.TXT"), first);
  // The member that was cut short stays on the medium with fewer bytes than its header promises.
  EXPECT_LT(fixture::ReadFile(m.dir + "/ZEROS.BIN").size(), 400000u);
}

TEST_F(DecompMounts, WriteProtectedMedium) {
  const Bytes exe =
      fixture::MakeInstallerFile(fixture::MakeBundle({{"A.TXT", support::TextLike(100, 3), {}}}));
  const MountedRun m = RunOnTmpfs(work_, exe, "1m", /*read_only=*/true);
  EXPECT_EQ(m.status, 255);
  // The address is the one reported for a linked veld.tmp: the run stops when it tries to create
  // its copy.
  EXPECT_EQ(m.output, Report("Permission denied", "0F21:00D8"));
  EXPECT_EQ(m.files, std::vector<std::string>{"veld387.exe"});
}

}  // namespace
