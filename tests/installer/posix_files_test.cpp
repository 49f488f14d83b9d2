/*
 * Drives the POSIX file layer against real temporary folders: names are mapped and matched without
 * case, files are opened under numbers, and failures go to a handler that throws them with the
 * caller's location. FAILURE_OF turns such a throw into its error number, with 0 for a call that
 * did not fail. The first fixture checks the calls one by one. The second runs the same calls on
 * two Files objects, one with room for buffering and one without, and compares them. Files are
 * closed before their contents are checked on disk, because writes may still be held until then.
 */
#include "platform/posix/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "bundle/dos_errors.h"
#include "fixture.h"
#include "throwing_handler.h"

namespace {

using fixture::Bytes;
using namespace platform;
using namespace posix;
using posix::Files;  // not the face interface platform::Files

// Passed wherever the location does not matter. Tests that check a location use other values, so a
// mix-up between the two would show.
constexpr Location kHere{0x1234, 0x5678};

class PosixFilesTest : public ::testing::Test {
 protected:
  fixture::TempDir dir_;
  ThrowingHandler handler_;
  // Declared after dir_ and handler_ because it is built from both, and so it is also destroyed
  // before them.
  Files files_{dir_.path(), handler_};

  // Takes the lowest free number, so the first file open in a test gets 1. The number stays taken
  // until CloseFiles; a failed open leaves it free.
  int Open(const std::string& name) {
    const int n = files_.NextFreeFileNumber();
    files_.OpenFile(name, n, kHere);
    return n;
  }
  void MakeReadOnly(const std::string& name) { chmod((dir_ / name).c_str(), 0444); }
};

TEST_F(PosixFilesTest, OpenCreatesAnEmptyFileUnderItsDosName) {
  const int n = Open("new.txt");
  EXPECT_EQ(files_.FileSize(n, kHere), 0);
  Open("ABCDEFGHIJKL");
  // An empty list closes every open file, not none.
  files_.CloseFiles({});
  EXPECT_EQ(fixture::List(dir_.path()), (std::vector<std::string>{"ABCDEFGH.IJK", "NEW.TXT"}));
}

TEST_F(PosixFilesTest, ReopenFindsTheFileWhateverItsCase) {
  fixture::WriteFile(dir_ / "Data.Bin", Bytes(5, 'x'));
  const int n = Open("DATA.bin");
  EXPECT_EQ(files_.FileSize(n, kHere), 5);
  files_.CloseFiles({});
  // The file keeps the spelling it has on disk, and no DATA.BIN appears beside it.
  EXPECT_EQ(fixture::List(dir_.path()), std::vector<std::string>{"Data.Bin"});
}

// Opening does not empty an existing file: ten new bytes over a hundred old ones leave the other
// ninety in place.
TEST_F(PosixFilesTest, WritingAtTheStartNeverShortens) {
  fixture::WriteFile(dir_ / "OLD.DAT", Bytes(100, 'o'));
  const int n = Open("OLD.DAT");
  const Bytes fresh(10, 'n');
  files_.WriteBytes(n, fresh.data(), 10, kHere);
  EXPECT_EQ(files_.FilePosition(n, kHere), 10);
  files_.CloseFiles({n});
  Bytes expected(100, 'o');
  std::fill(expected.begin(), expected.begin() + 10, 'n');
  EXPECT_EQ(fixture::ReadFile(dir_ / "OLD.DAT"), expected);
}

TEST_F(PosixFilesTest, ReadOnlyFileReadsButRefusesWrites) {
  fixture::WriteFile(dir_ / "RO.TXT", Bytes(20, 'r'));
  MakeReadOnly("RO.TXT");
  // Opening a read-only file succeeds; the refusal comes only with the first write that has bytes
  // to store.
  const int n = Open("ro.txt");
  uint8_t buf[32];
  EXPECT_EQ(files_.ReadBytes(n, buf, 32, kHere), 20);
  EXPECT_EQ(FAILURE_OF(files_.WriteBytes(n, buf, 1, kHere)), bundle::kPathFileAccessError);
  // An empty write writes nothing, so it has nothing to refuse.
  EXPECT_EQ(FAILURE_OF(files_.WriteBytes(n, buf, 0, kHere)), 0);
}

TEST_F(PosixFilesTest, ReadsStopAtTheEnd) {
  fixture::WriteFile(dir_ / "F", support::RandomBytes(42, 1));
  const int n = Open("F");
  uint8_t buf[64];
  files_.SeekTo(n, 30, kHere);
  // Of the 42 bytes 12 are left after position 30, so a read of 30 gives 12 and the next gives 0.
  // A short read is a normal result, not a failure.
  EXPECT_EQ(files_.ReadBytes(n, buf, 30, kHere), 12);
  EXPECT_EQ(files_.ReadBytes(n, buf, 30, kHere), 0);
  files_.SeekTo(n, 1000, kHere);
  // The position may lie past the end, so what is left can be negative, here -958. Size and
  // position have to be signed for this difference to work.
  EXPECT_EQ(files_.FileSize(n, kHere) - files_.FilePosition(n, kHere), 42 - 1000);
  EXPECT_EQ(files_.ReadBytes(n, buf, 10, kHere), 0);
  EXPECT_EQ(files_.FileSize(n, kHere), 42);  // a seek past the end does not extend
}

TEST_F(PosixFilesTest, FileNumbers) {
  EXPECT_EQ(files_.NextFreeFileNumber(), 1);
  const int a = Open("A");
  const int b = Open("B");
  EXPECT_EQ(b, 2);
  files_.CloseFiles({a});
  // The lowest free number is handed out again, even though 2 is still in use.
  EXPECT_EQ(files_.NextFreeFileNumber(), 1);
  files_.CloseFiles({0, 7, 300});  // never opened: passed over
  files_.CloseFiles({});
  EXPECT_EQ(files_.NextFreeFileNumber(), 1);
}

// One call that must fail. The text names the row in the test output, since the calls themselves
// cannot be printed.
struct Misuse {
  const char* what;
  std::function<void(Files&)> run;
  int error;
};

TEST_F(PosixFilesTest, MisusesFailWithTheirNumbers) {
  fixture::WriteFile(dir_ / "RO.TXT", Bytes(3, 'r'));
  MakeReadOnly("RO.TXT");
  // A directory gives two different errors: opening it is an access error, while deleting it
  // reports that no such file was found.
  mkdir((dir_ / "SUBDIR").c_str(), 0755);
  // Stays open through the whole table, since the rows for a number in use, a negative seek and
  // deleting an open file depend on it.
  const int open_one = Open("OPEN.TXT");
  const Misuse cases[] = {
      {"number 256", [](Files& f) { f.OpenFile("X", 256, kHere); }, bundle::kBadFileNameOrNumber},
      {"number 0", [](Files& f) { f.OpenFile("X", 0, kHere); }, bundle::kBadFileNameOrNumber},
      {"empty name", [](Files& f) { f.OpenFile("", 5, kHere); }, bundle::kBadFileNameOrNumber},
      {"number in use", [&](Files& f) { f.OpenFile("Y", open_one, kHere); }, bundle::kFileAlreadyOpen},
      {"second dot", [](Files& f) { f.OpenFile("A.B.C", 5, kHere); }, bundle::kBadFileName},
      {"forbidden", [](Files& f) { f.OpenFile("A|B", 5, kHere); }, bundle::kBadFileName},
      {"drive", [](Files& f) { f.OpenFile("D:X", 5, kHere); }, bundle::kDeviceUnavailable},
      {"no directory", [](Files& f) { f.OpenFile("NODIR\\X", 5, kHere); }, bundle::kPathNotFound},
      {"directory", [](Files& f) { f.OpenFile("SUBDIR", 5, kHere); }, bundle::kPathFileAccessError},
      {"negative seek", [&](Files& f) { f.SeekTo(open_one, -1, kHere); }, bundle::kBadRecordNumber},
      {"closed number", [](Files& f) { f.FileSize(9, kHere); }, bundle::kBadFileNameOrNumber},
      {"delete missing", [](Files& f) { f.DeleteFile("GONE.TMP", kHere); }, bundle::kFileNotFound},
      {"delete directory", [](Files& f) { f.DeleteFile("SUBDIR", kHere); }, bundle::kFileNotFound},
      {"delete open", [](Files& f) { f.DeleteFile("open.txt", kHere); }, bundle::kFileAlreadyOpen},
      {"delete read-only", [](Files& f) { f.DeleteFile("RO.TXT", kHere); },
       bundle::kPathFileAccessError},
  };
  // The rows share one Files object, and several use number 5. A failed open that kept its number
  // would make the next of these rows report a file already open.
  for (const Misuse& c : cases) EXPECT_EQ(FAILURE_OF(c.run(files_)), c.error) << c.what;
  EXPECT_TRUE(fixture::Exists(dir_ / "RO.TXT"));
}

TEST_F(PosixFilesTest, FailureCarriesTheCallersLocation) {
  try {
    // The open passes kHere, so the location checked below can only have come from SeekTo.
    files_.SeekTo(Open("A"), -5, Location{0xBEEF, 0x0042});
    FAIL() << "no failure";
  } catch (const Failed& f) {
    EXPECT_EQ(f.where.segment, 0xBEEF);
    EXPECT_EQ(f.where.offset, 0x0042);
  }
}

TEST_F(PosixFilesTest, DeleteFindsTheFileWhateverItsCase) {
  fixture::WriteFile(dir_ / "veld.tmp", Bytes(1, 'v'));
  files_.DeleteFile("VELD.TMP", kHere);
  EXPECT_FALSE(fixture::Exists(dir_ / "veld.tmp"));
}

TEST_F(PosixFilesTest, CreateOutputFile) {
  fixture::WriteFile(dir_ / "TempVeld.tmp", Bytes(50, 't'));
  // Empties an existing file, found without regard to case. It returns a handle, or 0 on failure.
  const uint16_t h = files_.CreateOutputFile("TempVeld.tmp");
  ASSERT_NE(h, 0);
  EXPECT_EQ(fixture::ReadFile(dir_ / "TempVeld.tmp").size(), 0u);
  EXPECT_EQ(files_.CloseHandle(h), 0);
  // Outside the table: a file number is still free and CloseFiles leaves it.
  EXPECT_EQ(files_.NextFreeFileNumber(), 1);

  MakeReadOnly("TempVeld.tmp");
  // The read-only file and the name that cannot be mapped both give 0 and do not reach the
  // handler, so a caller has to check the result.
  EXPECT_EQ(files_.CreateOutputFile("TEMPVELD.TMP"), 0);
  EXPECT_EQ(files_.CreateOutputFile("A.B.C"), 0);

  const uint16_t fresh = files_.CreateOutputFile("out.tmp");
  ASSERT_NE(fresh, 0);
  files_.CloseHandle(fresh);
  // A file that did not exist before is created under its upper-case name.
  EXPECT_TRUE(fixture::Exists(dir_ / "OUT.TMP"));
}

TEST_F(PosixFilesTest, CutFileShortensOnlyALongerWritableFile) {
  fixture::WriteFile(dir_ / "LONG", Bytes(100, 'l'));
  const int n = Open("LONG");
  // CutFile cuts at the current position, so the seek decides the new length.
  files_.SeekTo(n, 40, kHere);
  files_.CutFile(n, kHere);
  EXPECT_EQ(files_.FileSize(n, kHere), 40);
  // Position 90 is past the new end of 40, and the cut must not lengthen the file to reach it.
  files_.SeekTo(n, 90, kHere);
  files_.CutFile(n, kHere);
  EXPECT_EQ(files_.FileSize(n, kHere), 40);

  fixture::WriteFile(dir_ / "RO", Bytes(100, 'r'));
  MakeReadOnly("RO");
  const int r = Open("RO");
  // The position is 0, so a cut would empty the file. On a read-only file the call does nothing
  // and reports no failure.
  files_.CutFile(r, kHere);
  EXPECT_EQ(files_.FileSize(r, kHere), 100);
}

TEST_F(PosixFilesTest, IoLogRecordsReadsAndWrites) {
  std::vector<IoRecord> log;
  files_.SetIoLog(&log);
  const int n = Open("LOG");
  uint8_t buf[8] = {};
  files_.WriteBytes(n, buf, 8, kHere);
  files_.SeekTo(n, 0, kHere);
  files_.ReadBytes(n, buf, 5, kHere);
  // Opening and seeking leave no record; the log holds only the write and the read, in the order
  // they were made.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].op, 'w');
  EXPECT_EQ(log[0].count, 8);
  EXPECT_EQ(log[1].op, 'r');
  EXPECT_EQ(log[1].count, 5);
}

TEST_F(PosixFilesTest, OneFileOpensUnderOneNumberOnly) {
  fixture::WriteFile(dir_ / "A.TXT", Bytes(3, 'a'));
  const int a = Open("A.TXT");
  // A hard link gives the same file a second name, so the layer has to recognise an open file by
  // its identity and not by its name.
  ASSERT_EQ(link((dir_ / "A.TXT").c_str(), (dir_ / "ALIAS.TXT").c_str()), 0);
  // A second name of the open file: already open, before its own refusal.
  EXPECT_EQ(FAILURE_OF(Open("alias.txt")), bundle::kFileAlreadyOpen);
  files_.CloseFiles({a});
  // With the first name closed, the open is still refused, because a file with more than one link
  // could be changed under its other name.
  EXPECT_EQ(FAILURE_OF(Open("alias.txt")), bundle::kPathFileAccessError);
  EXPECT_EQ(files_.NextFreeFileNumber(), 1);
}

TEST_F(PosixFilesTest, OwnNamesAreRefusedOnlyToMembers) {
  // Without a kind the name is treated as a member's, and the installer's own names are refused in
  // any case before anything is created, as the empty folder below shows.
  EXPECT_EQ(FAILURE_OF(files_.OpenFile("VELD.TMP", 1, kHere)), bundle::kFileAlreadyOpen);
  EXPECT_EQ(FAILURE_OF(files_.OpenFile("tempveld.tmp", 1, kHere)), bundle::kFileAlreadyOpen);
  EXPECT_EQ(FAILURE_OF(files_.OpenFile("veld387.exe", 1, kHere)), bundle::kFileAlreadyOpen);
  // The folder in front makes this a different file, so the lookup goes on and fails on the
  // missing SUB instead.
  EXPECT_EQ(FAILURE_OF(files_.OpenFile("SUB\\VELD.TMP", 1, kHere)), bundle::kPathNotFound);  // not ours
  EXPECT_EQ(fixture::List(dir_.path()), std::vector<std::string>{});
  // The same name opens when the caller says it is the temporary file.
  files_.OpenFile("veld.tmp", 1, kHere, FileKind::kTemporary);
  files_.CloseFiles({});
  EXPECT_EQ(fixture::List(dir_.path()), std::vector<std::string>{"VELD.TMP"});
}

TEST_F(PosixFilesTest, OnlyTheExecutableIsReachedThroughASymlink) {
  fixture::TempDir outside;
  fixture::WriteFile(outside / "real", Bytes(4, 'x'));
  ASSERT_EQ(symlink((outside / "real").c_str(), (dir_ / "LINK").c_str()), 0);
  // Each call refuses the link in its own way: the opens with an access error, the delete as if
  // there were no such file, and CreateOutputFile with 0.
  EXPECT_EQ(FAILURE_OF(files_.OpenFile("link", 1, kHere)), bundle::kPathFileAccessError);
  EXPECT_EQ(FAILURE_OF(files_.OpenFile("link", 1, kHere, FileKind::kTemporary)),
            bundle::kPathFileAccessError);
  EXPECT_EQ(FAILURE_OF(files_.DeleteFile("link", kHere)), bundle::kFileNotFound);
  EXPECT_EQ(files_.CreateOutputFile("link"), 0);
  files_.OpenFile("link", 1, kHere, FileKind::kExecutable);
  EXPECT_EQ(files_.FileSize(1, kHere), 4);
  files_.CloseFiles({});
  // Following the link in CreateOutputFile would have emptied the file outside the folder, so its
  // contents are checked at the end.
  EXPECT_EQ(fixture::ReadFile(outside / "real"), Bytes(4, 'x'));
}

TEST_F(PosixFilesTest, CreateOutputFileLeavesASecondNameAlone) {
  fixture::WriteFile(dir_ / "TempVeld.tmp", Bytes(9, 't'));
  ASSERT_EQ(link((dir_ / "TempVeld.tmp").c_str(), (dir_ / "OTHER").c_str()), 0);
  // Both names share one file, so emptying it here would also destroy OTHER. The call gives 0
  // before it changes anything.
  EXPECT_EQ(files_.CreateOutputFile("TEMPVELD.TMP"), 0);
  EXPECT_EQ(fixture::ReadFile(dir_ / "OTHER"), Bytes(9, 't'));
}

TEST_F(PosixFilesTest, LookupsFollowTheRunsOwnCreatesAndDeletes) {
  // Case variants in byte order: "B.txt" before "b.TXT"; the folder is read
  // once, and what the run changes afterwards is still seen.
  fixture::WriteFile(dir_ / "b.TXT", Bytes(1, '2'));
  fixture::WriteFile(dir_ / "B.txt", Bytes(1, '1'));
  // Tells which file a name found by its first byte, '1' or '2'. The byte starts as 0 and stays so
  // for an empty file.
  auto first_byte = [&](const std::string& name) {
    uint8_t c = 0;
    const int n = Open(name);
    files_.ReadBytes(n, &c, 1, kHere);
    files_.CloseFiles({n});
    return c;
  };
  EXPECT_EQ(first_byte("b.txt"), '1');
  // Delete picks by the same order as open, so B.txt goes first and b.TXT is what the next lookup
  // finds.
  files_.DeleteFile("B.TXT", kHere);
  EXPECT_EQ(first_byte("B.TXT"), '2');
  files_.DeleteFile("B.TXT", kHere);
  EXPECT_EQ(FAILURE_OF(files_.DeleteFile("b.txt", kHere)), bundle::kFileNotFound);
  EXPECT_EQ(first_byte("b.txt"), 0);  // created anew, empty: nothing read
  files_.DeleteFile("b.txt", kHere);
  EXPECT_EQ(fixture::List(dir_.path()), std::vector<std::string>{});
}

// Rooms for reads ahead and held writes change how data moves, never what
// the layer's callers get: the same calls with and without them give the
// same results, the same files and the same failures, in the same place.
class RoomTest : public ::testing::Test {
 protected:
  fixture::TempDir plain_dir_, room_dir_;
  ThrowingHandler handler_;
  Files plain_{plain_dir_.path(), handler_};
  Files room_{room_dir_.path(), handler_};
  // Only room_ gets the buffers, and plain_ is the reference. The sizes differ, so reaching the
  // end of one room does not coincide with reaching the end of the other.
  void SetUp() override { room_.UseRoom(1000, 700); }
};

TEST_F(RoomTest, AnyMixOfCallsGivesWhatItGivesWithoutRoom) {
  const Bytes seed = support::RandomBytes(5000, 11);
  fixture::WriteFile(plain_dir_ / "A.DAT", seed);
  fixture::WriteFile(room_dir_ / "A.DAT", seed);
  // The fixed seed makes each run the same, so a failure reported by round and operation can be
  // reproduced.
  std::mt19937 random(5);
  // Writes come from two locations, so pieces that follow one another in a file do not always
  // belong to the same caller.
  constexpr Location kWrite{0x0001, 0x0002}, kOther{0x0003, 0x0004};
  for (int round = 0; round < 3000; ++round) {
    const int file = 1 + static_cast<int>(random() % 2);
    const int op = static_cast<int>(random() % 10);
    // Sizes around the rooms' and the pieces the installer moves.
    const int sizes[] = {1, 4, 30, 699, 700, 701, 999, 1000, 1001, 2500};
    // The sizes lie just below, at and just above 700 and 1000, where a buffer fills up or is
    // bypassed, and at small and large values away from them.
    const int count = sizes[random() % 10];
    for (Files* f : {&plain_, &room_}) {
      // Files are only closed all together in this test, so a free number 1 means that both are
      // closed and must be opened again. B.DAT does not exist at first and is created here.
      if (f->NextFreeFileNumber() == 1) {
        f->OpenFile("A.DAT", 1, kHere);
        f->OpenFile("B.DAT", 2, kHere);
      }
    }
    // Makes the same call on both objects and compares the results. Random values are drawn
    // outside the call, since drawing them inside would give the two objects different work.
    auto both = [&](auto&& call) {
      const auto a = call(plain_);
      const auto b = call(room_);
      ASSERT_EQ(a, b) << "round " << round << ", op " << op;
    };
    switch (op) {
      case 0: case 1: case 2:
        both([&](Files& f) {
          Bytes got(static_cast<size_t>(count));
          // Cuts the buffer to the bytes really read, so the comparison covers the length and the
          // contents but not the unused rest.
          got.resize(static_cast<size_t>(f.ReadBytes(file, got.data(), count, kHere)));
          return got;
        });
        break;
      case 3: case 4: case 5: {
        const Bytes data = support::RandomBytes(static_cast<size_t>(count), static_cast<uint32_t>(round));
        both([&](Files& f) {
          f.WriteBytes(file, data.data(), count, op == 5 ? kOther : kWrite);
          return f.FilePosition(file, kHere);
        });
        break;
      }
      case 6: {
        // Reaches up to 8999 in a file that starts with 5000 bytes, so later reads and writes also
        // happen past the end.
        const int32_t to = static_cast<int32_t>(random() % 9000);
        both([&](Files& f) {
          f.SeekTo(file, to, kHere);
          return f.FilePosition(file, kHere);
        });
        break;
      }
      case 7:
        both([&](Files& f) { return f.FileSize(file, kHere); });
        break;
      case 8:
        // Cuts and closes are made rarer by a second draw of one in eight, which leaves longer
        // runs of reads and writes for the buffers to build up.
        if (random() % 8 == 0) both([&](Files& f) { f.CutFile(file, kHere); return 0; });
        break;
      case 9:
        if (random() % 8 == 0) {
          both([&](Files& f) { f.CloseFiles({}); return 0; });
          // After a close nothing may be held any more, so the two files must agree on disk in the
          // middle of the run too.
          EXPECT_EQ(fixture::ReadFile(room_dir_ / "A.DAT"), fixture::ReadFile(plain_dir_ / "A.DAT"));
        }
        break;
    }
    // A failed ASSERT in the lambda leaves only the lambda, so the test has to stop here itself.
    if (HasFatalFailure()) return;
  }
  plain_.CloseFiles({});
  room_.CloseFiles({});
  for (const char* name : {"A.DAT", "B.DAT"}) {
    EXPECT_EQ(fixture::ReadFile(room_dir_ / name), fixture::ReadFile(plain_dir_ / name)) << name;
  }
}

// A file-size limit stands in for a full medium: the write that runs into
// it fails with "Disk full" in its own place, and the file keeps what fit.
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
    // EFBIG instead, which the layer can report.
    old_signal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    // Only the soft limit is lowered, because a process may raise that again up to the hard limit.
    // The limit holds for the whole process, so an object of this class should live only briefly.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~SizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_;
  sighandler_t old_signal_;
};

TEST_F(RoomTest, AHeldWriteFailsInItsOwnPlaceBeforeAnyLaterFailure) {
  constexpr Location kWrite{0x00AA, 0x00BB};
  const Bytes piece = support::RandomBytes(300, 3);
  fixture::WriteFile(room_dir_ / "IN.DAT", piece);
  fixture::WriteFile(plain_dir_ / "IN.DAT", piece);
  // Pieces of 300 into a file limited in size, a read of another file
  // after each, then a call that fails of its own accord. Under 1000 bytes
  // a held write runs into the limit when the next write hands it on;
  // under 500 both pieces are still held when the other call fails.
  struct Case {
    rlim_t limit;
    int pieces;
  };
  // With a limit of 1000 three pieces fit and the fourth keeps 100 of its bytes. With 500 the
  // second piece keeps 200. Both pieces together are 600 bytes and fit the room of 700, so the
  // buffered run gets past its writes without a failure.
  for (const Case c : {Case{1000, 6}, Case{500, 2}}) {
    auto run = [&](Files& f, const fixture::TempDir& dir) {
      // Number 0 stands for no failure, so a run that unexpectedly succeeds fails the checks
      // below.
      Failed failure{0, {}};
      {
        SizeLimit limit(c.limit);
        try {
          f.OpenFile("IN.DAT", 1, kHere);
          f.OpenFile("OUT.DAT", 2, kHere);
          for (int k = 0; k < c.pieces; ++k) {
            f.WriteBytes(2, piece.data(), 300, kWrite);
            uint8_t b[10];
            // Work on another file comes between the writes, so a held write has to remember its
            // own location.
            f.SeekTo(1, 0, kHere);
            f.ReadBytes(1, b, 10, kHere);
          }
          // Fails by itself with a bad file number. The held pieces must be written out first, so
          // that the earlier write's failure is the one reported.
          f.ReadBytes(9, nullptr, 1, kHere);  // never opened
        } catch (const Failed& failed) {
          failure = failed;
        }
        // Closed while the limit still holds, or bytes still held could be written past it and the
        // size check below would fail.
        f.CloseFiles({});
      }
      EXPECT_EQ(fixture::ReadFile(dir / "OUT.DAT").size(), c.limit);
      return failure;
    };
    const Failed plain = run(plain_, plain_dir_);
    const Failed room = run(room_, room_dir_);
    EXPECT_EQ(plain.number, bundle::kDiskFull) << c.limit;
    EXPECT_EQ(room.number, bundle::kDiskFull) << c.limit;
    // The failure must name the write, although with a limit of 500 it came to light in a call
    // that passed kHere.
    EXPECT_EQ(room.where.segment, kWrite.segment) << c.limit;
    EXPECT_EQ(room.where.offset, kWrite.offset) << c.limit;
    EXPECT_EQ(fixture::ReadFile(room_dir_ / "OUT.DAT"), fixture::ReadFile(plain_dir_ / "OUT.DAT"));
    // Removed in both folders so that the next case starts with an empty output file again.
    std::remove((plain_dir_ / "OUT.DAT").c_str());
    std::remove((room_dir_ / "OUT.DAT").c_str());
  }
}

}  // namespace
