// The veld tool and the installer it builds, end to end: the built programs
// run in temporary folders on real files.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "codec/stream_encoder.h"
#include "tests/support/files.h"
#include "tests/support/installers.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// The stub area is 53950 bytes: a stub may fill it exactly, and the Payload starts right behind
// it. The expected messages in this file spell out 53949, 53950 and 53951 as text, so a change of
// the constant has to be carried into them as well.
constexpr int64_t kPayloadOffset = bundle::PayloadOffset;

using support::Finish;
using support::ReadFile;
using support::Result;
using support::RunProgram;
using support::Spawn;

// ASSERT_TRUE returns from this helper only, which is why it has to be void. After a failed write
// the test is marked as failed, but the caller goes on with its next statement.
void WriteFile(const fs::path& p, const std::string& data) { ASSERT_TRUE(support::WriteFile(p, data)) << p; }

// The arguments are taken by value so that the program's path can be put in front of them.
// Relative names on the command line are looked up in `cwd`, which lets the tests pass plain names
// such as veld387.exe and match them in the messages.
Result Veld(std::vector<std::string> args, const fs::path& cwd) {
  args.insert(args.begin(), VELD_PROGRAM);
  return RunProgram(args, cwd);
}

// Counts newline characters, so text without a final newline counts one line less. A result of 1
// thus also says that the single message was properly ended.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

std::vector<fs::path> Samples() {
  std::vector<fs::path> v;
  // A directory iterator gives its entries in no stated order. The sort below gives the members
  // the same order in each installer built from the samples.
  for (const auto& e : fs::directory_iterator(SAMPLES_DIR)) v.push_back(e.path());
  std::sort(v.begin(), v.end());
  return v;
}

// Every file of the folder, by name.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  // The map compares names and bytes at once: a missing file, an extra one or a changed byte makes
  // two folders unequal. The folder is read one level deep.
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = ReadFile(e.path());
  return m;
}

std::map<std::string, std::string> SampleContents() { return Contents(SAMPLES_DIR); }

// A stub of exactly 53950 bytes still fits. The offset is signed and file_size is not, so the cast
// keeps the comparison between unsigned values.
bool StubFits() { return fs::file_size(DECOMP_PROGRAM) <= static_cast<uintmax_t>(kPayloadOffset); }

// Gives each test a new folder, a stub that is sure to fit, and helpers that build an installer in
// one of two ways: PackSamples goes through the tool's own pack command, while Installer wraps
// Bundle bytes chosen by the test, including ones that pack would refuse.
class VeldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/veld_test_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    // A stand-in stub for builds whose decomp is too large to be one: the
    // installer is then only inspected, not run.
    if (StubFits()) {
      stub_ = DECOMP_PROGRAM;
    } else {
      stub_ = dir_ / "stub";
      WriteFile(stub_, "not a program");
    }
  }
  // remove_all deletes a symbolic link itself and does not go through it. Tests rely on that when
  // they leave links here, one of them pointing back at this very folder.
  void TearDown() override { fs::remove_all(dir_); }

  // Packs all the samples into `out`.
  fs::path PackSamples(const fs::path& out) {
    std::vector<std::string> args = {"pack", "--stub", stub_.string(), "-o", out.string()};
    for (const fs::path& p : Samples()) args.push_back(p.string());
    const Result r = Veld(args, dir_);
    // A fatal assertion cannot be used in a function that returns a value, so a failed pack is
    // recorded here and the path is returned all the same. The callers' own checks then fail on
    // the missing file.
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }

  // An installer around an arbitrary Bundle: zeros for the program, and
  // the Bundle coded by our encoder.
  fs::path Installer(const std::string& name, const std::string& bundle_bytes) {
    // Several loops call this with the same name on each pass, so an installer made earlier under
    // that name must not be needed any more.
    EXPECT_TRUE(support::WriteFile(dir_ / name, support::InstallerAround(bundle_bytes)));
    return dir_ / name;
  }

  fs::path Make(const std::string& name) {
    // Creates missing parents too, as for "box/out", and accepts a folder that is already there,
    // so a loop may ask for the same one on each pass.
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }

  fs::path dir_;
  // Either the built decomp itself, which lies outside dir_, or a small text file inside it. Tests
  // must not write to it; one that aims an output at a stub works on a copy.
  fs::path stub_;
};

using support::Entry;

TEST_F(VeldTest, PackedInstallerRunsUnderItsOwnNameAndWritesEveryMember) {
  if (!StubFits()) {
    // For a release build an oversized decomp is a failure. For other builds, which may be larger,
    // it is only a reason to skip, as their installer could not be run.
    ASSERT_EQ(RELEASE_STUB, 0) << "the release decomp must fit in front of the Payload";
    GTEST_SKIP() << "this build's decomp is larger than " << kPayloadOffset << " bytes";
  }
  const fs::path run = Make("run");
  const fs::path exe = PackSamples(run / "veld387.exe");
  // Only the owner's execute bit is compared, because the bits for group and others depend on the
  // caller's umask.
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // The installer gets no target folder, so it is started inside `run`, where its members are then
  // looked for.
  const Result r = RunProgram({"./veld387.exe"}, run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Decompressing VELD Demo files..."), std::string::npos);
  EXPECT_NE(r.out.find("README12.TXT         705"), std::string::npos) << r.out;
  std::map<std::string, std::string> got = Contents(run);
  // The installer lies in the folder it extracts into. With it taken out, the comparison below
  // leaves no room for any other file beside the samples.
  got.erase("veld387.exe");
  EXPECT_EQ(got, SampleContents());  // and the two temporary files are gone
}

TEST_F(VeldTest, DefaultStubIsTheDecompBesideVeld) {
  if (!StubFits()) {
    ASSERT_EQ(RELEASE_STUB, 0);
    GTEST_SKIP() << "this build's decomp is larger than " << kPayloadOffset << " bytes";
  }
  // No --stub here, so pack has to find the decomp on its own; the two comparisons below show that
  // it took that one.
  const Result r = Veld({"pack", "-o", "veld387.exe", std::string(SAMPLES_DIR) + "/README12.TXT"}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = ReadFile(dir_ / "veld387.exe");
  const std::string stub = ReadFile(DECOMP_PROGRAM);
  EXPECT_EQ(file.substr(0, stub.size()), stub);
  // The gap between the end of the stub and the Payload is filled with zeros: a stub of 50000
  // bytes would be followed by 3950 of them. The subtraction is unsigned and needs StubFits to
  // have held, or it would wrap round.
  EXPECT_EQ(file.substr(stub.size(), kPayloadOffset - stub.size()), std::string(kPayloadOffset - stub.size(), '\0'));
}

// A veld without a stub beside it names the one command that builds it.
TEST_F(VeldTest, AMissingStubNamesTheCommandThatBuildsIt) {
  const fs::path alone = Make("alone");
  // The tool is copied by itself into an empty folder, so that none of the four targets finds a
  // stub beside it.
  fs::copy_file(VELD_PROGRAM, alone / "veld");
  for (const std::string target : {"linux", "dos", "dos386", "windows"}) {
    const Result r = RunProgram({(alone / "veld").string(), "pack", "-t", target, "-o", "veld387.exe",
                                 std::string(SAMPLES_DIR) + "/README12.TXT"},
                                dir_);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_NE(r.err.find(": no installer stub for --target " + target + " beside veld"), std::string::npos) << r.err;
    // The expected text ends in a newline, and together with the line count below this makes the
    // advice the end of a single line.
    EXPECT_NE(r.err.find("; in veld's source folder, bash scripts/stub.sh " + target +
                         " installs the tools it needs and builds it (or --stub FILE names a stub)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "veld387.exe"));
  }
}

TEST_F(VeldTest, ListTestAndExtractAgreeWithTheSamples) {
  const fs::path exe = PackSamples(dir_ / "veld387.exe");

  const Result list = Veld({"list", exe.string()}, dir_);
  ASSERT_EQ(list.status, 0) << list.err;
  int64_t total = 0;
  for (const auto& [name, data] : SampleContents()) {
    std::ostringstream line;
    // Sizes are right-aligned in 12 columns: README12.TXT with 705 bytes gets 12 - 3 = 9 spaces in
    // front. The subtraction is unsigned, so a size may have at most 12 digits.
    line << std::string(12 - std::to_string(data.size()).size(), ' ') << data.size() << "  " << name << "\n";
    EXPECT_NE(list.out.find(line.str()), std::string::npos) << name << "\n" << list.out;
    // The sum is needed twice, for the total line of list and for the summary of extract, so both
    // are held to the real sizes on disk.
    total += static_cast<int64_t>(data.size());
  }
  EXPECT_NE(list.out.find(std::to_string(total) + "  " + std::to_string(Samples().size()) + " members"),
            std::string::npos)
      << list.out;

  const Result test = Veld({"test", exe.string()}, dir_);
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_EQ(Lines(test.out), 1);
  EXPECT_NE(test.out.find("sound"), std::string::npos);
  EXPECT_EQ(test.err, "");

  const fs::path out = Make("out");
  const Result x = Veld({"extract", "-C", out.string(), exe.string()}, dir_);
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(Contents(out), SampleContents());
  // Redirected output: the summary alone, no progress bar.
  EXPECT_EQ(x.out, "Extracted " + std::to_string(Samples().size()) + " files, " + std::to_string(total) +
                       " bytes, into " + out.string() + "\n");

  const fs::path some = Make("some");
  // A member may be asked for in any case, but its file gets the member's own spelling:
  // readme12.txt on the command line gives README12.TXT. The other name shows that a member
  // without data still becomes a file.
  const Result y = Veld({"extract", "-C", some.string(), exe.string(), "readme12.txt", "EMPTY.DAT"}, dir_);
  ASSERT_EQ(y.status, 0) << y.err;
  EXPECT_EQ(Contents(some), (std::map<std::string, std::string>{{"EMPTY.DAT", ""},
                                                                {"README12.TXT", ReadFile(std::string(SAMPLES_DIR) + "/README12.TXT")}}));
  const Result z = Veld({"extract", "-C", some.string(), exe.string(), "NOSUCH.TXT"}, dir_);
  EXPECT_EQ(z.status, 1);
  EXPECT_NE(z.err.find("no member named NOSUCH.TXT"), std::string::npos) << z.err;
}

TEST_F(VeldTest, ProgressLineOnlyWhenStandardErrorIsATerminal) {
  PackSamples(dir_ / "veld387.exe");
  const fs::path out = Make("out");
  // script(1) gives the tool a terminal as its standard output and error;
  // no delay, so even this short run shows the line.
  const std::string run = "VELD_PROGRESS_DELAY_MS=0 " + std::string(VELD_PROGRAM) + " extract -C out veld387.exe";
  // With -e script returns the exit status of the command, so r.status is veld's; -q drops
  // script's own messages, -f flushes as output comes, and the typescript goes to /dev/null
  // because the copy on standard output is what gets checked.
  const Result r = RunProgram({"/usr/bin/script", "-qfec", run, "/dev/null"}, dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\rveld: extract veld387.exe: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("%), "), std::string::npos) << r.out;
  // The carriage return goes back to column one and the escape sequence erases to the end of the
  // line, so the summary starts on an empty line with no rest of the longer progress text behind
  // it.
  EXPECT_NE(r.out.find("\r\033[KExtracted "), std::string::npos) << r.out;
  EXPECT_EQ(Contents(out), SampleContents());
  // Standard error redirected: nothing but the summary, wherever standard
  // output goes.
  const Result quiet = RunProgram({"/usr/bin/script", "-qfec", run + " -f 2>err.txt", "/dev/null"}, dir_);
  ASSERT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out.find('%'), std::string::npos) << quiet.out;
  EXPECT_EQ(ReadFile(dir_ / "err.txt"), "");
}

// Damage that a user's download may have, and what test must say.
TEST_F(VeldTest, TestFindsDamageAndSaysWhere) {
  const fs::path good = PackSamples(dir_ / "good.exe");
  const std::string bytes = ReadFile(good);
  // The size of the coded part, used to aim a flip a quarter of the way into it.
  const int64_t payload = static_cast<int64_t>(bytes.size()) - kPayloadOffset;
  auto flipped = [&](int64_t at) {
    std::string b = bytes;
    // XOR with a value other than zero changes the byte whatever it was, so the damage cannot turn
    // out to be none.
    b[at] = static_cast<char>(b[at] ^ 0x5A);
    return b;
  };
  // A Bundle whose last member claims more bytes than there are.
  const std::string short_member = Entry("A.TXT", "abc") + Entry("B.TXT", std::string(100, 'b')).substr(0, 30 + 40);
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> expect;  // every one appears in the report
  };
  // The cuts sit on both sides of a limit: one byte short of 53950 is no installer at all, and two
  // bytes of Payload cannot hold the 4-byte length. The length is little-endian, so FF FF FF 7F
  // states 2147483647 bytes. An empty list of expected texts leaves just the checks common to all
  // the cases.
  const std::vector<Case> cases = {
      {"truncated", bytes.substr(0, bytes.size() - 500), {"cut short or damaged", "beyond the end of the file", "member"}},
      {"payload of two bytes", bytes.substr(0, kPayloadOffset + 2), {"too few for the stream's 4-byte length"}},
      {"stub only", bytes.substr(0, kPayloadOffset - 1), {"not an installer (53949 bytes, shorter than"}},
      {"flip at the start", flipped(kPayloadOffset + 5), {"Bundle offset"}},
      // Inside the code of a text member.
      {"flip in the text", flipped(kPayloadOffset + payload / 4), {}},
      {"flip in the stated length", flipped(kPayloadOffset + 1), {"bytes"}},
      {"garbage appended", bytes + std::string(64, '\x7F'), {"not part of the stream", "file offset"}},
      // Decoding stops where the bits run out, not after 2 GB of zeros.
      {"huge stated length", bytes.substr(0, kPayloadOffset) + std::string("\xFF\xFF\xFF\x7F" "abcdef", 10),
       {"not an installer (its stream ends before a first member header)"}},
      {"zero length", bytes.substr(0, kPayloadOffset) + std::string(4, '\0'), {"Unable to read veld.tmp"}},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "bad.exe", c.file);
    const Result r = Veld({"test", "bad.exe"}, dir_);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
    // The report goes to standard error, and a damaged installer gets nothing on standard output
    // that could be taken for a verdict of soundness.
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.err.find("veld: bad.exe: "), std::string::npos) << c.what << "\n" << r.err;
    for (const std::string& e : c.expect) EXPECT_NE(r.err.find(e), std::string::npos) << c.what << ": " << e << "\n" << r.err;
  }

  const fs::path cut = Installer("cut.exe", short_member);
  const Result r = Veld({"test", cut.string()}, dir_);
  EXPECT_EQ(r.status, 1);
  // A header takes 30 bytes. A.TXT ends at 30 + 3 = 33, and B.TXT has its header and 40 of its 100
  // bytes, so the Bundle ends at 33 + 30 + 40 = 103, which is 60 bytes short.
  EXPECT_NE(r.err.find("member cut short at Bundle offset 103 (member B.TXT): Bundle ends 60 bytes short"),
            std::string::npos)
      << r.err;
  const Result l = Veld({"list", cut.string()}, dir_);
  EXPECT_EQ(l.status, 1);
  // list still shows the damaged member, with the 100 bytes that its header states and not the 40
  // that are there, and only its exit status and error tell of the damage.
  EXPECT_NE(l.out.find("         100  B.TXT\n"), std::string::npos) << l.out;
}

TEST_F(VeldTest, ExtractNeverOverwritesWithoutForce) {
  const fs::path exe = PackSamples(dir_ / "veld387.exe");
  const fs::path out = Make("out");
  WriteFile(out / "readme12.txt", "old");  // DOS names ignore case
  const Result r = Veld({"extract", "-C", out.string(), exe.string()}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.err), 1);
  EXPECT_NE(r.err.find((out / "readme12.txt").string() + ": already exists"), std::string::npos) << r.err;
  // One name in the way stops the whole run: none of the other samples may have been written,
  // though nothing stood in their way.
  EXPECT_EQ(Contents(out), (std::map<std::string, std::string>{{"readme12.txt", "old"}}));

  const Result f = Veld({"extract", "-f", "-C", out.string(), exe.string()}, dir_);
  ASSERT_EQ(f.status, 0) << f.err;
  std::map<std::string, std::string> want = SampleContents();
  // With -f the old file keeps its spelling and gets the new bytes. The expected map therefore
  // moves README12.TXT's data to the lower-case key, and a second file in upper case would make
  // the maps unequal.
  want["readme12.txt"] = want["README12.TXT"];
  want.erase("README12.TXT");
  EXPECT_EQ(Contents(out), want);
}

TEST_F(VeldTest, ExtractRejectsNamesThatLeaveTheFolder) {
  // The folder is two levels deep, so that a member named ../EVIL.TXT would land in box, still
  // inside dir_, where the recursive search below would find it.
  const fs::path out = Make("box/out");
  for (const std::string name : {"..\\EVIL.TXT", "../EVIL.TXT", "/TMP/EVIL", "\\EVIL.TXT", "C:EVIL.TXT", "..", ""}) {
    const fs::path exe = Installer("hostile.exe", Entry("OK.TXT", "fine") + Entry(name, "evil"));
    const Result r = Veld({"extract", "-C", out.string(), exe.string()}, dir_);
    EXPECT_EQ(r.status, 1) << name;
    // The bad name is the second member: 30 bytes of header and the 4 of "fine" put it at offset
    // 34. OK.TXT comes first and is harmless, yet the folder must stay empty, so names have to be
    // judged before anything is written.
    EXPECT_NE(r.err.find("nothing extracted: bad name at Bundle offset 34"), std::string::npos) << name << r.err;
    EXPECT_TRUE(fs::is_empty(out)) << name;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      EXPECT_EQ(e.path().filename().string().find("EVIL"), std::string::npos) << e.path();
    }
    EXPECT_FALSE(fs::exists("/tmp/EVIL"));
  }
}

// Members get their final names only once all are written: a full disk
// leaves nothing, the members that fitted included.
TEST_F(VeldTest, FullDiskLeavesNothing) {
  // Tries whether this user may have a private mount namespace at all, so that a machine without
  // that right skips the test instead of failing it.
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no private mounts here";
  const fs::path exe = PackSamples(dir_ / "veld387.exe");
  const fs::path out = Make("disk");
  // 64 KB: some samples fit, MANUAL.TXT and TILES.BIN cannot.
  const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + out.string() + "' || exit 99; '" +
                             VELD_PROGRAM + "' extract -C '" + out.string() + "' '" + exe.string() +
                             "'; echo \"status $?\"; cp -a '" + out.string() + "/.' '" + (dir_ / "seen").string() + "'";
  fs::create_directories(dir_ / "seen");
  const Result r = RunProgram({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script}, dir_);
  if (r.status == 99) GTEST_SKIP() << "cannot mount a tmpfs: " << r.err;
  EXPECT_NE(r.out.find("status 1"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  const std::map<std::string, std::string> seen = Contents(dir_ / "seen");
  const std::map<std::string, std::string> samples = SampleContents();
  EXPECT_TRUE(seen.empty());
  // The loop has something to do only when the check above has failed; it then tells whether the
  // files left behind are whole samples or fragments.
  for (const auto& [name, data] : seen) {
    ASSERT_TRUE(samples.count(name)) << "left behind: " << name;
    EXPECT_EQ(data, samples.at(name)) << name;
  }
}

TEST_F(VeldTest, PackRefusesWhatTheInstallerCannotDeliver) {
  const fs::path a = Make("a"), b = Make("b");
  WriteFile(a / "same.txt", "1");
  WriteFile(b / "SAME.TXT", "2");
  WriteFile(a / "longfilename.txt", "x");
  WriteFile(a / "ABCDEFGHIJKL", "x");
  WriteFile(a / "A+B.TXT", "x");
  WriteFile(a / "TWO.DOT.TXT", "x");
  WriteFile(a / "veld387.exe", "x");
  WriteFile(a / "TEMPVELD.TMP", "x");
  WriteFile(a / "A\x7F.TXT", "x");
  // One byte more than the area holds; fit_stub below has exactly the largest size allowed.
  WriteFile(dir_ / "big_stub", std::string(kPayloadOffset + 1, 's'));
  // Sparse files: sizes past the 32-bit limit cost no disk, and pack must
  // refuse them before reading a byte.
  fs::create_directories(dir_ / "huge");
  // 1 << 31 is 2147483648, one byte above what a member can hold. 3 << 29 is 1610612736, which
  // fits on its own, but two such members come to 3221225472 and break the limit of the Bundle as
  // a whole.
  for (const auto& [name, size] : {std::pair<const char*, uintmax_t>{"HUGE.BIN", uintmax_t{1} << 31},
                                   {"HALF1.BIN", uintmax_t{3} << 29}, {"HALF2.BIN", uintmax_t{3} << 29}}) {
    WriteFile(dir_ / "huge" / name, "");
    fs::resize_file(dir_ / "huge" / name, size);
  }
  WriteFile(dir_ / "fit_stub", std::string(kPayloadOffset, 's'));
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string expect;
  };
  const std::string stub = stub_.string();
  // Besides the reason, many messages offer a name to use, in the form NAME=path that pack
  // accepts. The twelve letters of ABCDEFGHIJKL show how a name without a dot is cut: eight, a
  // dot, the next three, and the L is lost.
  const std::vector<Case> cases = {
      {{"--stub", stub, (a / "longfilename.txt").string()}, "the name part is longer than 8 characters; pack it as LONGFILE.TXT=" + (a / "longfilename.txt").string()},
      {{"--stub", stub, (a / "ABCDEFGHIJKL").string()}, "the name part is longer than 8 characters (the installer would write it as ABCDEFGH.IJK); pack it as ABCDEFGH="},
      {{"--stub", stub, (a / "A+B.TXT").string()}, "the character '+' is not allowed in DOS names; pack it as AB.TXT="},
      {{"--stub", stub, (a / "TWO.DOT.TXT").string()}, "a second dot; pack it as TWODOT.TXT="},
      {{"--stub", stub, (a / "veld387.exe").string()}, "the installer's own file name (it has that file open while it extracts); pack it as VELD38_1.EXE="},
      {{"--stub", stub, (a / "TEMPVELD.TMP").string()}, "the installer's own file name (it has that file open while it extracts); pack it as TEMPVE_1.TMP="},
      {{"--stub", stub, (a / "A\x7F.TXT").string()}, "the control character DEL (127); pack it as 'A.TXT="},
      {{"--stub", stub, (a / "same.txt").string(), (b / "SAME.TXT").string()}, "the same member name as " + (a / "same.txt").string()},
      {{"--stub", stub, (dir_ / "fifo").string()}, "not a regular file"},
      {{"--stub", stub, (a / "missing.txt").string()}, "No such file or directory"},
      {{"--stub", stub, (dir_ / "huge/HUGE.BIN").string()}, "2147483648 bytes, more than the 2147483647 a member can hold"},
      {{"--stub", stub, (dir_ / "huge/HALF1.BIN").string(), (dir_ / "huge/HALF2.BIN").string()},
       "OUT.EXE: the Bundle would exceed the 2147483647 bytes a stream can hold"},
      {{"--stub", (dir_ / "big_stub").string(), (a / "same.txt").string()}, "the stub is 53951 bytes, larger than the 53950 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"pack", "-o", "OUT.EXE"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Veld(args, dir_);
    EXPECT_EQ(r.status, 1) << c.expect;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    // Looks for OUT.EXE anywhere in a name, so a leftover with something added to that name is
    // found too. A file left here would also make the last pack of this test fail, since that one
    // runs without -f.
    for (const auto& e : fs::directory_iterator(dir_)) {
      EXPECT_EQ(e.path().filename().string().find("OUT.EXE"), std::string::npos) << "left behind: " << e.path();
    }
  }
  // A stub of exactly the area fits, and lower-case names go in upper case.
  const Result r = Veld({"pack", "--stub", (dir_ / "fit_stub").string(), "-o", "OUT.EXE", (a / "same.txt").string()}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const Result l = Veld({"list", "OUT.EXE"}, dir_);
  EXPECT_NE(l.out.find("           1  SAME.TXT\n"), std::string::npos) << l.out;
}

TEST_F(VeldTest, RawStreamsThroughFilesAndPipes) {
  const std::string manual = std::string(SAMPLES_DIR) + "/MANUAL.TXT";
  // Both ends of the range of levels must decode to the same bytes; the level is not given to
  // decompress.
  for (const std::string level : {"-1", "-9"}) {
    // The second round replaces the first round's files.
    ASSERT_EQ(Veld({"compress", "-f", level, manual, "m.lzh"}, dir_).status, 0);
    ASSERT_EQ(Veld({"decompress", "-f", "m.lzh", "m.txt"}, dir_).status, 0);
    EXPECT_EQ(ReadFile(dir_ / "m.txt"), ReadFile(manual)) << level;
  }
  // The stream is what the installer's decoder reads: its length comes first.
  const std::string stream = ReadFile(dir_ / "m.lzh");
  // The length is little-endian. MANUAL.TXT has 71734 bytes, or 0x11836, so the stream starts with
  // 36 18 01 00. Each char is made unsigned first, as a negative one would spread its sign over
  // the higher bytes, and the top byte is widened before the shift so that it cannot reach the
  // sign bit of an int.
  const uint32_t length = static_cast<uint8_t>(stream[0]) | static_cast<uint8_t>(stream[1]) << 8 |
                          static_cast<uint8_t>(stream[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(stream[3])) << 24;
  EXPECT_EQ(length, fs::file_size(manual));

  const Result pipe = RunProgram({"/bin/sh", "-c", std::string(VELD_PROGRAM) + " compress - - | " + VELD_PROGRAM + " decompress - -"},
                          dir_, manual);
  // The shell returns the status of the last command in a pipeline, so this is decompress's
  // result. A failure of compress would show in the comparison of the bytes below.
  EXPECT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(pipe.out, ReadFile(manual));

  // The stated length is whole and only the code is cut in half, so the decoder can notice the
  // damage only when the bits run out. By then output may have been produced, and none of it may
  // stay under the final name.
  WriteFile(dir_ / "cut.lzh", stream.substr(0, stream.size() / 2));
  WriteFile(dir_ / "empty", "");
  const Result cut = Veld({"decompress", "cut.lzh", "cut.txt"}, dir_);
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("cut.lzh: truncated"), std::string::npos) << cut.err;
  EXPECT_FALSE(fs::exists(dir_ / "cut.txt"));
  // A stream has to state at least one byte, so there is no stream for empty input. In the
  // expected message the first "empty" is the name of the file and the second the complaint.
  const Result e1 = Veld({"compress", "empty", "e.lzh"}, dir_);
  EXPECT_EQ(e1.status, 1);
  EXPECT_NE(e1.err.find("empty: empty"), std::string::npos) << e1.err;
  const Result e2 = Veld({"decompress", "empty", "e.txt"}, dir_);
  EXPECT_EQ(e2.status, 1);
  EXPECT_NE(e2.err.find("empty: too short"), std::string::npos) << e2.err;
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << "left behind: " << e.path();
  }
}

// One verdict: a bare stream that decompress refuses is the Payload that
// test and list call unsound, and the other way round.
TEST_F(VeldTest, DecompressTestAndListAgreeOnEveryStream) {
  const std::string manual = ReadFile(std::string(SAMPLES_DIR) + "/MANUAL.TXT");
  const std::string bundle = Entry("MANUAL.TXT", manual);
  // The encoder is called directly, so that the same coded bytes can be used bare and inside an
  // installer without a run of pack in between.
  const std::vector<uint8_t> coded =
      lzhuf::Compress(reinterpret_cast<const uint8_t*>(bundle.data()), bundle.size());
  const std::string stream(coded.begin(), coded.end());
  struct Case {
    const char* what;
    std::string stream;
    const char* problem;  // in decompress's message, empty when sound
  };
  const Case cases[] = {
      {"whole", stream, ""},
      {"500 junk bytes after it", stream + std::string(500, 'j'), "500 bytes after the end of the stream"},
      {"one zero byte after it", stream + std::string(1, '\0'), "1 byte after the end of the stream"},
      {"last byte cut", stream.substr(0, stream.size() - 1), "truncated"},
      {"length 0", std::string(4, '\0') + stream.substr(4), "is below 1"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "s.lzh", c.stream);
    // Zeros are enough for the program part because this installer is only read, not run. Both
    // files carry the same stream, so a difference in verdict can come only from the commands.
    WriteFile(dir_ / "s.exe", std::string(kPayloadOffset, '\0') + c.stream);
    const bool sound = std::string(c.problem).empty();
    const Result d = Veld({"decompress", "-f", "s.lzh", "s.out"}, dir_);
    EXPECT_EQ(d.status, sound ? 0 : 1) << c.what << "\n" << d.err;
    EXPECT_NE(d.err.find(c.problem), std::string::npos) << c.what << "\n" << d.err;
    EXPECT_EQ(fs::exists(dir_ / "s.out"), sound) << c.what;
    if (sound) {
      EXPECT_EQ(ReadFile(dir_ / "s.out"), bundle);
    }
    // Removed on each pass, so that the existence check of the next case tells about that case's
    // run and not about an earlier output.
    fs::remove(dir_ / "s.out");
    for (const char* command : {"test", "list"}) {
      const Result t = Veld({command, "s.exe"}, dir_);
      EXPECT_EQ(t.status, sound ? 0 : 1) << command << " " << c.what << "\n" << t.err;
    }
  }
  // From a pipe the junk is seen too.
  WriteFile(dir_ / "s.lzh", stream + "junk");
  const Result pipe = RunProgram({VELD_PROGRAM, "decompress", "-", "-"}, dir_, dir_ / "s.lzh");
  EXPECT_EQ(pipe.status, 1);
  EXPECT_NE(pipe.err.find("bytes after the end of the stream"), std::string::npos) << pipe.err;
}

TEST_F(VeldTest, UsageErrorsExitTwoAndHelpExitsZero) {
  // Each line breaks one rule of the command line: no command, an unknown one, a missing or
  // surplus operand, an option without its value, or an option of another command, such as the
  // level -9 given to decompress. Status 2 keeps these apart from the 1 for bad input.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"pack", "x.txt"},
      {"pack", "-o", "out.exe"},
      {"pack", "-o"},
      {"pack", "--bogus", "-o", "out.exe", "x"},
      {"list"},
      {"list", "a", "b"},
      {"test", "-x", "a"},
      {"extract"},
      {"extract", "-C"},
      {"compress", "onlyone"},
      {"decompress", "-9", "a", "b"},
  };
  for (const auto& args : bad) {
    const Result r = Veld(args, dir_);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown << r.err;
    EXPECT_NE(r.err.find("veld"), std::string::npos) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  for (const std::string c : {"pack", "list", "test", "extract", "compress", "decompress"}) {
    const Result r = Veld({c, "--help"}, dir_);
    EXPECT_EQ(r.status, 0) << c;
    // rfind with position 0 can match only at the very start, so this asks whether the help begins
    // with the usage line.
    EXPECT_EQ(r.out.rfind("usage: veld " + c, 0), 0u) << r.out;
  }
  EXPECT_EQ(Veld({"--help"}, dir_).status, 0);
  const Result v = Veld({"--version"}, dir_);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("veld ", 0), 0u);
  // Bad input, not bad usage.
  EXPECT_EQ(Veld({"list", "missing.exe"}, dir_).status, 1);
}

// --- Outputs, inputs and targets that are not the tool's own ---

// The hidden temporary files an output leaves while it is written.
std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> v;
  // Goes into subfolders, but not through links to folders, which the iterator does not follow by
  // default. A link back to `dir` itself thus causes no endless walk.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().find(".part-") != std::string::npos) v.push_back(e.path().string());
  }
  return v;
}

// Waits (without a deadline of its own: the test runner has one) until a
// temporary file appears in `dir`, or the process has ended.
bool AwaitTemporary(const fs::path& dir, pid_t pid) {
  while (Temporaries(dir).empty()) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be collected, so that Finish can still get its status
    // afterwards. WNOHANG returns at once, and si_pid stays 0 while the child is running. An error
    // from waitid counts as an end too, or the loop could go on for ever.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
      return false;
    }
    ::usleep(1000);
  }
  return true;
}

// bind creates the socket's name in the file system, and closing the descriptor does not remove
// it. What stays behind is a socket that nobody listens on. The name must not exist beforehand, or
// bind fails.
void MakeSocket(const fs::path& p) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a small fixed array and strcpy also writes the final zero, so the path must be
  // strictly shorter than the array.
  ASSERT_LT(p.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, p.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// The mask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process: another thread creating files in between would do so without a mask.
mode_t Umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

mode_t PermissionsOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Drops the bits for the file's type and keeps the permissions together with the set-ID and
  // sticky bits, so an unexpected one of those shows as well.
  return st.st_mode & 07777;
}

// Adds a coded stream and a table of writing commands, so that one test can put the same demands
// on the outputs of compress, decompress and pack.
class VeldOutputTest : public VeldTest {
 protected:
  void SetUp() override {
    // Must come first, as the compress run below needs dir_. The m.lzh it makes is the input of
    // decompress in Commands.
    VeldTest::SetUp();
    manual_ = std::string(SAMPLES_DIR) + "/MANUAL.TXT";
    ASSERT_EQ(Veld({"compress", manual_, "m.lzh"}, dir_).status, 0);
  }
  // The command line of each writing command, with its output last.
  std::vector<std::pair<std::string, std::vector<std::string>>> Commands() const {
    // Each command line is complete but for the output, which the caller appends. That is why the
    // one for pack ends in -o. m.lzh is a relative name, so the commands have to run in dir_.
    return {{"compress", {"compress", manual_}},
            {"decompress", {"decompress", "m.lzh"}},
            {"pack", {"pack", "--stub", stub_.string(), std::string(SAMPLES_DIR) + "/CONFIG.INI", "-o"}}};
  }
  // What the command writes to a fresh output.
  std::string Expected(const std::vector<std::string>& cmd) {
    // The tests compare these bytes with those of a second run, which relies on a command writing
    // the same output for the same input.
    std::vector<std::string> args = cmd;
    args.push_back("fresh.out");
    const Result r = Veld(args, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string bytes = ReadFile(dir_ / "fresh.out");
    // Without this the next call would find fresh.out in place and be refused, because no -f is
    // given.
    fs::remove(dir_ / "fresh.out");
    return bytes;
  }
  std::string manual_;
};

TEST_F(VeldOutputTest, LinksAndExistingFilesAreNeverReplaced) {
  fs::create_directories(dir_ / "elsewhere");
  WriteFile(dir_ / "elsewhere/keep.txt", "keep");
  for (const auto& [name, cmd] : Commands()) {
    const std::string want = Expected(cmd);
    struct Case {
      const char* what;
      bool force;
      std::string expect;  // in the one error line; empty: succeeds
    };
    for (const Case& c : std::vector<Case>{{"link", false, ": is a symbolic link; not replaced"},
                                          {"link", true, ": is a symbolic link; not replaced"},
                                          {"dangling link", true, ": is a symbolic link; not replaced"},
                                          {"file", false, ": already exists; not overwritten without -f"},
                                          {"file", true, ""}}) {
      const std::string what = name + ", " + c.what + (c.force ? ", -f" : "");
      const fs::path out = dir_ / "out";
      // Removes a link and not its target, so keep.txt survives the change from one case to the
      // next. It is no error if nothing is there.
      fs::remove(out);
      // A relative target is resolved from the link's own folder, so it leads to dir_/elsewhere.
      if (std::string(c.what) == "link") fs::create_symlink("elsewhere/keep.txt", out);
      if (std::string(c.what) == "dangling link") fs::create_symlink("elsewhere/none.txt", out);
      if (std::string(c.what) == "file") WriteFile(out, "old");
      std::vector<std::string> args = cmd;
      // -f goes right behind the command's name. At the end it would come after pack's -o and be
      // taken for the output's name.
      if (c.force) args.insert(args.begin() + 1, "-f");
      args.push_back("out");
      const Result r = Veld(args, dir_);
      if (c.expect.empty()) {
        EXPECT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(ReadFile(out), want) << what;
      } else {
        EXPECT_EQ(r.status, 1) << what;
        // The whole of standard error is compared, so no second message may slip in. The advice to
        // name the target is given for links only.
        EXPECT_EQ(r.err, "veld: out" + c.expect + (std::string(c.what) == "file" ? "" : " (name the file it points to)") + "\n")
            << what;
        // The link must still be a link: a rename over it would leave keep.txt untouched and pass
        // the check on that file, yet replace the link.
        EXPECT_EQ(fs::is_symlink(out), std::string(c.what) != "file") << what;
        if (std::string(c.what) == "file") {
          EXPECT_EQ(ReadFile(out), "old") << what;
        }
      }
      EXPECT_EQ(ReadFile(dir_ / "elsewhere/keep.txt"), "keep") << what;
      // Writing through the dangling link would have created this target.
      EXPECT_FALSE(fs::exists(dir_ / "elsewhere/none.txt")) << what;
      EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{}) << what;
    }
  }
}

TEST_F(VeldOutputTest, FifoIsWrittenIntoAndSocketRefused) {
  for (const auto& [name, cmd] : Commands()) {
    const std::string want = Expected(cmd);
    fs::remove(dir_ / "fifo");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    std::string line;
    for (const std::string& a : cmd) line += "'" + a + "' ";
    // Opening a FIFO for writing waits for a reader, so cat is started first, in the background.
    // veld's status is saved before `wait`, which lets cat finish so that `got` is complete, and
    // is then handed on as the shell's own.
    const Result r = RunProgram({"/bin/sh", "-c", "cat fifo >got & " + std::string(VELD_PROGRAM) + " " + line +
                                                      "fifo; s=$?; wait; exit $s"},
                                dir_);
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(ReadFile(dir_ / "got"), want) << name;
    // The bytes alone do not prove enough: the name must still be a FIFO and not a regular file
    // put in its place.
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo")) << name;

    fs::remove(dir_ / "sock");
    MakeSocket(dir_ / "sock");
    std::vector<std::string> args = cmd;
    args.push_back("sock");
    const Result s = Veld(args, dir_);
    EXPECT_EQ(s.status, 1) << name;
    EXPECT_EQ(s.err, "veld: sock: is a socket; nothing can be written into it\n") << name;
    EXPECT_TRUE(fs::is_socket(dir_ / "sock"));
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{}) << name;
  }
}

// A device node made in a private tmpfs: written into, never replaced.
TEST_F(VeldOutputTest, DeviceIsWrittenIntoNotReplaced) {
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no private mounts here";
  const fs::path mnt = Make("dev");
  // Device 1:3 is the null device. The node is made on a mount that ends with the namespace, so a
  // tool that replaced it would do no harm to the real /dev. Status 99 stands for a machine that
  // does not allow this.
  std::string script = "mount -t tmpfs -o size=1m tmpfs dev || exit 99; mknod dev/null c 1 3 || exit 99; ";
  for (const auto& [name, cmd] : Commands()) {
    std::string line;
    for (const std::string& a : cmd) line += "'" + a + "' ";
    // A failed command adds a line to standard output, which makes the exact comparison at the end
    // fail and names the command.
    script += std::string("'") + VELD_PROGRAM + "' " + line + "dev/null >/dev/null || echo " + name + " failed; ";
  }
  // stat prints the type with the major and minor numbers, and ls -A lists hidden names as well,
  // so a temporary file left beside the node would show up.
  script += "stat -c '%F %t:%T' dev/null; ls -A dev";
  const Result r = RunProgram({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script}, dir_);
  if (r.status == 99) GTEST_SKIP() << "cannot make a device node: " << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Still the same character device, and nothing beside it.
  EXPECT_EQ(r.out, "character special file 1:3\nnull\n");
}

TEST_F(VeldOutputTest, OutputThatIsAnInputIsRefused) {
  const fs::path in = dir_ / "in.txt";
  WriteFile(in, "some text some text some text");
  // A hard link and a linked folder give the same file other names, so comparing paths is not
  // enough; the tool has to compare the files themselves. The messages differ: a name equal to the
  // input's is "also an input", any other is "the same file as the input".
  fs::create_hard_link(in, dir_ / "hard.txt");
  fs::create_directory_symlink(dir_, dir_ / "here");
  const std::string member = (dir_ / "CONFIG.INI").string();
  WriteFile(member, "[x]");
  const std::string original_stub = ReadFile(stub_);
  // The stub may be the built decomp itself. The cases aim at this copy, so a failing test cannot
  // overwrite the program that other tests need.
  fs::copy_file(stub_, dir_ / "stub.bin");
  struct Case {
    std::vector<std::string> args;
    std::string expect;
  };
  // Every case has -f, so permission to overwrite does not extend to a file that is being read.
  const std::vector<Case> cases = {
      {{"compress", "-f", "in.txt", "in.txt"}, "veld: in.txt: is also an input; not overwritten\n"},
      {{"compress", "-f", "in.txt", "hard.txt"}, "veld: hard.txt: is the same file as the input in.txt; not overwritten\n"},
      {{"compress", "-f", "in.txt", "here/in.txt"}, "veld: here/in.txt: is the same file as the input in.txt; not overwritten\n"},
      {{"decompress", "-f", "m.lzh", "m.lzh"}, "veld: m.lzh: is also an input; not overwritten\n"},
      {{"pack", "-f", "--stub", "stub.bin", "-o", member, member}, "veld: " + member + ": is also an input; not overwritten\n"},
      {{"pack", "-f", "--stub", "stub.bin", "-o", "here/stub.bin", member},
       "veld: here/stub.bin: is the same file as the input stub.bin; not overwritten\n"},
  };
  for (const Case& c : cases) {
    const Result r = Veld(c.args, dir_);
    EXPECT_EQ(r.status, 1) << c.expect;
    EXPECT_EQ(r.err, c.expect);
  }
  EXPECT_EQ(ReadFile(in), "some text some text some text");
  EXPECT_EQ(ReadFile(member), "[x]");
  EXPECT_EQ(ReadFile(dir_ / "stub.bin"), original_stub);
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
}

TEST_F(VeldOutputTest, NewFilesKeepTheInputsPermissions) {
  // The expected modes are worked out from the caller's own mask. With 022, for example, 0640
  // stays 0640, 0666 becomes 0644 and 0777 becomes 0755.
  const mode_t mask = Umask();
  fs::copy_file(manual_, dir_ / "private.txt");
  ::chmod((dir_ / "private.txt").c_str(), 0640);
  ASSERT_EQ(Veld({"compress", "private.txt", "p.lzh"}, dir_).status, 0);
  // The permissions have to come through two steps: p.lzh takes them from private.txt, and p.txt
  // from p.lzh.
  ASSERT_EQ(Veld({"decompress", "p.lzh", "p.txt"}, dir_).status, 0);
  EXPECT_EQ(PermissionsOf(dir_ / "p.lzh"), 0640 & ~mask);
  EXPECT_EQ(PermissionsOf(dir_ / "p.txt"), 0640 & ~mask);
  // For "-" the mode is the usual one for a new file, even though standard input here is a file
  // with permissions of its own.
  ASSERT_EQ(RunProgram({VELD_PROGRAM, "compress", "-", "s.lzh"}, dir_, manual_).status, 0);
  EXPECT_EQ(PermissionsOf(dir_ / "s.lzh"), 0666 & ~mask);
  ASSERT_EQ(Veld({"pack", "--stub", stub_.string(), "-o", "i.exe", "private.txt"}, dir_).status, 0);
  // An installer must be runnable, so it starts from 0777 and does not take over the 0640 of its
  // only member.
  EXPECT_EQ(PermissionsOf(dir_ / "i.exe"), 0777 & ~mask);
}

// A file that appears under the output name while the output is being
// written survives: the final rename is exclusive.
TEST_F(VeldOutputTest, FileThatAppearsMeanwhileIsNotReplaced) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);  // the writing end must not leak into the child
  // The child reads from a pipe that stays open and empty, so it stops in the middle of its work
  // for as long as the test needs, with no guess at timing.
  const pid_t pid = Spawn({VELD_PROGRAM, "compress", "-", "out.lzh"}, dir_, "", pipe_fds[0]);
  ::close(pipe_fds[0]);
  // The order matters: a file created before the temporary one exists could be met by the check at
  // the start, which gives another message, and the final rename would not be tested.
  ASSERT_TRUE(AwaitTemporary(dir_, pid));
  WriteFile(dir_ / "out.lzh", "mine");
  const std::string text = ReadFile(manual_);
  // The text may be larger than the pipe's buffer; the write then waits while the child reads, and
  // returns the full count. Closing the descriptor afterwards is what tells the child that its
  // input has ended.
  ASSERT_EQ(::write(pipe_fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(pipe_fds[1]);
  const Result r = Finish(pid);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "veld: out.lzh: appeared while being written; not replaced (-f overwrites)\n");
  EXPECT_EQ(ReadFile(dir_ / "out.lzh"), "mine");
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
}

// The signal is sent once the hidden temporary file exists; the run must
// remove it and end by that same signal.
TEST_F(VeldOutputTest, SignalsRemoveTheTemporaryFile) {
  // A large member keeps each command busy long enough: sparse, so it
  // costs no disk.
  const fs::path src = Make("src");
  WriteFile(src / "BIG.DAT", "");
  fs::resize_file(src / "BIG.DAT", uintmax_t{256} << 20);
  // big.exe and the source lie outside `out`, so that folder is empty before each run and can be
  // checked as a whole after it.
  ASSERT_EQ(Veld({"pack", "--stub", stub_.string(), "-o", "big.exe", (src / "BIG.DAT").string()}, dir_).status, 0);
  const fs::path out = Make("out");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pack", "--stub", stub_.string(), "-o", (out / "p.exe").string(), (src / "BIG.DAT").string()},
          std::vector<std::string>{"extract", "-C", out.string(), (dir_ / "big.exe").string()}}) {
      std::vector<std::string> argv = args;
      argv.insert(argv.begin(), VELD_PROGRAM);
      // The tool is started directly and not through a shell, so the signal below reaches veld
      // itself.
      const pid_t pid = Spawn(argv, dir_);
      ASSERT_TRUE(AwaitTemporary(out, pid)) << args[0] << " ended before writing";
      ::kill(pid, sig);
      int st = 0;
      Finish(pid, &st);
      // WIFSIGNALED is true only for a process that a signal has ended. An ordinary exit with a
      // status such as 130 would fail here, so after its cleanup the tool must let the signal end
      // it.
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << args[0] << " signal " << sig << " status " << st;
      // Checks for more than the temporary file: the unfinished output must not stand under its
      // final name either.
      EXPECT_TRUE(fs::is_empty(out)) << args[0] << " signal " << sig << ": " << Temporaries(out).size();
    }
  }
}

TEST_F(VeldOutputTest, SpecialFilesAsInputsAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const std::string sample = std::string(SAMPLES_DIR) + "/CONFIG.INI";
  const std::vector<std::vector<std::string>> cases = {
      {"list", "fifo"},
      {"test", "fifo"},
      {"extract", "-C", dir_.string(), "fifo"},
      {"pack", "--stub", "fifo", "-o", "o.exe", sample},
      {"pack", "--stub", stub_.string(), "-o", "o.exe", "fifo"},
      {"compress", "fifo", "o.lzh"},
      {"decompress", "fifo", "o.txt"},
      // Read to no end before.
      {"compress", "/dev/zero", "o.lzh"},
  };
  for (const auto& c : cases) {
    // Opening a FIFO without a writer would block, and /dev/zero has no end. timeout turns such a
    // hang into status 124, which the check for 1 reports.
    std::vector<std::string> argv = {"/usr/bin/timeout", "60", VELD_PROGRAM};
    argv.insert(argv.end(), c.begin(), c.end());
    const Result r = RunProgram(argv, dir_);
    EXPECT_EQ(r.status, 1) << c[0] << " " << c.back();
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(": not a regular file"), std::string::npos) << r.err;
  }
  for (const char* name : {"o.exe", "o.lzh", "o.txt"}) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
}

// Targets inside DIR that a write must not go through or replace.
TEST_F(VeldTest, ExtractNeverWritesThroughLinks) {
  struct Case {
    const char* what;
    std::string member;
    std::function<void(const fs::path& out, const fs::path& outside)> make;
    std::string expect;  // in the one error line, after the target's path
  };
  // Builds a setup step that puts a regular file called `n` into the output folder and leaves the
  // outside folder alone.
  auto file = [](const char* n) { return [n](const fs::path& o, const fs::path&) { WriteFile(o / n, "x"); }; };
  const std::vector<Case> cases = {
      {"link to a file", "ONE.TXT",
       [](const fs::path& o, const fs::path& x) { fs::create_symlink(x / "victim.txt", o / "one.txt"); },
       "/one.txt: is a symbolic link; member ONE.TXT is not written through it"},
      {"dangling link", "ONE.TXT",
       [](const fs::path& o, const fs::path& x) { fs::create_symlink(x / "none.txt", o / "ONE.TXT"); },
       "/ONE.TXT: is a symbolic link; member ONE.TXT is not written through it"},
      {"a link beside the file, in another case", "ONE.TXT",
       [](const fs::path& o, const fs::path& x) {
         // The regular file has exactly the member's name, yet the link that differs only in case
         // must still stop the run: finding an exact match is no reason to end the search.
         WriteFile(o / "ONE.TXT", "x");
         fs::create_symlink(x / "victim.txt", o / "One.txt");
       },
       "/One.txt: is a symbolic link; member ONE.TXT is not written through it"},
      {"linked folder", "SUB\\ONE.TXT",
       [](const fs::path& o, const fs::path& x) { fs::create_directory_symlink(x, o / "sub"); },
       "/sub: is a symbolic link; member SUB\\ONE.TXT is not written through it"},
      {"a file where a folder is due", "SUB\\ONE.TXT", file("SUB"),
       "/SUB: not a folder, in the way of member SUB\\ONE.TXT"},
      {"a FIFO", "ONE.TXT",
       [](const fs::path& o, const fs::path&) { ASSERT_EQ(::mkfifo((o / "ONE.TXT").c_str(), 0600), 0); },
       "/ONE.TXT: not a regular file, in the way of member ONE.TXT"},
  };
  for (const Case& c : cases) {
    // Each case runs with and without -f and expects the same message, so -f does not lift these
    // refusals.
    for (const bool force : {false, true}) {
      const fs::path out = dir_ / "out", outside = dir_ / "outside";
      // Both folders are built anew for each run. Links in `out` are deleted without touching what
      // they point to.
      fs::remove_all(out);
      fs::remove_all(outside);
      fs::create_directories(out);
      fs::create_directories(outside);
      WriteFile(outside / "victim.txt", "victim");
      c.make(out, outside);
      std::vector<std::string> names;
      // Taken after the case has set up its obstacle and before the tool runs, as the obstacle
      // belongs there. Names are compared instead of contents, since a FIFO or a dangling link
      // cannot be read.
      for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
      // FIRST.TXT has nothing in its way and comes before the refused member. It must be missing
      // afterwards, so the targets have to be checked before the first write.
      const fs::path exe = Installer("x.exe", Entry("FIRST.TXT", "first") + Entry(c.member, "evil"));
      std::vector<std::string> args = {"extract", "-C", out.string(), exe.string()};
      if (force) args.insert(args.begin() + 1, "-f");
      const Result r = Veld(args, dir_);
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.err, "veld: " + out.string() + c.expect + "; nothing extracted\n") << c.what;
      std::vector<std::string> after;
      for (const auto& e : fs::directory_iterator(out)) after.push_back(e.path().filename());
      std::sort(names.begin(), names.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, names) << c.what << ": nothing may be written";
      EXPECT_EQ(Contents(outside), (std::map<std::string, std::string>{{"victim.txt", "victim"}})) << c.what;
    }
  }
}

// With -f, an existing file is replaced by a rename: a second hard link to
// it keeps the old bytes.
TEST_F(VeldTest, ExtractReplacesAHardLinkedFileByRename) {
  const fs::path out = Make("out");
  WriteFile(dir_ / "keep.txt", "old");
  fs::create_hard_link(dir_ / "keep.txt", out / "one.txt");
  const fs::path exe = Installer("x.exe", Entry("ONE.TXT", "new"));
  const Result r = Veld({"extract", "-f", "-C", out.string(), exe.string()}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The member is called ONE.TXT, but the existing file matches it without regard to case and
  // keeps its own spelling.
  EXPECT_EQ(ReadFile(out / "one.txt"), "new");
  EXPECT_EQ(ReadFile(dir_ / "keep.txt"), "old");
}

TEST_F(VeldTest, ExtractRefusesAtTheFirstDuplicate) {
  const fs::path out = Make("out");
  // Two ways to arrive at one name: case that DOS ignores, and a long name cut to eight and three
  // characters, which makes ABCDEFGH.IJK of ABCDEFGHIJKL.
  for (const auto& [a, b] : {std::pair<std::string, std::string>{"A.TXT", "a.txt"},
                             {"ABCDEFGH.IJK", "ABCDEFGHIJKL"}}) {
    // Each member takes 30 + 1 bytes, so they start at 0, 31, 62 and 93. The third and the fourth
    // both clash with the second, and the message must name the third, at 62.
    const fs::path exe = Installer("x.exe", Entry("FIRST.TXT", "1") + Entry(a, "2") + Entry(b, "3") + Entry(b, "4"));
    const Result r = Veld({"extract", "-C", out.string(), exe.string()}, dir_);
    EXPECT_EQ(r.status, 1) << b;
    EXPECT_EQ(r.err, "veld: " + exe.string() + ": member " + b + " at Bundle offset " +
                         "62 names the same file as an earlier member; nothing extracted (extract them one at a time)\n");
    EXPECT_TRUE(fs::is_empty(out)) << b;
  }
}

TEST_F(VeldTest, TestAndListTellMembersThatGoToOneFile) {
  // Puts the prefix before each line. `lines` must end with a newline: if find came back
  // empty-handed, adding 1 would give 0 and the loop would start over without end.
  const auto prefixed = [](const std::string& prefix, const std::string& lines) {
    std::string s;
    for (size_t at = 0; at < lines.size();) {
      const size_t end = lines.find('\n', at) + 1;
      s += prefix + lines.substr(at, end - at);
      at = end;
    }
    return s;
  };
  // Each expected line holds the offset and name of the later member, the same for the first one,
  // and the file both go to. In the second case A.TXTXYZ and .\A.TXT are both set against a.txt at
  // offset 0, not against each other.
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> lines;  // "later first file" for each pair
  } cases[] = {
      {{"ABCDEFGHIJK", "ABCDEFGH.IJK"}, {"31 ABCDEFGH.IJK 0 ABCDEFGHIJK ABCDEFGH.IJK"}},
      {{"a.txt", "B.TXT", "A.TXTXYZ", ".\\A.TXT"}, {"61 A.TXTXYZ 0 a.txt A.TXT", "91 .\\A.TXT 0 a.txt A.TXT"}},
      {{"SUB\\ONE.TXT", "sub/one.txt", "ONE.TXT"}, {"31 sub/one.txt 0 SUB\\ONE.TXT SUB\\ONE.TXT"}},
      {{"CAF\x82.TXT", "CAF\x90.TXT"}, {"31 CAF\xC3\x89.TXT 0 CAF\xC3\xA9.TXT CAF\xC3\x89.TXT"}},
      {{"A.TXT", "B.TXT", "AB.TXT"}, {}},
  };
  for (const auto& c : cases) {
    std::string bundle;
    // Only the first member has a byte of data, so the members start at 0, 31, 61, 91 and so on,
    // which gives the offsets in the table.
    for (const std::string& n : c.names) bundle += Entry(n, n == c.names[0] ? "x" : "");
    const fs::path exe = Installer("x.exe", bundle);
    std::string want;
    for (const std::string& l : c.lines) {
      // The fields are split at white space, so the names in the table must not contain any.
      std::istringstream in(l);
      std::string later_at, later, first_at, first, file;
      in >> later_at >> later >> first_at >> first >> file;
      want += exe.string() + ": Bundle offset " + later_at + " (member " + later + ") goes to the same file as " +
              "Bundle offset " + first_at + " (member " + first + "), " + file + "; the installer keeps only the last\n";
    }
    const std::string n = std::to_string(c.lines.size());
    const std::string summary = exe.string() + ": " + n + (c.lines.size() == 1 ? " member goes" : " members go") +
                                " to the same file as an earlier one (veld extract refuses such an installer)\n";
    // The code-page names are spelt in UTF-8 only on a UTF-8 locale, so
    // the runs have one of their own whatever the caller's is.
    const auto run = [&](const char* command) {
      return RunProgram({"/usr/bin/env", "LC_ALL=C.UTF-8", VELD_PROGRAM, command, exe.string()}, dir_);
    };
    const Result t = run("test");
    const Result l = run("list");
    if (c.lines.empty()) {
      EXPECT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(t.err + l.err, "");
      continue;
    }
    // The same finding has two weights: test fails with 1, while list warns on standard error and
    // still ends with 0. Apart from the prefix, the texts are equal.
    EXPECT_EQ(t.status, 1) << c.names[0];
    EXPECT_EQ(t.err, prefixed("veld: ", want) + "veld: " + summary) << c.names[0];
    EXPECT_EQ(l.status, 0) << c.names[0];
    EXPECT_EQ(l.err, prefixed("veld: warning: ", want) + "veld: warning: " + summary) << c.names[0];
  }
}

TEST_F(VeldTest, InstallersOwnNamesAndDelAreProblems) {
  // The names count in any mixture of cases. The harmless member in front takes 31 bytes, which
  // gives the offset in the message below.
  for (const std::string name : {"VELD387.EXE", "veld.tmp", "TempVeld.tmp", "A\x7F.TXT"}) {
    const fs::path exe = Installer("x.exe", Entry("FIRST.TXT", "1") + Entry(name, "2"));
    const Result t = Veld({"test", exe.string()}, dir_);
    EXPECT_EQ(t.status, 1) << name;
    std::string shown = name;
    // The message shows the DEL byte as the four characters \x7F, so the expected name has to be
    // changed in the same way.
    if (const size_t del = shown.find('\x7F'); del != std::string::npos) shown.replace(del, 1, "\\x7F");
    EXPECT_NE(t.err.find("bad name at Bundle offset 31 (member " + shown + ")"), std::string::npos) << t.err;
    const fs::path out = Make("out");
    const Result x = Veld({"extract", "-C", out.string(), exe.string()}, dir_);
    EXPECT_EQ(x.status, 1) << name;
    EXPECT_TRUE(fs::is_empty(out)) << name;
  }
  // Only in the installer's own folder.
  const fs::path sub = Make("out/SUB");
  const fs::path exe = Installer("x.exe", Entry("SUB\\VELD.TMP", "1"));
  EXPECT_EQ(Veld({"test", exe.string()}, dir_).status, 0);
  EXPECT_EQ(Veld({"extract", "-C", (dir_ / "out").string(), exe.string()}, dir_).status, 0);
  // The backslash in the member's name separates folder and file, so the member lands in SUB.
  // There the installer has no file of this name open, and test and extract accept it.
  EXPECT_EQ(ReadFile(sub / "VELD.TMP"), "1");
}

// C1 controls, raw or in UTF-8, never reach the terminal. Member names are
// code page 437: on a UTF-8 locale their bytes from 0x80 up show as the
// code page's characters (0x9B is a cent sign there), escaped otherwise.
TEST_F(VeldTest, ListAndTestEscapeEightBitControls) {
  // The literals are split because a hex escape takes in all the hex digits that follow: without
  // the gap the 2 would become part of the number.
  const fs::path exe = Installer("x.exe", Entry("\x9B" "2J.TXT", "1") + Entry("\xC2\x9B" "2J.TX", "2"));
  auto run = [&](const char* locale, const char* command) {
    return RunProgram({"/usr/bin/env", std::string("LC_ALL=") + locale, VELD_PROGRAM, command, exe.string()}, dir_);
  };
  for (const char* command : {"list", "test"}) {
    const Result r = run("C", command);
    EXPECT_EQ(r.status, 0) << command << r.err;
    for (const std::string& text : {r.out, r.err}) {
      // In the C locale no byte from 0x7F up may appear in either stream. The cast is needed
      // because a signed char would be negative there and pass unnoticed.
      for (const char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) >= 0x7F) << command << ": " << text;
    }
  }
  const Result l = run("C", "list");
  EXPECT_NE(l.out.find("\\x9B2J.TXT"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("\\xC2\\x9B2J.TX"), std::string::npos) << l.out;
  const Result u = run("C.UTF-8", "list");
  EXPECT_NE(u.out.find("\u00A22J.TXT"), std::string::npos) << u.out;
  // The two bytes are one control character when read as UTF-8, but two characters in the code
  // page. Each must be converted on its own, which gives a box-drawing character and then the cent
  // sign.
  EXPECT_NE(u.out.find("\u252C\u00A22J.TX"), std::string::npos) << u.out;
  // The cent sign is C2 A2 in UTF-8, so a correct listing does contain C2; only the pair C2 9B
  // would mean that the name was passed on as it is.
  EXPECT_EQ(u.out.find("\xC2\x9B"), std::string::npos) << u.out;
}

}  // namespace
