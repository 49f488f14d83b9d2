// Damaged and foreign files, end to end: copies of real installers with
// bytes flipped and cut off, a program and random bytes in their place,
// and members that cannot be placed. test, list and extract name the first
// fault once and stop there; --salvage writes what lies wholly before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "codec/stream_encoder.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using support::ReadFile;
using support::Result;

constexpr size_t kPayloadOffset = static_cast<size_t>(bundle::PayloadOffset);

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> m;
  if (!fs::exists(dir)) return m;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    m[fs::relative(e.path(), dir).generic_string()] = e.is_regular_file() ? ReadFile(e.path()) : "(folder)";
  }
  return m;
}

std::string Entry(const std::string& name, const std::string& data) {
  std::string h(30, ' ');
  h.replace(0, name.size(), name);
  const std::string size = std::to_string(data.size());
  h.replace(24 - size.size(), size.size(), size);
  return h + data;
}

class VeldDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(support::WriteFile(dir() / "stub", "not a program"));
    for (const auto& e : fs::directory_iterator(SAMPLES_DIR)) samples_[e.path().filename().string()] = ReadFile(e.path());
  }
  Result Veld(std::vector<std::string> args) {
    args.insert(args.begin(), VELD_PROGRAM);
    return support::RunProgram(args, dir());
  }
  // The samples packed, in name order, with or without a check trailer.
  std::string Pack(const std::string& name, bool check) {
    std::vector<std::string> args = {"pack", "-q", "--stub", "stub", "-o", name};
    if (!check) args.push_back("--no-check");
    for (const auto& [file, data] : samples_) args.push_back(std::string(SAMPLES_DIR) + "/" + file);
    const Result r = Veld(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(dir() / name);
  }
  // The samples' first `n` members, in Bundle order.
  std::map<std::string, std::string> First(size_t n) const {
    std::map<std::string, std::string> m;
    for (const auto& [name, data] : samples_) {
      if (m.size() < n) m[name] = data;
    }
    return m;
  }
  void Write(const std::string& name, const std::string& data) { ASSERT_TRUE(support::WriteFile(dir() / name, data)); }
  const fs::path& dir() const { return tmp_.path(); }

  support::TempDir tmp_;
  std::map<std::string, std::string> samples_;
};

// The count in "before it, N members are intact" (1 for "member X is").
size_t IntactCount(const std::string& err) {
  if (err.find("before it, member ") != std::string::npos) return 1;
  const size_t at = err.find("before it, ");
  return at == std::string::npos ? 0 : std::stoul(err.substr(at + 11));
}

// Flips spread over the stream of an installer with a check trailer: each
// is named once, in a member, never as a cut; list stops at it; salvage
// writes exactly the members test calls intact, and their bytes are right.
TEST_F(VeldDamageTest, EveryFlipIsNamedOnceAndSalvageWritesWhatIsIntact) {
  const std::string good = Pack("good.exe", true);
  const size_t trailer = 140 + 4 * samples_.size();
  const size_t stream = good.size() - trailer - kPayloadOffset;
  int unchanged = 0;
  for (int i = 1; i < 16; ++i) {
    std::string bad = good;
    const size_t at = kPayloadOffset + 4 + static_cast<size_t>(i) * (stream - 4) / 16;
    bad[at] = static_cast<char>(bad[at] ^ (1 << (i % 8)));
    Write("bad.exe", bad);
    const std::string what = "flip at file offset " + std::to_string(at);

    const Result t = Veld({"test", "bad.exe"});
    EXPECT_EQ(t.status, 1) << what;
    EXPECT_EQ(t.out, "") << what;
    EXPECT_EQ(t.err.rfind("veld: bad.exe: damaged", 0), 0u) << what << "\n" << t.err;
    // A flip can leave every decoded byte as it was (a match's source
    // turned into another with the same bytes): then only the stream's
    // digest tells, nothing is extracted, and salvage saves every member.
    if (t.err.find("member ") == std::string::npos &&
        t.err.find("the stream (file offsets") != std::string::npos) {
      ++unchanged;
      EXPECT_EQ(Lines(t.err), 1) << what << "\n" << t.err;
      EXPECT_NE(t.err.find("does not match its SHA-256"), std::string::npos) << what << "\n" << t.err;
      const fs::path out = dir() / ("out" + std::to_string(i));
      EXPECT_EQ(Veld({"extract", "-C", out.string(), "bad.exe"}).status, 1) << what;
      EXPECT_TRUE(Files(out).empty()) << what;
      const Result s = Veld({"extract", "--salvage", "-C", out.string(), "bad.exe"});
      EXPECT_EQ(s.status, 1) << what;
      EXPECT_TRUE(Files(out) == samples_) << what << "\n" << s.err;
      continue;
    }
    EXPECT_NE(t.err.find("member "), std::string::npos) << what << "\n" << t.err;
    EXPECT_EQ(t.err.find("cut short"), std::string::npos) << what << "\n" << t.err;
    EXPECT_EQ(t.err.find("truncated"), std::string::npos) << what << "\n" << t.err;
    EXPECT_EQ(Lines(t.err), 3) << what << "\n" << t.err;
    EXPECT_NE(t.err.find("nothing from it on can be read"), std::string::npos) << what << "\n" << t.err;
    const size_t intact = IntactCount(t.err);

    const Result l = Veld({"list", "bad.exe"});
    EXPECT_EQ(l.status, 1) << what;
    EXPECT_EQ(Lines(l.err), 1) << what << "\n" << l.err;
    EXPECT_LE(Lines(l.out), static_cast<int>(intact) + 2) << what << "\n" << l.out;
    EXPECT_GE(Lines(l.out), static_cast<int>(intact) + 1) << what << "\n" << l.out;

    const fs::path out = dir() / ("out" + std::to_string(i));
    const Result x = Veld({"extract", "-C", out.string(), "bad.exe"});
    EXPECT_EQ(x.status, 1) << what;
    EXPECT_EQ(Lines(x.err), 1) << what << "\n" << x.err;
    EXPECT_TRUE(Files(out).empty()) << what;
    const Result s = Veld({"extract", "--salvage", "-C", out.string(), "bad.exe"});
    EXPECT_EQ(s.status, 1) << what;
    EXPECT_TRUE(Files(out) == First(intact)) << what << "\n" << s.err;
    EXPECT_NE(s.out.find("Salvaged " + std::to_string(intact) + (intact == 1 ? " file, " : " files, ")),
              std::string::npos)
        << what << "\n" << s.out;
    EXPECT_NE(s.out.find(std::to_string(samples_.size() - intact) + (samples_.size() - intact == 1 ? " member" : " members") +
                         " not saved"),
              std::string::npos)
        << what << "\n" << s.out;
  }
  // Most flips land in a member.
  EXPECT_LE(unchanged, 2);
}

// Without a trailer nothing tells a flip from a cut: the first fault is
// still named once, and salvage writes what was decoded before it.
TEST_F(VeldDamageTest, WithoutATrailerTheFirstFaultStillEndsTheReading) {
  const std::string plain = Pack("plain.exe", false);
  struct Case {
    const char* what;
    std::string file;
    const char* expect;
  };
  std::string flipped = plain;
  // A whole byte: a single bit may fall in a position's plain low bits,
  // which any stream decodes.
  flipped[(plain.size() + kPayloadOffset) / 2] ^= 0xFF;
  const std::vector<Case> cases = {
      {"cut", plain.substr(0, plain.size() - 20000), "cut short or damaged: the stream needs bits beyond the end"},
      {"flip", flipped, ""},
  };
  for (const Case& c : cases) {
    Write("bad.exe", c.file);
    const Result t = Veld({"test", "bad.exe"});
    EXPECT_EQ(t.status, 1) << c.what;
    EXPECT_EQ(Lines(t.err), 3) << c.what << "\n" << t.err;
    EXPECT_NE(t.err.find(c.expect), std::string::npos) << c.what << "\n" << t.err;
    EXPECT_NE(t.err.find("no check trailer vouches for them"), std::string::npos) << c.what << "\n" << t.err;
    const size_t intact = IntactCount(t.err);
    EXPECT_GT(intact, 0u) << c.what;
    const fs::path out = dir() / c.what;
    const Result s = Veld({"extract", "--salvage", "-C", out.string(), "bad.exe"});
    EXPECT_EQ(s.status, 1) << c.what;
    // The last of them may hold the damage: nothing vouches for its bytes.
    std::map<std::string, std::string> got = Files(out), want = First(intact);
    ASSERT_EQ(got.size(), want.size()) << c.what << "\n" << s.err;
    got.erase(std::prev(got.end()));
    want.erase(std::prev(want.end()));
    EXPECT_TRUE(got == want) << c.what << "\n" << s.err;
  }
}

// A file that is no installer gets one line saying so from each command,
// exit status 1, and extract writes nothing.
TEST_F(VeldDamageTest, ForeignFilesAreNotInstallers) {
  std::mt19937 rng(20);
  std::string random(200000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string negative = random;
  negative[kPayloadOffset + 3] = static_cast<char>(0x80);  // a length below 1
  std::string positive = random;
  positive[kPayloadOffset + 3] = 0x01;  // a length, then noise where a header is due
  struct Case {
    const char* what;
    std::string file;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a program", ReadFile(VELD_PROGRAM), ""},
      {"random bytes, a negative length", negative, "its stream's length field gives -"},
      {"random bytes", positive, "no member header where its Bundle starts"},
      {"a short file", random.substr(0, 1000), "1000 bytes, shorter than an installer's 53950-byte program part"},
  };
  for (const Case& c : cases) {
    Write("foreign", c.file);
    for (const char* command : {"test", "list", "extract"}) {
      const fs::path out = dir() / "out";
      const Result r = command == std::string("extract") ? Veld({command, "-C", out.string(), "foreign"})
                                                         : Veld({command, "foreign"});
      EXPECT_EQ(r.status, 1) << c.what << ", " << command;
      EXPECT_EQ(r.out, "") << c.what << ", " << command;
      EXPECT_EQ(r.err.rfind("veld: foreign: not an installer (", 0), 0u) << c.what << ", " << command << "\n" << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ", " << command << "\n" << r.err;
      EXPECT_EQ(Lines(r.err), 1) << c.what << ", " << command << "\n" << r.err;
      EXPECT_TRUE(Files(out).empty()) << c.what;
    }
  }
  // An installer without a trailer whose Bundle is sound reads as ever.
  std::string original(kPayloadOffset, '\0');
  const std::string bundle_bytes = Entry("A.TXT", "a") + Entry("B.TXT", "bb");
  const std::vector<uint8_t> coded =
      lzhuf::Compress(reinterpret_cast<const uint8_t*>(bundle_bytes.data()), bundle_bytes.size());
  original.append(coded.begin(), coded.end());
  Write("original.exe", original);
  const Result t = Veld({"test", "original.exe"});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("sound: 2 members"), std::string::npos) << t.out;
}

// A member --salvage cannot place is named and skipped; the others are
// written, a summary says what was saved and what not, and the status is 1.
TEST_F(VeldDamageTest, SalvageSkipsWhatItCannotPlace) {
  std::string file(kPayloadOffset, '\0');
  const std::string bundle_bytes = Entry("A.TXT", "a") + Entry("SUB\\B.TXT", "bb") + Entry("C.TXT", "ccc");
  const std::vector<uint8_t> coded =
      lzhuf::Compress(reinterpret_cast<const uint8_t*>(bundle_bytes.data()), bundle_bytes.size());
  file.append(coded.begin(), coded.end());
  Write("sub.exe", file);
  const fs::path out = dir() / "out";
  // Without --salvage the missing folder vetoes the run, and says so.
  const Result x = Veld({"extract", "-C", out.string(), "sub.exe"});
  EXPECT_EQ(x.status, 1);
  EXPECT_NE(x.err.find("/SUB: no such folder for member SUB\\B.TXT; nothing extracted"), std::string::npos) << x.err;
  EXPECT_TRUE(Files(out).empty());

  const Result s = Veld({"extract", "--salvage", "-C", out.string(), "sub.exe"});
  EXPECT_EQ(s.status, 1) << s.err;
  EXPECT_TRUE(Files(out) == (std::map<std::string, std::string>{{"A.TXT", "a"}, {"C.TXT", "ccc"}})) << s.err;
  EXPECT_NE(s.err.find("/SUB: no such folder for member SUB\\B.TXT; not saved"), std::string::npos) << s.err;
  EXPECT_EQ(Lines(s.err), 1) << s.err;
  EXPECT_NE(s.out.find("Salvaged 2 files, 4 bytes, into " + out.string() + "; 1 member not saved"), std::string::npos)
      << s.out;

  // An existing file without -f is named too, and never vetoes the rest.
  fs::remove(out / "A.TXT");
  ASSERT_TRUE(support::WriteFile(out / "C.TXT", "mine"));
  const Result e = Veld({"extract", "--salvage", "-C", out.string(), "sub.exe"});
  EXPECT_EQ(e.status, 1);
  EXPECT_TRUE(Files(out) == (std::map<std::string, std::string>{{"A.TXT", "a"}, {"C.TXT", "mine"}})) << e.err;
  EXPECT_NE(e.err.find("C.TXT: already exists, member C.TXT"), std::string::npos) << e.err;
  EXPECT_NE(e.out.find("; 2 members not saved"), std::string::npos) << e.out;
}

// list names the program part: this project's stub with its system and
// version, another DOS or Windows program, or unknown.
TEST_F(VeldDamageTest, ListNamesTheProgramPart) {
  std::string dos(600, '\0'), windows(600, '\0');
  dos.replace(0, 2, "MZ");
  windows.replace(0, 2, "MZ");
  windows[0x3C] = static_cast<char>(0x80);
  windows.replace(0x80, 4, std::string("PE\0\0", 4));
  struct Case {
    const char* what;
    std::string stub;
    std::string line;
  };
  std::vector<Case> cases = {
      {"a DOS program", dos, "Program: another DOS program, not this project's stub"},
      {"a Windows program", windows, "Program: another Windows program, not this project's stub"},
      {"zeros", std::string(100, '\0'), "Program: unknown (zero bytes only)"},
      {"text", "not a program", "Program: unknown"},
  };
  if (fs::file_size(DECOMP_PROGRAM) <= kPayloadOffset) {
#ifdef _WIN32
    cases.push_back({"our stub", ReadFile(DECOMP_PROGRAM), "Program: this project's installer stub for Windows, version "});
#else
    cases.push_back({"our stub", ReadFile(DECOMP_PROGRAM), "Program: this project's installer stub for Linux, version "});
#endif
  }
  // The DOS stubs, where this build made them beside veld.
  for (const auto& [stub, system] : {std::pair<const char*, const char*>{"decomp-dos86.exe", "DOS (8086)"},
                                     {"decomp-dos.exe", "DOS (386)"}}) {
    const fs::path path = fs::path(VELD_PROGRAM).parent_path() / stub;
    if (fs::exists(path)) {
      cases.push_back({stub, ReadFile(path), std::string("Program: this project's installer stub for ") + system +
                                                 ", version "});
    }
  }
  Write("a.txt", "a");
  for (const Case& c : cases) {
    Write("stub.bin", c.stub);
    const Result p = Veld({"pack", "-q", "-f", "--stub", "stub.bin", "-o", "x.exe", "a.txt"});
    ASSERT_EQ(p.status, 0) << p.err;
    const Result l = Veld({"list", "x.exe"});
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("\n" + c.line), std::string::npos) << c.what << "\n" << l.out;
  }
}

}  // namespace
