// veld extract end to end: salvage from damaged installers, wildcard
// patterns, -C creating its folder, -n keeping existing files, and member
// names in code page 437 as UTF-8 file names.
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using support::ReadFile;
using support::Result;

// Every file under the folder, by its path relative to it; temporaries too.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> m;
  if (!fs::exists(dir)) return m;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    m[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? ReadFile(e.path()) : "(folder)";
  }
  return m;
}

std::set<std::string> Names(const std::map<std::string, std::string>& m) {
  std::set<std::string> s;
  for (const auto& [name, data] : m) s.insert(name);
  return s;
}

// The same files with the same bytes; a failure names the files only.
#define EXPECT_SAME_FILES(got, want, what)            \
  do {                                                \
    const auto g = (got);                             \
    const auto w = (want);                            \
    EXPECT_EQ(Names(g), Names(w)) << what;            \
    EXPECT_TRUE(g == w) << what << ": bytes differ";  \
  } while (0)

std::map<std::string, std::string> Samples(const std::set<std::string>& only = {}) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(SAMPLES_DIR)) {
    const std::string name = e.path().filename().string();
    if (only.empty() || only.count(name)) m[name] = ReadFile(e.path());
  }
  return m;
}

class VeldExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(support::WriteFile(dir() / "stub", "not a program")); }

  Result Veld(std::vector<std::string> args, const std::string& locale = "") {
    args.insert(args.begin(), VELD_PROGRAM);
    if (!locale.empty()) args.insert(args.begin(), {"/usr/bin/env", "LC_ALL=" + locale});
    return support::RunProgram(args, dir());
  }
  // The samples packed into `name`, with or without a check trailer.
  std::string PackSamples(const std::string& name, bool check = true) {
    std::vector<std::string> args = {"pack", "--stub", "stub", "-o", name};
    if (!check) args.push_back("--no-check");
    std::set<std::string> files;  // in name order: TILES.BIN comes last
    for (const auto& e : fs::directory_iterator(SAMPLES_DIR)) files.insert(e.path().string());
    args.insert(args.end(), files.begin(), files.end());
    const Result r = Veld(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(dir() / name);
  }
  void Write(const std::string& name, const std::string& data) {
    ASSERT_TRUE(support::WriteFile(dir() / name, data)) << name;
  }
  const fs::path& dir() const { return tmp_.path(); }

  support::TempDir tmp_;
};

// What lies wholly before the damage is written, each loss is named, and
// the exit status says something was lost; without --salvage nothing.
TEST_F(VeldExtractTest, SalvageWritesWhatIsWholeAndNamesTheRest) {
  const std::string checked = PackSamples("checked.exe");
  const std::string plain = PackSamples("plain.exe", false);
  // TILES.BIN, the largest, comes last and holds the last stretch of code.
  auto flipped = [](std::string b, size_t at) {
    b[at] = static_cast<char>(b[at] ^ 0x10);
    return b;
  };
  const size_t trailer = 140 + 4 * 8;
  const std::set<std::string> all_but_tiles = {"CONFIG.INI", "EMPTY.DAT",    "LEVEL01.MAP", "MANUAL.TXT",
                                               "NOISE.RND",  "PALETTE.PAL", "README12.TXT"};
  struct Case {
    const char* what;
    std::string file;
    std::set<std::string> recovered;
    std::vector<std::string> expect;  // each in standard error
  };
  const std::vector<Case> cases = {
      {"truncated", checked.substr(0, checked.size() - 20000), all_but_tiles,
       {"cut short or damaged: the stream needs bits beyond the end of the file",
        "(member TILES.BIN): not saved: its bytes were not all decoded"}},
      {"truncated, no trailer", plain.substr(0, plain.size() - 20000), all_but_tiles,
       {"(member TILES.BIN): not saved"}},
      {"a flipped byte", flipped(checked, checked.size() - trailer - 200), all_but_tiles,
       {"(member TILES.BIN): not saved"}},
      {"a damaged trailer", flipped(checked, checked.size() - 40), {},
       {"the check trailer is damaged"}},
  };
  for (const Case& c : cases) {
    Write("bad.exe", c.file);
    std::set<std::string> want = c.recovered;
    if (std::string(c.what) == "a damaged trailer") {
      for (const auto& [name, data] : Samples()) want.insert(name);
    }
    const fs::path refused = dir() / "refused", out = dir() / "salvaged";
    fs::remove_all(refused);
    fs::remove_all(out);
    const Result r = Veld({"extract", "-C", refused.string(), "bad.exe"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find("nothing extracted"), std::string::npos) << c.what << r.err;
    EXPECT_EQ(Tree(refused), (std::map<std::string, std::string>{})) << c.what;

    const Result s = Veld({"extract", "--salvage", "-C", out.string(), "bad.exe"});
    EXPECT_EQ(s.status, 1) << c.what << s.err;
    EXPECT_SAME_FILES(Tree(out), Samples(want), c.what << "\n" << s.err);
    EXPECT_NE(s.out.find("Salvaged " + std::to_string(want.size()) + " files"), std::string::npos) << s.out;
    EXPECT_EQ(s.err.rfind("veld: bad.exe: ", 0), 0u) << c.what << s.err;
    for (const std::string& e : c.expect) EXPECT_NE(s.err.find(e), std::string::npos) << c.what << ": " << e << "\n" << s.err;
  }
  // A sound installer salvages as it extracts.
  const Result s = Veld({"extract", "--salvage", "-C", "whole", "checked.exe"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err, "");
  EXPECT_SAME_FILES(Tree(dir() / "whole"), Samples(), "sound");
}

TEST_F(VeldExtractTest, PatternsAreWildcardsWithoutRegardToCase) {
  PackSamples("veld387.exe");
  struct Case {
    std::vector<std::string> patterns;
    std::set<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"*.txt"}, {"MANUAL.TXT", "README12.TXT"}},
      {{"[ce]*"}, {"CONFIG.INI", "EMPTY.DAT"}},
      {{"[!a-m]*.?[in]?"}, {"NOISE.RND", "TILES.BIN"}},
      {{"?????.rnd", "Palette.pal"}, {"NOISE.RND", "PALETTE.PAL"}},
      {{"readme12.txt", "*.MAP"}, {"README12.TXT", "LEVEL01.MAP"}},
  };
  for (const Case& c : cases) {
    const fs::path out = dir() / "out";
    fs::remove_all(out);
    std::vector<std::string> args = {"extract", "-C", out.string(), "veld387.exe"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    const Result r = Veld(args);
    EXPECT_EQ(r.status, 0) << c.patterns[0] << r.err;
    EXPECT_SAME_FILES(Tree(out), Samples(c.want), c.patterns[0]);
  }
  for (const std::string unmatched : {"*.XYZ", "NOSUCH.TXT"}) {
    const Result r = Veld({"extract", "-C", "none", "veld387.exe", "*.TXT", unmatched});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veld: veld387.exe: no member named " + unmatched + "\n");
    EXPECT_EQ(Tree(dir() / "none"), (std::map<std::string, std::string>{}));
  }
}

// A run that extracts nothing leaves none of the folders it made for -C:
// a refused installer, an unmatched pattern, a path the system cannot take.
TEST_F(VeldExtractTest, FoldersMadeForANothingRunGoAgain) {
  PackSamples("veld387.exe");
  const std::string twice = *bundle::FormatBundleHeader("A.TXT", 0);
  Write("bundle", twice + twice);
  ASSERT_EQ(Veld({"compress", "bundle", "stream"}).status, 0);
  Write("twice.exe", std::string(bundle::PayloadOffset, '\0') + ReadFile(dir() / "stream"));
  std::string deep = "deep";
  while (deep.size() <= 4200) deep += "/" + std::string(200, 'd');
  const std::vector<std::vector<std::string>> cases = {
      {"-C", "made/a/b", "twice.exe"},
      {"-C", "made/a/b", "veld387.exe", "NOSUCH.TXT"},
      {"-C", deep, "veld387.exe"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.begin(), c.end());
    const Result r = Veld(args);
    EXPECT_EQ(r.status, 1) << c[2];
    EXPECT_FALSE(fs::exists(dir() / "made")) << c[2] << r.err;
    EXPECT_FALSE(fs::exists(dir() / "deep")) << c[2] << r.err;
  }
}

// -C makes its folder and the missing ones above it; -n keeps what exists.
TEST_F(VeldExtractTest, DirectoryIsMadeAndExistingFilesCanBeKept) {
  PackSamples("veld387.exe");
  const Result made = Veld({"extract", "--directory=a/b/c", "veld387.exe"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_SAME_FILES(Tree(dir() / "a/b/c"), Samples(), "-C");
  Write("file", "x");
  const Result in_file = Veld({"extract", "-C", "file/sub", "veld387.exe"});
  EXPECT_EQ(in_file.status, 1);
  EXPECT_EQ(std::count(in_file.err.begin(), in_file.err.end(), '\n'), 1) << in_file.err;
  EXPECT_NE(in_file.err.find("veld: file/sub: "), std::string::npos) << in_file.err;

  fs::create_directories(dir() / "keep");
  Write("keep/readme12.txt", "old");
  for (const std::vector<std::string>& skip : std::vector<std::vector<std::string>>{
           {"-n", "-C", "keep"}, {"--skip-existing", "--directory=keep"}, {"-nCkeep"}}) {
    fs::remove_all(dir() / "keep");
    fs::create_directories(dir() / "keep");
    Write("keep/readme12.txt", "old");
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), skip.begin(), skip.end());
    args.push_back("veld387.exe");
    const Result r = Veld(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "veld: note: keep/readme12.txt: exists; kept, member README12.TXT skipped\n");
    EXPECT_NE(r.out.find("Extracted 7 files"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 1 existing file kept"), std::string::npos) << r.out;
    std::map<std::string, std::string> want = Samples();
    want.erase("README12.TXT");
    want["readme12.txt"] = "old";
    EXPECT_SAME_FILES(Tree(dir() / "keep"), want, skip[0]);
  }
  const Result both = Veld({"extract", "-f", "-n", "-C", "keep", "veld387.exe"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("-f and -n"), std::string::npos) << both.err;
}

#ifndef _WIN32
// Both need POSIX: a process watched while it runs, and the locale set
// through env(1).

// A file that appears under a member's name while the installer is decoded
// is kept, and the names given to the members before it are taken back.
TEST_F(VeldExtractTest, AFileThatAppearsMeanwhileUndoesTheWholeRun) {
  // A.TXT, then SUB\BIG.DAT of 256 MiB (sparse here, quick to code): its
  // staged file shows that its target has been checked, and its decoding
  // leaves time to put something in its way. With -f, the A.TXT there
  // before is replaced first and must be put back.
  {
    const std::string bytes = *bundle::FormatBundleHeader("A.TXT", 1) + "a" +
                              *bundle::FormatBundleHeader("SUB\\BIG.DAT", int64_t{256} << 20);
    Write("bundle", bytes);
    fs::resize_file(dir() / "bundle", bytes.size() + (uint64_t{256} << 20));
  }
  ASSERT_EQ(Veld({"compress", "bundle", "stream"}).status, 0);
  Write("x.exe", std::string(bundle::PayloadOffset, '\0') + ReadFile(dir() / "stream"));
  using Files = std::map<std::string, std::string>;
  const struct {
    bool force;
    bool folder;  // what appears: a folder, else a file
    std::string err;
    Files left;
  } cases[] = {
      {false, false,
       "veld: out/SUB/BIG.DAT: appeared while being extracted; not replaced (-f overwrites); "
       "nothing extracted, every file as it was\n",
       {{"SUB", "(folder)"}, {"SUB/BIG.DAT", "mine"}}},
      {true, true,
       "veld: out/SUB/BIG.DAT: a folder is in the way (it appeared while being extracted); "
       "nothing extracted, every file as it was\n",
       {{"A.TXT", "old"}, {"SUB", "(folder)"}, {"SUB/BIG.DAT", "(folder)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    fs::remove_all(dir() / "out");
    fs::create_directories(dir() / "out/SUB");
    if (c.force) Write("out/A.TXT", "old");
    std::vector<std::string> args = {VELD_PROGRAM, "extract", "-C", "out", "x.exe"};
    if (c.force) args.push_back("-f");
    const pid_t pid = support::Spawn(args, dir());
    // The staged BIG.DAT: its folder's name holds ".part-".
    auto staged = [&] {
      for (const auto& e : fs::recursive_directory_iterator(dir() / "out/SUB")) {
        if (e.path().filename() == "BIG.DAT" && e.path().parent_path().filename().string().find(".part-") !=
                                                    std::string::npos) {
          return true;
        }
      }
      return false;
    };
    while (!staged()) {
      siginfo_t info{};
      ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
      ASSERT_EQ(info.si_pid, 0) << "extract ended before staging BIG.DAT: " << support::Finish(pid).err;
      ::usleep(1000);
    }
    if (c.folder) {
      fs::create_directory(dir() / "out/SUB/BIG.DAT");
    } else {
      Write("out/SUB/BIG.DAT", "mine");
    }
    const Result r = support::Finish(pid);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Tree(dir() / "out"), c.left);
  }
}

// Names such as CAFÉ.TXT go into the installer as code page 437 bytes
// and come out as the UTF-8 names they were packed from.
TEST_F(VeldExtractTest, CodePageNamesRoundTrip) {
  const std::map<std::string, std::string> files = {{"CAFÉ.TXT", "café"}, {"ÜBER.DAT", "über"}};
  const std::map<std::string, std::string> raw = {{"CAF\x90.TXT", "café"}, {"\x9A" "BER.DAT", "über"}};
  fs::create_directories(dir() / "src");
  for (const auto& [name, data] : files) Write("src/" + name, data);
  const Result p = Veld({"pack", "--stub", "stub", "-o", "veld387.exe", "src"});
  ASSERT_EQ(p.status, 0) << p.err;
  // The Bundle holds the code-page bytes.
  const std::string exe = ReadFile(dir() / "veld387.exe");
  Write("stream", exe.substr(bundle::PayloadOffset, exe.size() - bundle::PayloadOffset - (140 + 4 * 2)));
  ASSERT_EQ(Veld({"decompress", "stream", "bundle"}).status, 0);
  const std::string bundle = ReadFile(dir() / "bundle");
  for (const auto& [name, data] : raw) EXPECT_NE(bundle.find(name), std::string::npos) << name;

  const Result utf8 = Veld({"list", "veld387.exe"}, "C.UTF-8");
  EXPECT_NE(utf8.out.find("  CAFÉ.TXT\n"), std::string::npos) << utf8.out;
  EXPECT_NE(utf8.out.find("  ÜBER.DAT\n"), std::string::npos) << utf8.out;
  const Result c = Veld({"list", "veld387.exe"}, "C");
  EXPECT_NE(c.out.find("  CAF\\x90.TXT\n"), std::string::npos) << c.out;
  EXPECT_EQ(Veld({"test", "veld387.exe"}).status, 0);

  ASSERT_EQ(Veld({"extract", "-C", "named", "veld387.exe", "café.txt", "Über.dat"}).status, 0);
  EXPECT_EQ(Tree(dir() / "named"), files);
  ASSERT_EQ(Veld({"extract", "--raw-names", "-C", "raw", "veld387.exe"}).status, 0);
  EXPECT_EQ(Tree(dir() / "raw"), raw);
  // Ranges between an ASCII letter and a code-page one, or two of those.
  for (const auto& [pattern, want] : std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
           {"[A-Ü]*", files}, {"[Ç-Ü]*", {{"ÜBER.DAT", "über"}}}, {"[!A-Z]*", {{"ÜBER.DAT", "über"}}}}) {
    fs::remove_all(dir() / "ranged");
    const Result r = Veld({"extract", "-C", "ranged", "veld387.exe", pattern});
    EXPECT_EQ(r.status, 0) << pattern << r.err;
    EXPECT_EQ(Tree(dir() / "ranged"), want) << pattern;
  }
  // The installer writes the bytes, as DOS does.
  if (fs::file_size(DECOMP_PROGRAM) <= static_cast<uintmax_t>(bundle::PayloadOffset)) {
    fs::create_directories(dir() / "run");
    ASSERT_EQ(Veld({"pack", "--stub", DECOMP_PROGRAM, "-o", "run/veld387.exe", "src"}).status, 0);
    const Result i = support::RunProgram({"./veld387.exe"}, dir() / "run");
    ASSERT_EQ(i.status, 0) << i.out << i.err;
    std::map<std::string, std::string> got = Tree(dir() / "run");
    got.erase("veld387.exe");
    EXPECT_EQ(got, raw);
  }

  // A character the code page lacks is refused with a way out.
  Write("src/ЖX.TXT", "x");
  const Result z = Veld({"pack", "--stub", "stub", "-o", "z.exe", "src/ЖX.TXT"}, "C.UTF-8");
  EXPECT_EQ(z.status, 1);
  EXPECT_EQ(z.err, "veld: src/ЖX.TXT: member name \"ЖX.TXT\": the character 'Ж' does not exist in DOS code page "
                   "437, the installer's character set; pack it as X.TXT=src/ЖX.TXT, or use --rename\n");
}

#endif  // _WIN32

}  // namespace
