// How the installer moves data: the Payload copy and the member copies,
// counted through the layer's log of reads and writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "installer/extract_bundle.h"
#include "installer/installer.h"
#include "platform/posix/console.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "throwing_handler.h"

namespace {

using fixture::Bytes;

class Quiet {
 public:
  Quiet() : fd_(open("/dev/null", O_WRONLY)), console_(fd_) {}
  ~Quiet() { close(fd_); }
  posix::Console& console() { return console_; }

 private:
  // Must stay declared before console_, which is built from it: members are initialised in the
  // order of their declaration.
  int fd_;
  posix::Console console_;
};

// Keeps the order of the log, so comparing the result checks the sequence of pieces as well as
// their sizes.
std::vector<int> Counts(const std::vector<posix::IoRecord>& log, char op) {
  std::vector<int> counts;
  for (const posix::IoRecord& r : log) {
    if (r.op == op) counts.push_back(r.count);
  }
  return counts;
}

class CopyPieces : public ::testing::TestWithParam<size_t> {};

// The payload is written straight after the load image, and CopyPayload must find where it starts
// by itself.
TEST_P(CopyPieces, MovesThePayloadInPiecesOfTenThousand) {
  const size_t length = GetParam();
  fixture::TempDir dir;
  const Bytes payload = support::RandomBytes(length, 7);
  Bytes exe = fixture::Prefix();
  exe.insert(exe.end(), payload.begin(), payload.end());
  fixture::WriteFile(dir / "veld387.exe", exe);

  Quiet quiet;
  ThrowingHandler handler;
  posix::Files files(dir.path(), handler);
  posix::Process process;
  installer::ProgramEnd end(quiet.console(), process);
  auto installer = std::make_unique<installer::Installer>(quiet.console(), files, end);
  std::vector<posix::IoRecord> log;
  // The log is attached just before the copy, so it holds the reads and writes of CopyPayload
  // alone.
  files.SetIoLog(&log);
  installer->CopyPayload();

  // A length of 267554 gives 26 full pieces and one of 7554. For 30000 there are exactly three, so
  // an extra empty read at the end would fail the test.
  std::vector<int> expected(length / 10000, 10000);
  if (length % 10000 != 0) expected.push_back(static_cast<int>(length % 10000));
  EXPECT_EQ(Counts(log, 'r'), expected);
  EXPECT_EQ(Counts(log, 'w'), expected);
  EXPECT_EQ(fixture::ReadFile(dir / "VELD.TMP"), payload);
  EXPECT_EQ(files.NextFreeFileNumber(), 1);  // both files closed
}

INSTANTIATE_TEST_SUITE_P(Lengths, CopyPieces, ::testing::Values(1, 30000, 267554),
                         [](const ::testing::TestParamInfo<CopyPieces::ParamType>& info) { return "Bytes" + std::to_string(info.param); });

TEST(ExtractPieces, CopiesEachMemberInPiecesOfTenThousand) {
  fixture::TempDir dir;
  // The sizes cover the edges: many pieces with a rest, exactly one full piece, less than a piece,
  // and no data.
  const std::vector<fixture::Member> members = {
      {"BIG.DAT", support::TextLike(300175, 1), {}},
      {"TENK.BIN", support::RandomBytes(10000, 2), {}},
      {"SMALL.TXT", support::TextLike(23, 3), {}},
      {"EMPTY.TXT", {}, {}},
  };
  fixture::WriteFile(dir / "TempVeld.tmp", fixture::MakeBundle(members));

  Quiet quiet;
  ThrowingHandler handler;
  posix::Files files(dir.path(), handler);
  std::vector<posix::IoRecord> log;
  files.SetIoLog(&log);
  uint8_t piece[installer::CopyChunk];
  installer::ExtractBundle("TempVeld.tmp", files, quiet.console(), handler, piece);

  std::vector<int> big(30, 10000);
  big.push_back(175);
  std::vector<int> expected_writes = big;
  // TENK.BIN fills one piece and must not be followed by an empty write; EMPTY.TXT adds no write
  // at all.
  expected_writes.push_back(10000);
  expected_writes.push_back(23);
  EXPECT_EQ(Counts(log, 'w'), expected_writes);
  // Each header is one read of 30, then the member's pieces.
  std::vector<int> expected_reads = {30};
  expected_reads.insert(expected_reads.end(), big.begin(), big.end());
  // Headers and data of TENK.BIN and SMALL.TXT, then the header of EMPTY.TXT. Nothing comes after
  // it, so reaching the end of the Bundle must leave no record in the log.
  expected_reads.insert(expected_reads.end(), {30, 10000, 30, 23, 30});
  EXPECT_EQ(Counts(log, 'r'), expected_reads);
  for (const fixture::Member& m : members) EXPECT_EQ(fixture::ReadFile(dir / m.name), m.data) << m.name;
  // Number 1 is free again only if the Bundle was closed, and no member may still hold it either.
  EXPECT_EQ(files.NextFreeFileNumber(), 1);
}

}  // namespace
