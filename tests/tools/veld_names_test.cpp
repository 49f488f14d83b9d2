// veld pack's member names end to end: every unusable name told in one
// run with a free suggestion, NAME=FILE, --rename, folder arguments, the
// warning for an installer not named veld387.exe, and the help commands.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using support::ReadFile;
using support::Result;

std::vector<std::string> LinesOf(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

class VeldNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only listed and extracted here, never run.
    Write("stub", "not a program");
  }

  void Write(const fs::path& rel, const std::string& data) {
    fs::create_directories((dir() / rel).parent_path());
    ASSERT_TRUE(support::WriteFile(dir() / rel, data)) << rel;
  }
  Result Veld(std::vector<std::string> args) {
    args.insert(args.begin(), VELD_PROGRAM);
    return support::RunProgram(args, dir());
  }
  // pack --stub stub -o OUT, then the arguments.
  Result Pack(const std::string& out, std::vector<std::string> args) {
    args.insert(args.begin(), {"pack", "--stub", "stub", "-o", out});
    return Veld(args);
  }
  // The member names `veld list` shows, in order.
  std::vector<std::string> Members(const std::string& exe) {
    const Result r = Veld({"list", exe});
    EXPECT_EQ(r.status, 0) << r.err;
    // A header line, a line per member, then the totals.
    std::vector<std::string> names;
    const std::vector<std::string> lines = LinesOf(r.out);
    for (size_t i = 1; i < lines.size() && lines[i].rfind("    ", 0) == 0; ++i) {
      names.push_back(lines[i].substr(lines[i].find_last_of(' ') + 1));
    }
    if (!names.empty()) names.pop_back();
    return names;
  }
  // What extract writes, by file name.
  std::map<std::string, std::string> Extracted(const std::string& exe) {
    const fs::path out = dir() / "x";
    fs::remove_all(out);
    fs::create_directories(out);
    const Result r = Veld({"extract", "-C", out.string(), exe});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(out)) m[e.path().filename().string()] = ReadFile(e.path());
    return m;
  }
  const fs::path& dir() const { return tmp_.path(); }

  support::TempDir tmp_;
};

// Every fault of a folder full of unusable names, one line each, and each
// suggestion free of the others and of the members that keep their names.
TEST_F(VeldNamesTest, EveryUnusableNameIsToldOnceWithAFreeSuggestion) {
  struct Case {
    std::string file;
    std::string reason;
    std::string suggestion;
    bool quoted = false;  // the suggestion needs quotes in a shell
  };
  // In the byte order a folder is packed in.
  const std::vector<Case> cases = {
      {"\x01" "CTL.TXT", "the control character 0x01", "CTL.TXT", true},
      {" LEAD.TXT", "a blank at its start or end", "LEAD.TXT", true},
      {".profile", "no name before the dot", "PROFILE"},
      {"A+B.TXT", "the character '+' is not allowed in DOS names", "AB.TXT"},
      {"ABC.", "a dot with no extension after it (the installer would write it as ABC)", "ABC"},
      {"ABCDEFGHIJKL", "the name part is longer than 8 characters (the installer would write it as ABCDEFGH.IJK)",
       "ABCDEFGH"},
      {"DEL\x7F.TXT", "the control character DEL (127)", "DEL.TXT", true},
      {"LONG.TEXT", "the extension is longer than 3 characters (the installer would write it as LONG.TEX)", "LONG.TEX"},
      {"NBSP.TX\xFF", "a no-break space (0xFF in code page 437) at its start or end: it looks like a blank", "NBSP.TX"},
      {"TEMPVELD.TMP", "the installer's own file name (it has that file open while it extracts)", "TEMPVE_1.TMP"},
      {"TWO.DOT.TXT", "a second dot", "TWODOT.TXT"},
      {"a;b.txt", "the character ';' is not allowed in DOS names", "AB_1.TXT", true},  // AB.TXT is taken above
      {"con.txt", "the name of a DOS device (the installer would write into the device, not a file)", "CON_1.TXT"},
      {"longfilename.txt", "the name part is longer than 8 characters", "LONGFI_2.TXT"},
      {"same.txt", "the same member name as in/SAME.TXT (DOS names do not tell upper from lower case)", "SAME_1.TXT"},
      {"veld.tmp", "the installer's own file name (it has that file open while it extracts)", "VELD_1.TMP"},
  };
  // Kept as they are, and in the way of the plain suggestions.
  const std::vector<std::string> kept = {"LONGFI_1.TXT", "LONGFILE.TXT", "SAME.TXT"};
  for (const std::string& k : kept) Write("in/" + k, "kept " + k);
  for (const Case& c : cases) Write("in/" + c.file, "data of " + c.file);

  const Result r = Pack("veld387.exe", {"in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string want;
  for (const Case& c : cases) {
    const std::string q = c.quoted ? "'" : "";
    want += "veld: " + std::string("in/") + c.file + ": member name \"" + c.file + "\": " + c.reason + "; pack it as " +
            q + c.suggestion + "=in/" + c.file + q + ", or use --rename\n";
  }
  // The messages show control characters (and bytes that are not UTF-8) escaped.
  for (const auto& [raw, shown] : {std::pair<std::string, std::string>{"\x01", "\\x01"}, {"\x7F", "\\x7F"}, {"\xFF", "\\xFF"}}) {
    for (size_t at; (at = want.find(raw)) != std::string::npos;) want.replace(at, 1, shown);
  }
  EXPECT_EQ(r.err, want);
  EXPECT_FALSE(fs::exists(dir() / "veld387.exe"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 2) << "only stub and in/";

  // --rename takes exactly those suggestions and tells each.
  const Result n = Pack("veld387.exe", {"--rename", "in"});
  ASSERT_EQ(n.status, 0) << n.err;
  EXPECT_EQ(n.err, "");
  std::vector<std::string> mapping = LinesOf(n.out);
  ASSERT_EQ(mapping.size(), cases.size() + 1) << n.out;
  std::set<std::string> unique(kept.begin(), kept.end());
  std::map<std::string, std::string> expect;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string shown = "in/" + cases[i].file;
    for (const auto& [raw, esc] : {std::pair<char, std::string>{'\x01', "\\x01"}, {'\x7F', "\\x7F"}, {'\xFF', "\\xFF"}}) {
      if (const size_t at = shown.find(raw); at != std::string::npos) shown.replace(at, 1, esc);
    }
    EXPECT_EQ(mapping[i], shown + " -> " + cases[i].suggestion);
    EXPECT_TRUE(unique.insert(cases[i].suggestion).second) << cases[i].suggestion;
    expect[cases[i].suggestion] = "data of " + cases[i].file;
  }
  for (const std::string& k : kept) expect[k] = "kept " + k;
  EXPECT_EQ(Veld({"test", "veld387.exe"}).status, 0);
  EXPECT_EQ(Extracted("veld387.exe"), expect);
}

// The temporary file of a run killed outright is named, not packed.
TEST_F(VeldNamesTest, TemporaryFileOfAKilledRunIsNotPacked) {
  Write("in/A.TXT", "a");
  Write("in/.veld387.exe.part-Ab3dEf", "half");
  Write("in/.notes.part-toolong", "kept");  // not veld's form: a name fault as ever
  const Result r = Pack("veld387.exe", {"--rename", "in"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "veld: note: in/.veld387.exe.part-Ab3dEf: the temporary file of a veld run that was killed, "
                   "not packed; 'rm in/.veld387.exe.part-Ab3dEf' removes it\n");
  EXPECT_EQ(Members("veld387.exe").size(), 2u);
}

TEST_F(VeldNamesTest, NameEqualsFileStoresTheFileUnderThatName) {
  Write("notes about it.txt", "notes");
  Write("a=b", "equals");
  const Result r = Pack("veld387.exe", {"notes.txt=notes about it.txt", "EQ.DAT=a=b", "EQ2.DAT=./a=b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Members("veld387.exe"), (std::vector<std::string>{"NOTES.TXT", "EQ.DAT", "EQ2.DAT"}));
  EXPECT_EQ(Extracted("veld387.exe"),
            (std::map<std::string, std::string>{{"NOTES.TXT", "notes"}, {"EQ.DAT", "equals"}, {"EQ2.DAT", "equals"}}));

  // A NAME is checked by the same rules; --rename never changes it. A '/'
  // (on Windows also a '\') before the '=' makes the whole argument a file
  // name.
  struct Case {
    std::string arg;
    std::string line;
  };
  const std::vector<Case> cases = {
#ifdef _WIN32
      {"SUB\\X.TXT=a=b", "veld: SUB\\X.TXT=a=b: No such file or directory"},
#else
      {"SUB\\X.TXT=a=b",
       "veld: a=b: member name \"SUB\\X.TXT\": a folder part ('\\'): members go into the installer's own folder; "
       "pack it as X.TXT=a=b"},
#endif
      {"=a=b", "veld: a=b: member name \"\": the name is empty; pack it as FILE=a=b"},
      {"LONGNAME1.TXT=a=b",
       "veld: a=b: member name \"LONGNAME1.TXT\": the name part is longer than 8 characters; "
       "pack it as LONGNAME.TXT=a=b"},
      {"X.TXT=", "veld: X.TXT=: no file after the '='"},
      {"X.TXT=missing", "veld: missing: No such file or directory"},
      {"./a=b",
       "veld: ./a=b: member name \"a=b\": the character '=' is not allowed in DOS names; pack it as AB=./a=b, or use "
       "--rename"},
  };
  for (const Case& c : cases) {
    for (const bool rename : {false, true}) {
      if (rename && c.arg == "./a=b") continue;  // renamed, below
      std::vector<std::string> args = {c.arg};
      if (rename) args.insert(args.begin(), "--rename");
      const Result e = Pack("out.exe", args);
      EXPECT_EQ(e.status, 1) << c.arg;
      EXPECT_EQ(e.err, c.line + "\n") << c.arg;
      EXPECT_FALSE(fs::exists(dir() / "out.exe")) << c.arg;
    }
  }
  const Result n = Pack("veld387.exe", {"-f", "--rename", "./a=b"});
  ASSERT_EQ(n.status, 0) << n.err;
  EXPECT_EQ(n.out.substr(0, n.out.find('\n')), "./a=b -> AB");
  EXPECT_EQ(Members("veld387.exe"), (std::vector<std::string>{"AB"}));
}

// FIFOs and symbolic links: POSIX only.
#ifndef _WIN32
TEST_F(VeldNamesTest, AFolderGivesItsFilesButNotItsSubfolders) {
  Write("docs/README.TXT", "read me");
  Write("docs/copying", "copying");
  Write("docs/deep/INNER.TXT", "inner");
  fs::create_directories(dir() / "docs/empty");
  ASSERT_EQ(::mkfifo((dir() / "docs/pipe").c_str(), 0600), 0);
  fs::create_symlink("README.TXT", dir() / "docs/link.txt");
  Write("EXTRA.BIN", "extra");
  const Result r = Pack("veld387.exe", {"docs/", "EXTRA.BIN"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "veld: note: docs/deep: a subfolder, not packed (pack takes only the files directly in a folder)\n"
            "veld: note: docs/empty: a subfolder, not packed (pack takes only the files directly in a folder)\n"
            "veld: note: docs/pipe: not a regular file, not packed\n");
  // Byte order within the folder; a link to a file is that file.
  EXPECT_EQ(Members("veld387.exe"), (std::vector<std::string>{"README.TXT", "COPYING", "LINK.TXT", "EXTRA.BIN"}));
  EXPECT_EQ(Extracted("veld387.exe"), (std::map<std::string, std::string>{{"README.TXT", "read me"},
                                                                          {"COPYING", "copying"},
                                                                          {"LINK.TXT", "read me"},
                                                                          {"EXTRA.BIN", "extra"}}));

  const Result e = Pack("out.exe", {"docs/empty"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "veld: docs/empty: no regular files to pack in it\n");
  EXPECT_FALSE(fs::exists(dir() / "out.exe"));
}
#endif

TEST_F(VeldNamesTest, AnInstallerNotNamedVeld387IsWrittenWithAWarning) {
  Write("A.TXT", "a");
  fs::create_directories(dir() / "sub");
  const std::string warning = ": the installer runs only under the name veld387.exe; rename it before running it\n";
  for (const std::string out : {"veld387.exe", "VELD387.EXE", "sub/Veld387.Exe", "out.exe", "veld387.exe.bak",
                                "sub/veld387"}) {
    const bool named = out == "veld387.exe" || out == "VELD387.EXE" || out == "sub/Veld387.Exe";
    const Result r = Pack(out, {"A.TXT"});
    EXPECT_EQ(r.status, 0) << out << r.err;
    EXPECT_EQ(r.err, named ? "" : "veld: warning: " + out + warning) << out;
    EXPECT_TRUE(fs::is_regular_file(dir() / out)) << out;
    fs::remove(dir() / out);
  }
}

TEST_F(VeldNamesTest, HelpAndVersionAsCommands) {
  const Result help = Veld({"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(Veld({"help"}).out, help.out);
  EXPECT_EQ(Veld({"help", "--help"}).out, help.out);
  EXPECT_NE(help.out.find("veld help COMMAND"), std::string::npos) << help.out;
  const Result version = Veld({"--version"});
  ASSERT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("veld ", 0), 0u) << version.out;
  EXPECT_EQ(Veld({"version"}).out, version.out);
  for (const std::string command : {"pack", "list", "test", "extract", "compress", "decompress"}) {
    const Result h = Veld({"help", command});
    EXPECT_EQ(h.status, 0) << command;
    EXPECT_EQ(h.out, Veld({command, "--help"}).out) << command;
    EXPECT_EQ(h.out.rfind("usage: veld " + command, 0), 0u) << h.out;
  }
  // The defaults are told.
  const std::string pack = Veld({"help", "pack"}).out;
  for (const std::string fact : {"compression level (default 6)", "linux (the default", "(the default writes one)",
                                 "--rename", "NAME=FILE", "subfolders are not entered"}) {
    EXPECT_NE(pack.find(fact), std::string::npos) << fact << "\n" << pack;
  }
  EXPECT_NE(Veld({"help", "compress"}).out.find("compression level (default 6)"), std::string::npos);
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"help", "nope"}, {"help", "pack", "list"}}) {
    const Result r = Veld(bad);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(LinesOf(r.err).size(), 1u) << r.err;
  }
}

// A blank inside a name is a name no one can type at a DOS prompt: refused
// with a suggestion, unless NAME=FILE gives it on purpose (then a warning).
// Suggestions keep the code page's letters and come quoted for a shell
// where they need it; --rename tells its mapping only when the run succeeds.
TEST_F(VeldNamesTest, BlanksQuotesAndCodePageLettersInSuggestions) {
  Write("in/a b.txt", "ab");
  Write("in/Release Notes (final) v2.txt", "notes");
  const Result r = Pack("veld387.exe", {"in/a b.txt", "in/Release Notes (final) v2.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "veld: in/a b.txt: member name \"a b.txt\": a blank inside it: the installer writes it, but no one can "
            "type it at a DOS prompt; pack it as 'AB.TXT=in/a b.txt', or use --rename\n"
            "veld: in/Release Notes (final) v2.txt: member name \"Release Notes (final) v2.txt\": a blank inside it: "
            "the installer writes it, but no one can type it at a DOS prompt; pack it as "
            "'RELEASEN.TXT=in/Release Notes (final) v2.txt', or use --rename\n");
  EXPECT_FALSE(fs::exists(dir() / "veld387.exe"));

  // On purpose: stored as given, with a warning.
  const Result n = Pack("veld387.exe", {"A B.TXT=in/a b.txt"});
  ASSERT_EQ(n.status, 0) << n.err;
  EXPECT_EQ(n.err, "veld: warning: in/a b.txt: member name \"A B.TXT\" holds a blank: the installer writes it, but no "
                   "one can type it at a DOS prompt\n");
  EXPECT_EQ(Extracted("veld387.exe"), (std::map<std::string, std::string>{{"A B.TXT", "ab"}}));

  // A '~' may be a longer name's 8.3 alias on Windows: packed, with a warning.
  Write("in/PROGRA~1.TXT", "p");
  const Result t = Pack("veld387.exe", {"-f", "in/PROGRA~1.TXT"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.err, "veld: warning: in/PROGRA~1.TXT: member name \"PROGRA~1.TXT\" holds a '~': on Windows it may be "
                   "the 8.3 alias of a longer name, and the installer then writes into that file\n");

  // --rename's mapping only from a run that wrote the installer.
  const Result fail = Pack("veld387.exe", {"--rename", "in/a b.txt"});
  EXPECT_EQ(fail.status, 1);
  EXPECT_EQ(fail.out, "");
  EXPECT_NE(fail.err.find("already exists"), std::string::npos) << fail.err;
  const Result ok = Pack("veld387.exe", {"-f", "--rename", "in/a b.txt"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out.substr(0, ok.out.find('\n')), "in/a b.txt -> AB.TXT");

#ifndef _WIN32
  // Letters the code page has stay in a suggestion.
  Write("in/CAFÉ.TXT2", "cafe");
  const Result c = support::RunProgram(
      {"/usr/bin/env", "LC_ALL=C.UTF-8", VELD_PROGRAM, "pack", "--stub", "stub", "-o", "c.exe", "in/CAFÉ.TXT2"},
      dir());
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("; pack it as CAFÉ.TXT=in/CAFÉ.TXT2, or use --rename"), std::string::npos) << c.err;
#endif
}

}  // namespace
