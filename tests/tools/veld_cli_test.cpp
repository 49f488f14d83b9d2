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

// The arguments come in by value, so putting the program's path in front changes only this copy
// and callers can still print their own list with Shown. Relative names in the arguments are
// looked up from `cwd`, which the tests set to their temporary folder.
Result Veld(std::vector<std::string> args, const fs::path& cwd, const fs::path& in = "/dev/null") {
  args.insert(args.begin(), VELD_PROGRAM);
  return support::RunProgram(args, cwd, in);
}

// Ends each argument with a space, so error text streamed straight after it in a failure message
// stays apart. Nothing is quoted: the result is for reading, not for running.
std::string Shown(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

// Commands get this path while running in a temporary folder, so SAMPLES_DIR has to be a path that
// resolves from there too.
const std::string kManual = std::string(SAMPLES_DIR) + "/MANUAL.TXT";

// GoogleTest makes a new fixture object for each test, so each starts with its own folder holding
// just `stub` and `veld387.exe`. Files that one test makes or overwrites cannot reach another.
class VeldCliTest : public ::testing::Test {
 protected:
  // A failed ASSERT in here keeps the test body from running, so no test goes on without its
  // installer.
  void SetUp() override {
    // An installer with one member, built once per test from a sample.
    ASSERT_TRUE(support::WriteFile(dir() / "stub", "not a program"));
    // Plain text serves as the stub because these tests pack, list, check and extract the
    // installer but do not start it. The member takes its name from the sample's file name, hence
    // the later checks of out/MANUAL.TXT.
    const Result r = Veld({"pack", "-q", "--stub", "stub", "-o", "veld387.exe", kManual}, dir());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const fs::path& dir() const { return tmp_.path(); }
  support::TempDir tmp_;
};

// Each row spells one command line in several ways; all must extract the
// member into a folder where it exists already (so -f is needed).
TEST_F(VeldCliTest, EverySpellingOfExtractsOptionsMeansTheSame) {
  // Besides long and short names, the rows cover a value in the next word (-fC out), a value
  // joined to a bundle (-fCout), options after the file name, and a member named after "--".
  const std::vector<std::vector<std::string>> forms = {
      {"extract", "-f", "-C", "out", "veld387.exe"},
      {"extract", "-fC", "out", "veld387.exe"},
      {"extract", "-fCout", "veld387.exe"},
      {"extract", "--force", "--directory=out", "veld387.exe"},
      {"extract", "veld387.exe", "--directory", "out", "--force"},
      {"extract", "-f", "-C", "out", "--", "veld387.exe", "MANUAL.TXT"},
  };
  for (const auto& args : forms) {
    // The folder is rebuilt for each row. Otherwise the file extracted for the row before would
    // satisfy the comparison even if this row wrote nothing.
    fs::remove_all(dir() / "out");
    fs::create_directory(dir() / "out");
    // The old content makes a skipped overwrite visible: the file must exist beforehand and must
    // end up equal to the sample.
    ASSERT_TRUE(support::WriteFile(dir() / "out/MANUAL.TXT", "old"));
    const Result r = Veld(args, dir());
    EXPECT_EQ(r.status, 0) << Shown(args) << r.err;
    EXPECT_EQ(ReadFile(dir() / "out/MANUAL.TXT"), ReadFile(kManual)) << Shown(args);
  }
}

TEST_F(VeldCliTest, EverySpellingOfTheLevelGivesTheSameStream) {
  // {"-1", "--level=9"} requires the later of two levels to win. "-f9" and "-9T2" put a level
  // inside a bundle, the second followed by an option whose value is joined to it.
  const std::vector<std::vector<std::string>> nine = {
      {"-9"}, {"--best"}, {"-l", "9"}, {"-l9"}, {"--level", "9"}, {"--level=9"}, {"-1", "--level=9"}, {"-f9"},
      // The thread count never changes the stream.
      {"-9", "-T", "1"}, {"--best", "--threads=8"}, {"-T0", "-9"}, {"-9T2"},
  };
  ASSERT_EQ(Veld({"compress", "-1", kManual, "one.lzh"}, dir()).status, 0);
  ASSERT_EQ(Veld({"compress", "-9", kManual, "nine.lzh"}, dir()).status, 0);
  // The two levels must give different streams for this sample. If they were equal, the
  // comparisons below would pass even for a spelling that was ignored.
  ASSERT_NE(ReadFile(dir() / "one.lzh"), ReadFile(dir() / "nine.lzh"));
  for (const auto& level : nine) {
    // Every row writes the same x.lzh, so from the second row on the output exists and -f is
    // needed. The row "-f9" therefore gives -f twice, which must be accepted.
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
  // The copy is named like a real option on purpose. Were "-v" still taken as one, list and test
  // would be left without a file to read.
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
  // The input file is "-q" but the listing must show "-Q": pack stores the member's name in upper
  // case. The two spaces and the line end pin it as the whole name column.
  EXPECT_NE(Veld({"list", "p.exe"}, dir()).out.find("  -Q\n"), std::string::npos);
}

// An output whose folder is missing is said to be missing, whichever
// command writes it, and nothing is made.
TEST_F(VeldCliTest, AMissingOutputFolderIsSaidToBeMissing) {
  ASSERT_TRUE(support::WriteFile(dir() / "a.txt", "a"));
  ASSERT_TRUE(support::WriteFile(dir() / "stub", "stub"));
  // The first row spells out its vector type because the type of the loop's list is deduced from
  // it; the second row's plain braces give nothing to deduce from.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"pack", "--stub", "stub", "-o", "x/veld387.exe", "a.txt"},
                                              {"compress", "a.txt", "x/a.lz"}}) {
    const Result r = Veld(args, dir());
    EXPECT_EQ(r.status, 1) << Shown(args);
    // The output is the last argument but one for pack, where the input follows it, and the last
    // for compress. With pack's six arguments that is index 4, "x/veld387.exe", whose file name
    // goes into the expected message.
    EXPECT_EQ(r.err, "veld: x/" + fs::path(args[args.size() - (args[0] == "pack" ? 2 : 1)]).filename().string() +
                         ": the folder x does not exist; make it first\n")
        << Shown(args);
    EXPECT_FALSE(fs::exists(dir() / "x"));
  }
  // Here the parent exists but is a regular file, which must get its own message instead of the
  // one about a missing folder.
  const Result f = Veld({"compress", "a.txt", "a.txt/b.lz"}, dir());
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "veld: a.txt/b.lz: a.txt is not a folder\n");
}

// Status 2 sets a wrong command line apart from status 1, which the other tests expect when the
// command is well formed but its files are not usable.
TEST_F(VeldCliTest, BadUsageExitsTwoWithAHintToHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Inputs such as "a" do not exist, so these rows also require the command line to be judged
  // before files are opened. The numeric rows sit just outside the ranges: 0 and 10 for the level,
  // 257 for the thread count. In "-fx" the f is accepted and only x is reported, together with the
  // word it came in.
  const std::vector<Case> cases = {
      {{"pack", "--bogus", "-o", "x.exe", "a"}, "pack: unknown option --bogus"},
      {{"pack", "-o", "x.exe", "-fx", "a"}, "pack: unknown option -x (in -fx)"},
      {{"pack", "a", "-o"}, "pack: -o needs OUT"},
      {{"pack", "--output"}, "pack: --output needs OUT"},
      {{"pack", "--force=yes", "-o", "x.exe", "a"}, "pack: --force takes no value"},
      {{"pack", "--level=0", "-o", "x.exe", "a"}, "pack: the level is 1 to 9, not \"0\""},
      {{"compress", "-l", "10", "a", "b"}, "compress: the level is 1 to 9, not \"10\""},
      {{"compress", "-T", "x", "a", "b"}, "compress: the thread count is 0 to 256, not \"x\""},
      {{"pack", "--threads=257", "-o", "x.exe", "a"}, "pack: the thread count is 0 to 256, not \"257\""},
      {{"pack", "-o", "x.exe", "a", "-T"}, "pack: -T needs N"},
      {{"decompress", "-9", "a", "b"}, "decompress: unknown option -9"},
      {{"list", "-q", "-v", "veld387.exe"}, "list: -q and -v together"},
      {{"test", "--directory=x", "veld387.exe"}, "test: unknown option --directory"},
      {{"extract", "-C"}, "extract: -C needs DIR"},
      {{"extract", "--salvag", "veld387.exe"}, "extract: unknown option --salvag; did you mean --salvage?"},
      {{"pack", "--levle", "3", "a"}, "pack: unknown option --levle; did you mean --level?"},
      {{"extract", "--levle", "3", "a"}, "extract: unknown option --levle"},  // pack's, not extract's
      {{"pack", "--xy", "a"}, "pack: unknown option --xy"},                   // too short to guess
  };
  for (const Case& c : cases) {
    const Result r = Veld(c.args, dir());
    EXPECT_EQ(r.status, 2) << Shown(c.args) << r.err;
    // The whole of standard error is compared, so a second message would fail too. For {"extract",
    // "-C"} it must be "veld: extract: -C needs DIR (veld extract --help)" and a line end.
    EXPECT_EQ(r.err, "veld: " + c.says + " (veld " + c.args[0] + " --help)\n") << Shown(c.args);
    EXPECT_EQ(r.out, "") << Shown(c.args);
  }
  // A mistyped command gets the one it is closest to, if any is close.
  for (const auto& [given, says] : std::vector<std::pair<std::string, std::string>>{
           {"pakc", "did you mean pack? "}, {"lsit", "did you mean list? "}, {"extarct", "did you mean extract? "},
           {"versoin", "did you mean version? "}, {"frobnicate", ""}}) {
    // A mistyped name must get the same answer whether it is given as the command or as the topic
    // of help.
    for (const std::vector<std::string>& args : {std::vector<std::string>{given}, {"help", given}}) {
      const Result r = Veld(args, dir());
      EXPECT_EQ(r.status, 2) << given;
      // Each non-empty suggestion carries its own trailing space, so the sentence also reads right
      // without one: "unknown command 'frobnicate'; veld help lists them".
      EXPECT_EQ(r.err, "veld: unknown command '" + given + "'; " + says + "veld help lists them\n") << given;
    }
  }
  // Help wins over what follows it, in every form.
  for (const std::vector<std::string>& help : {std::vector<std::string>{"extract", "-fh", "-C"},
                                              {"pack", "--help", "--bogus"}, {"list", "-h"}}) {
    // Without the help option the first two rows would be usage errors: -C lacks its folder and
    // --bogus is unknown. Status 0 shows that reading stopped at the help option.
    const Result r = Veld(help, dir());
    EXPECT_EQ(r.status, 0) << Shown(help) << r.err;
    // Calling rfind with position 0 can match only at the start, so this is a prefix test; the
    // rest of the help text is left open.
    EXPECT_EQ(r.out.rfind("usage: veld " + help[0], 0), 0u) << r.out;
  }
}

}  // namespace

namespace {

// Runs a shell command line in `dir`, "$VELD" standing for the tool.
Result Shell(const std::string& line, const fs::path& dir) {
  // The semicolon matters: the assignment has to be complete before the shell expands "$VELD" in
  // the rest of the line. The status returned is that of the last command in the line, so in a
  // pipe only the last program's failure shows.
  return support::RunProgram({"/bin/sh", "-c", "VELD=" + std::string(VELD_PROGRAM) + "; " + line}, dir);
}

// The same line on a terminal: script(1) gives it one as standard input,
// output and error, and passes on what it writes.
Result OnTerminal(const std::string& line, const fs::path& dir) {
  // Standard output and error both reach the terminal, so messages from either are found in the
  // result's `out`. The terminal may also turn line ends into CR LF, so callers search for text
  // without a line end.
  return support::RunProgram(
      {"/usr/bin/script", "-qfec", "VELD=" + std::string(VELD_PROGRAM) + "; " + line, "/dev/null"}, dir);
}

TEST_F(VeldCliTest, StandardInputServesListTestAndExtractFromAPipeOrAFile) {
  const Result named = Veld({"list", "veld387.exe"}, dir());
  ASSERT_EQ(named.status, 0) << named.err;
  // Each prefix goes in front of "$VELD"; a redirection may stand before the command it applies
  // to. The pipe cannot be sought in while the file can, and both must give the same results.
  for (const std::string from : {"cat veld387.exe | ", "< veld387.exe "}) {
    const Result list = Shell(from + "$VELD list -", dir());
    EXPECT_EQ(list.status, 0) << from << list.err;
    // Equality with the listing of the named file also means that the listing itself does not
    // mention where the installer came from.
    EXPECT_EQ(list.out, named.out) << from;
    const Result test = Shell(from + "$VELD test -", dir());
    EXPECT_EQ(test.status, 0) << from << test.err;
    EXPECT_EQ(test.out.rfind("(standard input): sound: 1 member", 0), 0u) << test.out;
    // These extractions run without -f, so the file left by the previous round has to go first.
    fs::remove_all(dir() / "out");
    fs::create_directory(dir() / "out");
    const Result extract = Shell(from + "$VELD extract -C out - MANUAL.TXT", dir());
    EXPECT_EQ(extract.status, 0) << from << extract.err;
    EXPECT_EQ(ReadFile(dir() / "out/MANUAL.TXT"), ReadFile(kManual)) << from;
  }
  // A truncated installer through a pipe is judged as the file is.
  const Result cut = Shell("head -c 60000 veld387.exe | $VELD test -", dir());
  // A damaged installer gives status 1, not 2, since the command line itself was right.
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err.rfind("veld: (standard input): cut short or damaged: ", 0), 0u) << cut.err;
  const Result empty = Shell("$VELD list - < /dev/null", dir());
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("(standard input): not an installer (0 bytes, shorter than"), std::string::npos) << empty.err;
}

TEST_F(VeldCliTest, PackWritesTheInstallerToStandardOutput) {
  // The pipe's status is cat's, so it says little about pack. The summary and the comparison of
  // the bytes below are what show that pack worked.
  const Result piped = Shell("$VELD pack --stub stub -o - " + kManual + " | cat > piped.exe", dir());
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The summary goes to standard error, beside the data.
  EXPECT_EQ(piped.err.rfind("(standard output): 1 member, 71734 bytes", 0), 0u) << piped.err;
  // SetUp packed the same stub and sample into a named file. Equal bytes mean that the installer
  // depends on neither the output's name nor the time of the run.
  EXPECT_EQ(ReadFile(dir() / "piped.exe"), ReadFile(dir() / "veld387.exe"));
  EXPECT_EQ(Veld({"test", "piped.exe"}, dir()).status, 0);
}

TEST_F(VeldCliTest, BinaryDataIsNeitherWrittenToNorReadFromATerminal) {
  ASSERT_EQ(Veld({"compress", kManual, "m.lzh"}, dir()).status, 0);
  struct Case {
    std::string line;
    std::string says;
  };
  const std::vector<Case> refused = {
      {"$VELD pack --stub stub -o - " + kManual, "pack: binary output is not written to a terminal"},
      {"$VELD compress " + kManual + " -", "compress: binary output is not written to a terminal"},
      {"$VELD decompress m.lzh -", "decompress: binary output is not written to a terminal"},
      {"$VELD decompress - m.txt", "decompress: standard input is a terminal"},
      {"$VELD list -", "list: standard input is a terminal"},
      {"$VELD test -", "test: standard input is a terminal"},
      {"$VELD extract -", "extract: standard input is a terminal"},
  };
  for (const Case& c : refused) {
    // The shell prints the tool's status into the captured text, where the checks look for it
    // beside the message.
    const Result r = OnTerminal(c.line + "; echo status=$?", dir());
    EXPECT_NE(r.out.find("veld: " + c.says), std::string::npos) << c.line << "\n" << r.out;
    EXPECT_NE(r.out.find("status=2"), std::string::npos) << c.line << "\n" << r.out;
  }
  // The refusal of "decompress - m.txt" must come before the output file is created.
  EXPECT_FALSE(fs::exists(dir() / "m.txt"));
  // -f sends it all the same.
  const Result forced = OnTerminal("$VELD decompress -f m.lzh -; echo status=$?", dir());
  EXPECT_NE(forced.out.find("status=0"), std::string::npos) << forced.out;
  // A line of the manual's text shows that the data itself reached the terminal, beyond the status
  // being 0.
  EXPECT_NE(forced.out.find("CHAPTER 1"), std::string::npos);
}

TEST_F(VeldCliTest, DecompressTellsAFileThatIsNotAStream) {
  ASSERT_EQ(Veld({"compress", kManual, "m.lzh"}, dir()).status, 0);
  const std::string stream = ReadFile(dir() / "m.lzh");
  // A stream is a 4-byte length followed by code bytes, so 100 bytes leave 96. At 48 bytes each
  // they decode to at most 4608, far below the stated 71734.
  ASSERT_TRUE(support::WriteFile(dir() / "cut.lzh", stream.substr(0, 100)));
  // The literal is split because "\x7fE" would read the E as another hex digit. Taken as a
  // little-endian length, 7F 45 4C 46 is 0x464C457F, or 1179403647; the file's 70007 bytes less 4
  // leave the 70003 code bytes in the message.
  ASSERT_TRUE(support::WriteFile(dir() / "elf", std::string("\x7f" "ELF\2\1\1", 7) + std::string(70000, '\0')));
  // The explicit count keeps the zero byte, at which a string built from the bare literal would
  // end. The length reads as 0x00905A4D, or 9460301, above the 2880000 bytes that 60000 code bytes
  // could give.
  ASSERT_TRUE(support::WriteFile(dir() / "mz.exe", std::string("MZ\x90\0", 4) + std::string(60000, 'x')));
  ASSERT_TRUE(support::WriteFile(dir() / "zero.lzh", std::string(4, '\0') + "abc"));
  // 0x31 is 49, one more than a single code byte can decode to, which makes this the smallest
  // excess over the limit.
  ASSERT_TRUE(support::WriteFile(dir() / "big.lzh", std::string("\x31\0\0\0", 4) + "a"));
  struct Case {
    std::string file;
    std::string says;  // after "FILE: not a stream: "
  };
  const std::vector<Case> cases = {
      {"elf", "it states a length of 1179403647 bytes, more than its 70003 code bytes can decode to (at most 48 "
              "each); it starts as an ELF program: veld list, test and extract read an installer"},
      {"mz.exe", "it starts as a DOS or Windows program (MZ): veld list, test and extract read an installer"},
      {"cut.lzh", "it states a length of 71734 bytes, more than its 96 code bytes can decode to (at most 48 each)"},
      {"zero.lzh", "its length 0 is below 1"},
      {"big.lzh", "it states a length of 49 bytes, more than its 1 code bytes can decode to"},
  };
  for (const Case& c : cases) {
    // Both ways in must give the same reason; only the name at the front of the message differs.
    for (const bool piped : {false, true}) {
      const Result r = piped ? Shell("cat " + c.file + " | $VELD decompress - out.bin", dir())
                             : Veld({"decompress", c.file, "out.bin"}, dir());
      const std::string name = piped ? "(standard input)" : c.file;
      EXPECT_EQ(r.status, 1) << c.file << r.err;
      EXPECT_EQ(r.err.rfind("veld: " + name + ": not a stream: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir() / "out.bin")) << c.file;
    }
  }
  // 48 bytes from one code byte is possible, so it is judged as a stream.
  ASSERT_TRUE(support::WriteFile(dir() / "edge.lzh", std::string("\x30\0\0\0", 4) + "a"));
  const Result edge = Veld({"decompress", "edge.lzh", "out.bin"}, dir());
  // Only the wording is checked. Whether this one code byte really decodes to 48 bytes is left
  // open, so the status is not tested.
  EXPECT_EQ(edge.err.find("not a stream"), std::string::npos) << edge.err;
}

// -q leaves errors only (and list its listing); -v adds a line per member.
TEST_F(VeldCliTest, QuietAndVerboseOnEveryCommand) {
  fs::create_directory(dir() / "in");
  fs::create_directory(dir() / "in/sub");
  fs::copy_file(kManual, dir() / "in/MANUAL.TXT");
  ASSERT_TRUE(support::WriteFile(dir() / "in/A.TXT", "a"));
  fs::create_directory(dir() / "out");
  struct Case {
    std::vector<std::string> args;
    std::string verbose_says;  // on standard output with -v
  };
  // The order counts: the first row makes the x.exe that the other two read. Each row is run
  // quiet, verbose and plain, so pack and extract need -f to replace their own earlier output.
  const std::vector<Case> cases = {
      {{"pack", "-f", "--stub", "stub", "-o", "x.exe", "in"}, "MANUAL.TXT: 71734 bytes from in/MANUAL.TXT\n"},
      {{"test", "x.exe"}, "checked A.TXT, 1 byte\n"},
      {{"extract", "-f", "-C", "out", "x.exe"}, "out/MANUAL.TXT\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> quiet = c.args, verbose = c.args;
    // The option goes in right after the command name, ahead of the row's own options and files.
    quiet.insert(quiet.begin() + 1, "-q");
    verbose.insert(verbose.begin() + 1, "--verbose");
    const Result q = Veld(quiet, dir());
    EXPECT_EQ(q.status, 0) << Shown(quiet) << q.err;
    EXPECT_EQ(q.out + q.err, "") << Shown(quiet);
    const Result v = Veld(verbose, dir());
    EXPECT_EQ(v.status, 0) << Shown(verbose) << v.err;
    EXPECT_NE(v.out.find(c.verbose_says), std::string::npos) << Shown(verbose) << v.out;
    // The row is run once more as it stands, and -v must print strictly more than that.
    EXPECT_GT(v.out.size(), Veld(c.args, dir()).out.size()) << Shown(verbose);
  }
  // Without -q the subfolder and the name get their note and warning.
  const Result plain = Veld({"pack", "-f", "--stub", "stub", "-o", "x.exe", "in"}, dir());
  EXPECT_NE(plain.err.find("note: in/sub"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("warning: x.exe"), std::string::npos) << plain.err;
  // list -q still lists; list -v adds each member's Bundle offset.
  const Result list = Veld({"list", "x.exe"}, dir());
  EXPECT_EQ(Veld({"list", "-q", "x.exe"}, dir()).out, list.out);
  const Result listv = Veld({"list", "-v", "x.exe"}, dir());
  // A.TXT starts at 0 and takes a 30-byte header plus its 1 byte of data, so MANUAL.TXT starts at
  // 31.
  EXPECT_NE(listv.out.find("      Offset          Size  Name\n           0             1  A.TXT\n"
                           "          31         71734  MANUAL.TXT\n"),
            std::string::npos)
      << listv.out;
  // compress -v and decompress -v tell the sizes on standard error.
  const Result cv = Veld({"compress", "-v", kManual, "m.lzh"}, dir());
  // Even with a named output file the sizes stay off standard output, the same as when the data
  // goes there.
  EXPECT_EQ(cv.out, "");
  EXPECT_NE(cv.err.find(": 71734 bytes -> m.lzh: "), std::string::npos) << cv.err;
  const Result dv = Veld({"decompress", "-v", "m.lzh", "-"}, dir());
  // An exact match shows that no part of the -v line got mixed into the data. Standard output is
  // captured here and is no terminal, so "-" works without -f.
  EXPECT_EQ(dv.out, ReadFile(kManual));
  EXPECT_NE(dv.err.find("bytes -> (standard output): 71734 bytes (the stream is "), std::string::npos) << dv.err;
}

}  // namespace
