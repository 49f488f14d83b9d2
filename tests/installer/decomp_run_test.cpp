// The built installer, run for real in scratch folders: console bytes,
// exit status and the files left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "codec/lzhuf.h"
#include "fixture.h"

namespace {

using fixture::Bytes;
using fixture::Member;

const std::string kDecomp = DECOMP_PATH;
const std::string kDecompressing = "Decompressing VELD Demo files...\n";

// The progress counts the installer shows while decoding this Payload.
std::string Progress(const Bytes& payload) {
  // Decodes the Payload here with the same decoder and writes its counts in the console's form, so
  // a count of 4096 becomes "\r 4096 ". The decoded bytes are dropped; the tests check them
  // through the extracted files.
  std::string shown;
  lzhuf::MemorySource source(payload.data(), payload.size());
  std::vector<uint8_t> out;
  lzhuf::VectorSink sink{out};
  lzhuf::StreamDecoder decoder;
  decoder.DecodeStream(source, sink, [&](int64_t count) {
    shown += "\r " + std::to_string(count) + " ";
  });
  return shown;
}

std::string HeaderLine(const std::string& name, size_t size) {
  return *bundle::FormatBundleHeader(name, static_cast<int64_t>(size)) + "\n";
}

// A header with any name field and size.
std::string RawHeader(const std::string& name12, int64_t size) {
  // A valid header for "X" supplies the layout, then the first 12 bytes are overwritten. This lets
  // a test use names without going through the formatter. A short name is padded with blanks, and
  // one longer than 12 bytes is cut.
  std::string h = *bundle::FormatBundleHeader("X", size);
  std::string name = name12;
  name.resize(12, ' ');
  return h.replace(0, 12, name);
}

using fixture::EndsWith;
using fixture::Report;

class DecompRun : public ::testing::Test {
 protected:
  fixture::RunResult RunDecomp() { return fixture::Run(dir_.path(), {kDecomp}); }
  void Install(const std::vector<Member>& members) {
    // Kept so that tests can compress it again and work out the expected progress counts or the
    // content of VELD.TMP.
    bundle_ = fixture::MakeBundle(members);
    fixture::WriteFile(dir_ / "veld387.exe", fixture::MakeInstallerFile(bundle_));
  }
  std::string Path(const std::string& name) { return dir_ / name; }
  std::vector<std::string> Files() { return fixture::List(dir_.path()); }

  fixture::TempDir dir_;
  Bytes bundle_;
};

TEST_F(DecompRun, CompleteRunWritesEveryMember) {
  // 200000 bytes of text followed by 100175 random ones give one member of 300175 bytes with both
  // a compressible and an incompressible stretch. Fixed seeds keep the data, and thus the counts,
  // the same between runs.
  Bytes big = support::TextLike(200000, 11);
  const Bytes noise = support::RandomBytes(100175, 12);
  big.insert(big.end(), noise.begin(), noise.end());
  // The table covers an empty member, a name that fills the 12-byte field (README12.TXT) and a
  // name in mixed case.
  const std::vector<Member> members = {
      {"BIG.DAT", big, {}},
      {"TENK.BIN", support::RandomBytes(10000, 13), {}},
      {"SMALL.TXT", support::TextLike(23, 14), {}},
      {"EMPTY.TXT", {}, {}},
      {"README12.TXT", support::TextLike(500, 15), {}},
      {"Mixed.Txt", support::TextLike(77, 16), {}},
  };
  Install(members);
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 0) << r.out;

  // The counts are for the whole Bundle, headers included, because it is decoded in full before
  // "Going into Extract" appears.
  std::string expected = kDecompressing + Progress(fixture::Compress(bundle_)) +
                         "Going into Extract\n";
  for (const Member& m : members) expected += HeaderLine(m.name, m.data.size());
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");

  // The exact listing also proves that both temporary files are gone. Mixed.Txt is created as
  // MIXED.TXT.
  EXPECT_EQ(Files(), (std::vector<std::string>{"BIG.DAT", "EMPTY.TXT", "MIXED.TXT", "README12.TXT",
                                               "SMALL.TXT", "TENK.BIN", "veld387.exe"}));
  for (const Member& m : members) {
    EXPECT_EQ(fixture::ReadFile(Path(m.name == "Mixed.Txt" ? "MIXED.TXT" : m.name)), m.data)
        << m.name;
  }
}

TEST_F(DecompRun, ReadOnlyExecutableIsCopiedNormally) {
  Install({{"A.TXT", support::TextLike(5000, 1), {}}});
  // Without write permission an ordinary user can still read the file, and reading is enough for
  // making the copy.
  chmod(Path("veld387.exe").c_str(), 0444);
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fixture::ReadFile(Path("A.TXT")), support::TextLike(5000, 1));
}

TEST_F(DecompRun, ExistingMemberFiles) {
  // Longer: cut to the member. Size 0: left as it is. Lower-case on disk:
  // found and rewritten, not doubled.
  fixture::WriteFile(Path("long.txt"), Bytes(1000, 'o'));
  fixture::WriteFile(Path("KEEP.TXT"), Bytes(10, 'k'));
  Install({{"LONG.TXT", Bytes(10, 'n'), {}},
           {"KEEP.TXT", {}, {}},
           {"NEW0.TXT", {}, {}}});
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 0) << r.out;
  // Had the old file not been cut, 990 of its 'o' bytes would follow the 10 new ones.
  EXPECT_EQ(fixture::ReadFile(Path("long.txt")), Bytes(10, 'n'));
  EXPECT_EQ(fixture::ReadFile(Path("KEEP.TXT")), Bytes(10, 'k'));
  EXPECT_EQ(fixture::ReadFile(Path("NEW0.TXT")), Bytes());
  EXPECT_EQ(Files(), (std::vector<std::string>{"KEEP.TXT", "NEW0.TXT", "long.txt", "veld387.exe"}));
}

TEST_F(DecompRun, MemberIntoAnExistingSubdirectory) {
  // The folder is lower case on disk while the Bundle says SUB, so the run must find it by
  // ignoring case.
  mkdir(Path("sub").c_str(), 0755);
  Install({{"SUB\\DATA.BIN", support::RandomBytes(300, 5), {}}});
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fixture::ReadFile(Path("sub/DATA.BIN")), support::RandomBytes(300, 5));
}

TEST_F(DecompRun, HeaderLinesShowControlCharactersAsQuestionMarks) {
  const Bytes data(4, 'd');
  std::string header = RawHeader("DEL\x7f.TXT", 4);
  // Offset 26 lies behind the name (bytes 0 to 11) and the size field (14 to 25), so this puts an
  // escape sequence into the last four bytes and shows that masking covers the whole line.
  header.replace(26, 4, "\x1b]0;");
  // The name stays empty because the third field supplies the complete header.
  Install({{"", data, header}});
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 0) << r.out;
  std::string shown = RawHeader("DEL?.TXT", 4);
  shown.replace(26, 4, "?]0;");
  EXPECT_TRUE(EndsWith(r.out, "Going into Extract\n" + shown + "\n")) << r.out;
  EXPECT_EQ(fixture::ReadFile(Path("DEL\x7f.TXT")), data);
}

TEST_F(DecompRun, HeaderLinesShowC1ControlsAsQuestionMarks) {
  // CSI as one byte and in UTF-8 (C2 9B), NEL, and bytes that stay: A0 and
  // the UTF-8 letter C3 A9.
  const Bytes data(3, 'c');
  // The literal is split so that the hex escape ends at 9B and does not take in the digit 2. The
  // name has 8 bytes: C2 9B, "2J", 85, A0 and C3 A9.
  const std::string name = "\xC2\x9B" "2J\x85\xA0\xC3\xA9";
  std::string header = RawHeader(name, 3);
  header.replace(26, 4, "\x9B" "0m\xC2");
  Install({{"", data, header}});
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 0) << r.out;
  // The two bytes C2 9B become one '?', so the shown name has 7 bytes and the line is one byte
  // shorter than the header. substr(8, 18) takes the unchanged bytes 8 to 25. The C2 at the end
  // has no second byte and stays as it is.
  const std::string shown = "?2J?\xA0\xC3\xA9" + header.substr(8, 18) + "?0m\xC2";
  EXPECT_TRUE(EndsWith(r.out, "Going into Extract\n" + shown + "\n")) << r.out;
  // Only the screen is masked: the file has the name the Bundle gives.
  EXPECT_EQ(fixture::ReadFile(Path(name)), data);
}

// The program's own two failure messages.
TEST_F(DecompRun, NoExecutable) {
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDecompressing + "\nUnable to read veld.tmp\n");
  // The missing executable is created empty, so there is nothing to copy and VELD.TMP holds no
  // stream length to read. The Bundle file was opened as well, before the failure.
  EXPECT_EQ(Files(), (std::vector<std::string>{"TEMPVELD.TMP", "VELD.TMP", "VELD387.EXE"}));
  for (const std::string& f : Files()) EXPECT_EQ(fixture::ReadFile(Path(f)).size(), 0u) << f;
}

TEST_F(DecompRun, NegativeStreamLength) {
  fixture::WriteFile(Path("veld387.exe"), fixture::Prefix());  // no Payload: nothing copied
  // Four FF bytes are -1 as a signed 32-bit length. The three bytes after them make the file
  // non-empty, so the bad length is what ends the run.
  fixture::WriteFile(Path("veld.tmp"), Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDecompressing + "\nUnable to read veld.tmp\n");
  // With no Payload to copy, the existing veld.tmp is used as found and keeps its 7 bytes.
  EXPECT_EQ(fixture::ReadFile(Path("veld.tmp")).size(), 7u);
  EXPECT_EQ(fixture::ReadFile(Path("TEMPVELD.TMP")).size(), 0u);
}

TEST_F(DecompRun, ReadOnlyBundleFile) {
  Install({{"A.TXT", support::TextLike(100, 1), {}}});
  fixture::WriteFile(Path("TempVeld.tmp"), Bytes(9, 't'));
  chmod(Path("TempVeld.tmp").c_str(), 0444);
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDecompressing + "Couldn't open TempVeld.tmp\n");
  // The copy is complete although decoding never starts: the Bundle file is opened after the
  // Payload has been copied.
  EXPECT_EQ(fixture::ReadFile(Path("VELD.TMP")), fixture::Compress(bundle_));
  EXPECT_EQ(fixture::ReadFile(Path("TempVeld.tmp")), Bytes(9, 't'));
  EXPECT_FALSE(fixture::Exists(Path("A.TXT")));
}

// Entries whose member cannot be written: each fails through the failure
// report right after its header line, with everything before it in place.
struct BadEntry {
  // Becomes the test's name once its blanks are replaced.
  const char* what;
  std::string header;
  std::string message;
  std::string address;
  // False when the run fails while reading the header's size, which happens before the line is
  // printed.
  bool header_shown;
};

class BadEntries : public ::testing::TestWithParam<BadEntry> {};

TEST_P(BadEntries, FailWithTheReport) {
  const BadEntry& c = GetParam();
  fixture::TempDir dir;
  const Member first{"FIRST.TXT", support::TextLike(1234, 3), {}};
  // The 16 data bytes match the size in the headers that reach the open step, so the name is the
  // sole reason for failing.
  const Bytes bundle = fixture::MakeBundle({first, {"", Bytes(16, 'e'), c.header}});
  const Bytes installer = fixture::MakeInstallerFile(bundle);
  fixture::WriteFile(dir / "veld387.exe", installer);
  const fixture::RunResult r = fixture::Run(dir.path(), {kDecomp});
  EXPECT_EQ(r.status, 255);

  std::string expected = kDecompressing + Progress(fixture::Compress(bundle)) +
                         "Going into Extract\n" + HeaderLine(first.name, first.data.size());
  if (c.header_shown) {
    std::string shown = c.header;
    for (char& ch : shown) {
      // The cast matters where char is signed: byte 80 would be -128 and pass for a control. C0
      // and DEL are enough here, as the table's headers hold no bytes above 7F.
      if (static_cast<unsigned char>(ch) < 32 || ch == 127) ch = '?';
    }
    expected += shown + "\n";
  }
  expected += Report(c.message, c.address);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(fixture::ReadFile(dir / "FIRST.TXT"), first.data);
  // The decoded Bundle stays whole, and VELD.TMP has been removed before extraction. Comparing the
  // installer matters most for the "own executable" case, which names that very file.
  EXPECT_EQ(fixture::ReadFile(dir / "TEMPVELD.TMP"), bundle);
  EXPECT_EQ(fixture::ReadFile(dir / "veld387.exe"), installer);
  EXPECT_FALSE(fixture::Exists(dir / "VELD.TMP"));
  // The exact listing shows that the refused name was not created, even as an empty file.
  EXPECT_EQ(fixture::List(dir.path()),
            (std::vector<std::string>{"FIRST.TXT", "TEMPVELD.TMP", "veld387.exe"}));
}

// Reported when a member's name is refused or cannot be opened; a failed write into a member has
// 1F4A:0276 instead.
const std::string kOpenMember = "1F4A:0204";

// The order of the checks shows in the folder cases: NODIR\X.TXT gives "Path not found", but
// NODIR\AUX is refused as a device although NODIR does not exist either. The overflow case puts a
// blank and eleven digits into the 12-byte size field; 99999999999 is beyond the 32-bit maximum of
// 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Table, BadEntries,
    ::testing::Values(
        BadEntry{"blank name", RawHeader("", 16), "Bad file name or number", kOpenMember, true},
        BadEntry{"drive letter", RawHeader("C:EVIL.TXT", 16), "Device unavailable", kOpenMember, true},
        BadEntry{"absolute", RawHeader("\\EVIL.TXT", 16), "Bad file name", kOpenMember, true},
        BadEntry{"absolute slash", RawHeader("/tmp/EVIL", 16), "Bad file name", kOpenMember, true},
        BadEntry{"dot dot", RawHeader("..\\EVIL.TXT", 16), "Bad file name", kOpenMember, true},
        BadEntry{"dot dot inside", RawHeader("A\\..\\..\\E", 16), "Bad file name", kOpenMember, true},
        BadEntry{"second dot", RawHeader("A.B.C", 16), "Bad file name", kOpenMember, true},
        BadEntry{"forbidden", RawHeader("A+B.TXT", 16), "Bad file name", kOpenMember, true},
        BadEntry{"escape", RawHeader("E\x1b[2J", 16), "Bad file name", kOpenMember, true},
        BadEntry{"no directory", RawHeader("NODIR\\X.TXT", 16), "Path not found", kOpenMember, true},
        // The installer's own files, in any case: never written as members.
        BadEntry{"own executable", RawHeader("Veld387.EXE", 16), "File already open", kOpenMember, true},
        BadEntry{"own copy", RawHeader("veld.tmp", 16), "File already open", kOpenMember, true},
        BadEntry{"own bundle", RawHeader("TEMPVELD.TMP", 16), "File already open", kOpenMember, true},
        BadEntry{"own copy here", RawHeader(".\\Veld.Tmp", 16), "File already open", kOpenMember, true},
        // A device's name, in any case and with any extension: never
        // opened, so never written into the device.
        BadEntry{"device CON", RawHeader("CON", 16), "Path/File access error", kOpenMember, true},
        BadEntry{"device nul with extension", RawHeader("nul.txt", 16), "Path/File access error", kOpenMember, true},
        BadEntry{"device clock", RawHeader("Clock$.dat", 16), "Path/File access error", kOpenMember, true},
        BadEntry{"device in a folder", RawHeader("NODIR\\AUX", 16), "Path/File access error", kOpenMember, true},
        BadEntry{"size overflow", RawHeader("BIG.TXT", 0).replace(14, 12, " 99999999999"),
                 "Overflow", "1F4A:01B2", false}),
    [](const ::testing::TestParamInfo<BadEntry>& info) {
      // GoogleTest does not accept blanks in a test name, so "dot dot" becomes "dot_dot".
      std::string n = info.param.what;
      for (char& ch : n) {
        if (ch == ' ') ch = '_';
      }
      return n;
    });

TEST_F(DecompRun, ReadOnlyMemberFile) {
  fixture::WriteFile(Path("RO0.TXT"), Bytes(3, 'z'));
  fixture::WriteFile(Path("RO.TXT"), Bytes(3, 'r'));
  chmod(Path("RO0.TXT").c_str(), 0444);
  chmod(Path("RO.TXT").c_str(), 0444);
  // Both files are read-only, yet the empty member passes because size 0 leaves an existing file
  // alone. The 5-byte member needs to write and fails.
  Install({{"RO0.TXT", {}, {}}, {"RO.TXT", Bytes(5, 'w'), {}}});
  const fixture::RunResult r = RunDecomp();
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(EndsWith(r.out, HeaderLine("RO0.TXT", 0) + HeaderLine("RO.TXT", 5) +
                                     Report("Path/File access error", "1F4A:0276")))
      << r.out;
  EXPECT_EQ(fixture::ReadFile(Path("RO.TXT")), Bytes(3, 'r'));
  // The output is captured and is no terminal, so the run must end without waiting for a key.
  EXPECT_EQ(r.out.find("Hit any key"), std::string::npos);
}

TEST(DecompSize, StrippedReleaseBuildLeavesRoomForThePayloadOffset) {
#if defined(VELD_SANITIZED)
  GTEST_SKIP() << "sanitizer builds are not the shipped size";
#else
  // A missing tool skips the test, since the unstripped size says nothing about the limit.
  if (!support::OnPath("strip")) GTEST_SKIP() << "strip is not installed";
  fixture::TempDir dir;
  // With -o the stripped program goes into the scratch folder, so the built one that the other
  // tests run keeps its symbols.
  const fixture::RunResult r =
      fixture::Shell(dir.path(), "strip -o decomp.stripped " + fixture::Quote(kDecomp));
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t size = fixture::ReadFile(dir / "decomp.stripped").size();
  // Stores the size in the test report, where growth can be followed before the limit is reached.
  RecordProperty("stripped_size", std::to_string(size));
  // The bound is strict: a stripped size of 53950 bytes already fails.
  EXPECT_LT(size, 53950u);
#endif
}

}  // namespace
