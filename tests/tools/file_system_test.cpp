// The tool's file layer held to one contract on every system it is built
// for (on Linux, and under wine for Windows): the renames, the kinds and
// identities of entries, folder handles and their listing, temporaries.
#include "tools/host/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace tools {
namespace {

namespace stdfs = std::filesystem;
using support::ReadFile;
using support::WriteFile;

// Runs the tools' file calls against a real temporary folder and checks the outcome through
// std::filesystem and the support helpers. Each test starts from a.txt (1 byte), b.txt (2 bytes)
// and the empty folder sub, with folder_ open on their parent. Calls that take folder_ get names
// relative to it, and the others get full path strings. Results are errno values, 0 for success,
// on Windows too. A handle that a test opens itself is closed in that test.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directory(dir() / "sub");
    ASSERT_TRUE(WriteFile(dir() / "a.txt", "a"));
    ASSERT_TRUE(WriteFile(dir() / "b.txt", "bb"));
    ASSERT_EQ(fs::OpenFolder(dir().string(), fs::FolderUse::kList, &folder_), 0);
  }
  void TearDown() override {
    // gtest runs TearDown even after a failed assertion in SetUp, so folder_ may still be
    // kNoHandle here. It also runs before the members are destroyed, so the handle is closed
    // before tmp_ goes.
    if (folder_ != fs::kNoHandle) fs::Close(folder_);
  }
  const stdfs::path& dir() const { return tmp_.path(); }

  support::TempDir tmp_{"veld-fs"};
  fs::Handle folder_ = fs::kNoHandle;
};

TEST_F(FileSystemTest, ExclusiveRenameNeverReplacesAndTheReplacingOneDoes) {
  EXPECT_EQ(fs::RenameExclusive(folder_, "a.txt", "b.txt"), EEXIST);
  // The two files differ in content, so these reads would show a refused rename that had still
  // moved or overwritten something.
  EXPECT_EQ(ReadFile(dir() / "a.txt"), "a");
  EXPECT_EQ(ReadFile(dir() / "b.txt"), "bb");
  EXPECT_EQ(fs::RenameExclusive(folder_, "a.txt", "c.txt"), 0);
  EXPECT_FALSE(stdfs::exists(dir() / "a.txt"));
  EXPECT_EQ(fs::RenameReplacing(folder_, "c.txt", "b.txt"), 0);
  // b.txt now holds "a", which came from a.txt by way of c.txt.
  EXPECT_EQ(ReadFile(dir() / "b.txt"), "a");
  EXPECT_EQ(fs::RenameExclusive(folder_, "missing", "d.txt"), ENOENT);
  EXPECT_EQ(fs::Remove(folder_, "b.txt"), 0);
  EXPECT_EQ(fs::Remove(folder_, "b.txt"), ENOENT);
}

TEST_F(FileSystemTest, KindsSizesAndIdentities) {
  // A second name for the same file, so that the keys can be shown to follow the file and not its
  // name.
  stdfs::create_hard_link(dir() / "a.txt", dir() / "second.txt");
  struct Case {
    std::string name;
    int err;
    fs::Kind kind;
  };
  const std::vector<Case> cases = {
      {"a.txt", 0, fs::Kind::kFile},
      {"sub", 0, fs::Kind::kFolder},
      {"missing", ENOENT, fs::Kind::kOther},
  };
  for (const Case& c : cases) {
    fs::Info at, entry, path;
    EXPECT_EQ(fs::StatAt(folder_, c.name, &at), c.err) << c.name;
    EXPECT_EQ(fs::StatEntry((dir() / c.name).string(), &entry), c.err) << c.name;
    EXPECT_EQ(fs::StatPath((dir() / c.name).string(), &path), c.err) << c.name;
    EXPECT_EQ(fs::Exists((dir() / c.name).string()), c.err == 0) << c.name;
    // After an error the Info structs are not looked at.
    if (c.err != 0) continue;
    for (const fs::Info* i : {&at, &entry, &path}) EXPECT_EQ(i->kind, c.kind) << c.name;
    EXPECT_EQ(at.key, path.key) << c.name;
  }
  fs::Info a, b, second;
  ASSERT_EQ(fs::StatAt(folder_, "a.txt", &a), 0);
  ASSERT_EQ(fs::StatAt(folder_, "b.txt", &b), 0);
  ASSERT_EQ(fs::StatAt(folder_, "second.txt", &second), 0);
  EXPECT_EQ(a.size, 1);
  EXPECT_EQ(b.size, 2);
  EXPECT_EQ(a.key, second.key);  // one file under two names
  EXPECT_FALSE(a.key == b.key);
}

TEST_F(FileSystemTest, InputsReadWholeAndAtOffsets) {
  // The length 5 counts x, 0x1A, CR, LF and y. A text-mode read on Windows would stop at the 0x1A
  // and turn CR LF into LF.
  const std::string data = std::string("x\x1a\r\ny", 5) + std::string(70000, 'z');
  ASSERT_TRUE(WriteFile(dir() / "in.bin", data));
  fs::Handle h;
  fs::Info info;
  ASSERT_EQ(fs::OpenInput((dir() / "in.bin").string(), &h, &info), 0);
  EXPECT_EQ(info.kind, fs::Kind::kFile);
  EXPECT_EQ(info.size, static_cast<int64_t>(data.size()));
  // Ten bytes more than the file, so the last Read still has room and its 0 means end of file, not
  // a full buffer.
  std::string got(data.size() + 10, '\0');
  size_t n = 0, total = 0;
  do {
    ASSERT_EQ(fs::Read(h, got.data() + total, got.size() - total, &n), 0);
    total += n;
  } while (n > 0);
  EXPECT_EQ(got.substr(0, total), data);  // binary: 0x1A and CR LF as they are
  char four[4];
  // The loop above has read to the end, so this shows that ReadAt goes by its own offset: bytes 1
  // to 4.
  ASSERT_EQ(fs::ReadAt(h, four, 4, 1, &n), 0);
  EXPECT_EQ(std::string(four, n), std::string("\x1a\r\ny", 4));
  // Reading at offset 70005, exactly the size, succeeds with no bytes.
  ASSERT_EQ(fs::ReadAt(h, four, 4, static_cast<int64_t>(data.size()), &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(fs::Close(h), 0);
  EXPECT_EQ(fs::OpenInput((dir() / "missing").string(), &h, &info), ENOENT);
}

TEST_F(FileSystemTest, FoldersOpenOnlyAsFoldersAndListTheirEntries) {
  fs::Handle h;
  EXPECT_EQ(fs::OpenFolder((dir() / "a.txt").string(), fs::FolderUse::kReach, &h), ENOTDIR);
  EXPECT_EQ(fs::OpenSubFolder(folder_, "a.txt", &h), ENOTDIR);
  EXPECT_EQ(fs::OpenSubFolder(folder_, "missing", &h), ENOENT);
  ASSERT_EQ(fs::OpenSubFolder(folder_, "sub", &h), 0);
  // Written after the handle was opened, and still expected in the listing.
  ASSERT_TRUE(WriteFile(dir() / "sub" / "inner.txt", "i"));
  std::vector<fs::Entry> entries;
  ASSERT_EQ(fs::ListFolder(h, &entries), 0);
  // One entry also means that "." and ".." are not reported.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "inner.txt");
  EXPECT_FALSE(entries[0].link);
  fs::Close(h);

  entries.clear();
  ASSERT_EQ(fs::ListFolder(folder_, &entries), 0);
  std::vector<std::string> names;
  for (const fs::Entry& e : entries) names.push_back(e.name);
  // Sorted because the test expects no particular order from the listing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
}

// Folders made with their parents, under a UTF-8 name (which Windows must
// get as the same characters, not as the ANSI code page's), doubled and
// trailing separators; an existing folder is fine, a file in the way is not.
TEST_F(FileSystemTest, MakeFoldersMakesTheMissingParents) {
  const std::string base = dir().string();
  EXPECT_EQ(fs::MakeFolders(base + "/Caf\xC3\xA9/x//y/"), 0);
  EXPECT_EQ(fs::MakeFolders(base + "/Caf\xC3\xA9/x"), 0);
  EXPECT_EQ(fs::MakeFolders(base + "/sub"), 0);
  fs::Info info;
  ASSERT_EQ(fs::StatPath(base + "/Caf\xC3\xA9/x/y", &info), 0);
  EXPECT_EQ(info.kind, fs::Kind::kFolder);
  std::vector<fs::Entry> entries;
  ASSERT_EQ(fs::ListFolder(folder_, &entries), 0);
  // The listing must give the name back as the same UTF-8 bytes.
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const fs::Entry& e) { return e.name == "Caf\xC3\xA9"; }));
  // A file is refused alike as the last part of the path and as a parent: ENOTDIR, not EEXIST.
  EXPECT_EQ(fs::MakeFolders(base + "/a.txt"), ENOTDIR);
  EXPECT_EQ(fs::MakeFolders(base + "/a.txt/deeper"), ENOTDIR);
#ifdef _WIN32
  EXPECT_EQ(fs::MakeFolders(base + "\\back\\slashed"), 0);
  ASSERT_EQ(fs::StatPath(base + "/back/slashed", &info), 0);
  EXPECT_EQ(info.kind, fs::Kind::kFolder);
#endif
}

TEST_F(FileSystemTest, TemporariesAreFreshFilesRemovedOrRenamed) {
  std::string first, second;
  fs::Handle h1, h2;
  int slot1 = -1, slot2 = -1;
  ASSERT_EQ(fs::CreateTemporary(folder_, ".out.part-", &first, &h1, &slot1), 0);
  // Made while the first is still open and under the same prefix, so both the name and the slot
  // must differ.
  ASSERT_EQ(fs::CreateTemporary(folder_, ".out.part-", &second, &h2, &slot2), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(".out.part-", 0), 0u) << first;
  // Ten characters of prefix and six more, 16 in all.
  EXPECT_EQ(first.size(), std::string(".out.part-").size() + 6);
  EXPECT_NE(slot1, slot2);
  ASSERT_EQ(fs::WriteAll(h1, "done", 4), 0);
  EXPECT_EQ(fs::SetMode(h1, 0666), 0);
  EXPECT_EQ(fs::Sync(h1), 0);
  EXPECT_EQ(fs::Close(h1), 0);
  EXPECT_EQ(fs::RenameExclusive(folder_, first, "out"), 0);
  // Each slot is given up only once its temporary name is gone, here by the rename and below by
  // the removal.
  fs::ForgetTemporary(slot1);
  EXPECT_EQ(ReadFile(dir() / "out"), "done");
  fs::Close(h2);
  EXPECT_EQ(fs::Remove(folder_, second), 0);
  fs::ForgetTemporary(slot2);
  std::vector<fs::Entry> entries;
  ASSERT_EQ(fs::ListFolder(folder_, &entries), 0);
  // Neither temporary name may remain.
  EXPECT_EQ(entries.size(), 4u);  // a.txt, b.txt, sub, out

  fs::Handle spool;
  // No name is handed back, so the bytes are read through the handle that wrote them, from offset
  // 0.
  ASSERT_EQ(fs::CreateAnonymous(&spool), 0);
  ASSERT_EQ(fs::WriteAll(spool, "spooled", 7), 0);
  char back[7];
  size_t n = 0;
  ASSERT_EQ(fs::ReadAt(spool, back, 7, 0, &n), 0);
  EXPECT_EQ(std::string(back, n), "spooled");
  fs::Close(spool);
}

TEST(FileSystemNames, SeparatorsOfThisSystem) {
  EXPECT_TRUE(fs::IsSeparator('/'));
#ifdef _WIN32
  EXPECT_TRUE(fs::IsSeparator('\\'));
#else
  // On Linux a backslash is an ordinary character in a file name.
  EXPECT_FALSE(fs::IsSeparator('\\'));
#endif
  EXPECT_FALSE(fs::IsSeparator(':'));
  EXPECT_FALSE(fs::IsSeparator('.'));
}

}  // namespace
}  // namespace tools
