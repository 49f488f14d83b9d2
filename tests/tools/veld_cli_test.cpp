// veld's command-line conventions, end to end: every spelling of an option
// means the same, "--" ends the options, and bad usage exits 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using support::ReadFile;
using support::Result;

Result Veld(std::vector<std::string> args, const fs::path& cwd, const fs::path& in = "/dev/null") {
  args.insert(args.begin(), VELD_PROGRAM);
  return support::RunProgram(args, cwd, in);
}

std::string Shown(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

const std::string kManual = std::string(SAMPLES_DIR) + "/MANUAL.TXT";

class VeldCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An installer with one member, built once per test from a sample.
    ASSERT_TRUE(support::WriteFile(dir() / "stub", "not a program"));
    const Result r = Veld({"pack", "-q", "--stub", "stub", "-o", "veld387.exe", kManual}, dir());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const fs::path& dir() const { return tmp_.path(); }
  support::TempDir tmp_;
};

// Each row spells one command line in several ways; all must extract the
// member into a folder where it exists already (so -f is needed).
TEST_F(VeldCliTest, EverySpellingOfExtractsOptionsMeansTheSame) {
  const std::vector<std::vector<std::string>> forms = {
      {"extract", "-f", "-C", "out", "veld387.exe"},
      {"extract", "-fC", "out", "veld387.exe"},
      {"extract", "-fCout", "veld387.exe"},
      {"extract", "--force", "--directory=out", "veld387.exe"},
      {"extract", "veld387.exe", "--directory", "out", "--force"},
      {"extract", "-f", "-C", "out", "--", "veld387.exe", "MANUAL.TXT"},
  };
  for (const auto& args : forms) {
    fs::remove_all(dir() / "out");
    fs::create_directory(dir() / "out");
    ASSERT_TRUE(support::WriteFile(dir() / "out/MANUAL.TXT", "old"));
    const Result r = Veld(args, dir());
    EXPECT_EQ(r.status, 0) << Shown(args) << r.err;
    EXPECT_EQ(ReadFile(dir() / "out/MANUAL.TXT"), ReadFile(kManual)) << Shown(args);
  }
}

TEST_F(VeldCliTest, EverySpellingOfTheLevelGivesTheSameStream) {
  const std::vector<std::vector<std::string>> nine = {
      {"-9"}, {"--best"}, {"-l", "9"}, {"-l9"}, {"--level", "9"}, {"--level=9"}, {"-1", "--level=9"}, {"-f9"},
  };
  ASSERT_EQ(Veld({"compress", "-1", kManual, "one.lzh"}, dir()).status, 0);
  ASSERT_EQ(Veld({"compress", "-9", kManual, "nine.lzh"}, dir()).status, 0);
  ASSERT_NE(ReadFile(dir() / "one.lzh"), ReadFile(dir() / "nine.lzh"));
  for (const auto& level : nine) {
    std::vector<std::string> args = {"compress", "-f"};
    args.insert(args.end(), level.begin(), level.end());
    args.insert(args.end(), {kManual, "x.lzh"});
    const Result r = Veld(args, dir());
    EXPECT_EQ(r.status, 0) << Shown(args) << r.err;
    EXPECT_EQ(ReadFile(dir() / "x.lzh"), ReadFile(dir() / "nine.lzh")) << Shown(args);
  }
}

// After "--" a name that starts with '-' is a file, for every command.
TEST_F(VeldCliTest, DoubleDashEndsTheOptionsOfEveryCommand) {
  fs::copy_file(dir() / "veld387.exe", dir() / "-v");
  ASSERT_EQ(Veld({"list", "--", "-v"}, dir()).status, 0);
  ASSERT_EQ(Veld({"test", "--", "-v"}, dir()).status, 0);
  fs::create_directory(dir() / "out");
  EXPECT_EQ(Veld({"extract", "-C", "out", "--", "-v"}, dir()).status, 0);
  EXPECT_EQ(ReadFile(dir() / "out/MANUAL.TXT"), ReadFile(kManual));
  fs::copy_file(kManual, dir() / "-q");
  EXPECT_EQ(Veld({"compress", "--", "-q", "-x.lzh"}, dir()).status, 0);
  EXPECT_EQ(Veld({"decompress", "--", "-x.lzh", "-x.txt"}, dir()).status, 0);
  EXPECT_EQ(ReadFile(dir() / "-x.txt"), ReadFile(kManual));
  const Result p = Veld({"pack", "--stub", "stub", "-o", "p.exe", "--", "-q"}, dir());
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_NE(Veld({"list", "p.exe"}, dir()).out.find("  -Q\n"), std::string::npos);
}

TEST_F(VeldCliTest, BadUsageExitsTwoWithAHintToHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"pack", "--bogus", "-o", "x.exe", "a"}, "pack: unknown option --bogus"},
      {{"pack", "-o", "x.exe", "-fx", "a"}, "pack: unknown option -x (in -fx)"},
      {{"pack", "a", "-o"}, "pack: -o needs OUT"},
      {{"pack", "--output"}, "pack: --output needs OUT"},
      {{"pack", "--force=yes", "-o", "x.exe", "a"}, "pack: --force takes no value"},
      {{"pack", "--level=0", "-o", "x.exe", "a"}, "pack: the level is 1 to 9, not \"0\""},
      {{"compress", "-l", "10", "a", "b"}, "compress: the level is 1 to 9, not \"10\""},
      {{"decompress", "-9", "a", "b"}, "decompress: unknown option -9"},
      {{"list", "-q", "-v", "veld387.exe"}, "list: -q and -v together"},
      {{"test", "--directory=x", "veld387.exe"}, "test: unknown option --directory"},
      {{"extract", "-C"}, "extract: -C needs DIR"},
      {{"extract", "--salvag", "veld387.exe"}, "extract: unknown option --salvag"},
  };
  for (const Case& c : cases) {
    const Result r = Veld(c.args, dir());
    EXPECT_EQ(r.status, 2) << Shown(c.args) << r.err;
    EXPECT_EQ(r.err, "veld: " + c.says + " (veld " + c.args[0] + " --help)\n") << Shown(c.args);
    EXPECT_EQ(r.out, "") << Shown(c.args);
  }
  // Help wins over what follows it, in every form.
  for (const std::vector<std::string> help : {std::vector<std::string>{"extract", "-fh", "-C"},
                                              {"pack", "--help", "--bogus"}, {"list", "-h"}}) {
    const Result r = Veld(help, dir());
    EXPECT_EQ(r.status, 0) << Shown(help) << r.err;
    EXPECT_EQ(r.out.rfind("usage: veld " + help[0], 0), 0u) << r.out;
  }
}

}  // namespace
