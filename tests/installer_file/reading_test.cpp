// The payload scan over installers made in memory: each kind of damage
// and the one verdict it gets, read errors, the member walk and the
// two-members-one-file check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle_header.h"
#include "installer_file/payload.h"
#include "installer_file/same_file.h"
#include "installer_file/trailer.h"
#include "installer_file/writer.h"

namespace installer_file {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A stub that is no program: the library never runs it.
Stub PlainStub() { return Stub{Bytes(1000, 'S'), "stub"}; }

// The members cover three sizes: a 14-byte text, no bytes at all, and 4000 numbered lines that
// come to 130,890 bytes. Tests compare names and bytes by position, so the order counts, and the
// number of members sets the trailer size that damage offsets are reckoned from.
std::vector<MemoryMember> ThreeMembers() {
  std::string big;
  for (int i = 0; i < 4000; ++i) big += "line " + std::to_string(i) + " of a text that repeats\n";
  return {{"README.TXT", Text("read me first\n")}, {"EMPTY.DAT", {}}, {"BIG.TXT", Text(big)}};
}

// Uses EXPECT, not ASSERT, because a gtest ASSERT can't be used in a function that returns a
// value. After a failed write the caller still gets whatever bytes reached the sink, so look at
// this failure first when later checks fail too. With `check` false the file ends with its stream
// and has no check trailer.
Bytes Installer(const std::vector<MemoryMember>& members, bool check = true) {
  MemorySink sink;
  WriterOptions options;
  options.check = check;
  EXPECT_TRUE(WriteInstaller(sink, PlainStub(), members, options).ok());
  return sink.bytes;
}

// Hears the walk: each member's name, size and bytes.
struct Collector : bundle::BundleVisitor {
  struct Seen {
    std::string name;
    int64_t size;
    Bytes data;
  };
  std::vector<Seen> seen;
  // Starts a record with no data yet. An empty member such as EMPTY.DAT keeps it that way and
  // compares equal to its empty input.
  void OnEntry(const bundle::BundleEntry& e) override { seen.push_back({e.name, e.size, {}}); }
  void OnMemberData(const bundle::BundleEntry&, const uint8_t* data, size_t size) override {
    // Appends, so a member may arrive in several pieces. It relies on OnEntry having come first
    // for this member: back() on an empty vector is undefined.
    seen.back().data.insert(seen.back().data.end(), data, data + size);
  }
  void OnMemberEnd(const bundle::BundleEntry&) override {}
  void OnProblem(const bundle::BundleProblem&) override {}
};

TEST(PayloadScan, WalksTheMembersTheWriterPutIn) {
  const std::vector<MemoryMember> members = ThreeMembers();
  const Bytes file = Installer(members);
  MemorySource source(file, "setup.exe");
  Collector walk;
  PayloadReport report;
  std::vector<std::pair<std::string, bool>> verdicts;
  // The last argument is called with a member and whether it matches the check trailer; the
  // verdicts are kept in call order to be compared by index below.
  const Status s = ScanPayload(source, &walk, report, {}, [&](const bundle::BundleEntry& e, bool matches) {
    verdicts.emplace_back(e.name, matches);
  });
  ASSERT_TRUE(s.ok()) << s.line;
  EXPECT_TRUE(report.sound()) << report.fault;
  EXPECT_TRUE(report.checked);
  EXPECT_EQ(report.entries, 3);
  // The count from the walk and the count the trailer gives are separate fields, and both must
  // come to three.
  EXPECT_EQ(report.trailer_members, 3);
  EXPECT_EQ(report.trailer_bytes, trailer::SizeFor(3));
  // Stops here on a wrong count, since the loop indexes walk.seen by the members' positions.
  ASSERT_EQ(walk.seen.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(walk.seen[i].name, members[i].name);
    EXPECT_EQ(walk.seen[i].size, static_cast<int64_t>(members[i].bytes.size()));
    EXPECT_EQ(walk.seen[i].data, members[i].bytes);
    // at() throws when there are too few verdicts, which gtest reports as a failure, where []
    // would read past the end.
    EXPECT_EQ(verdicts.at(i), std::make_pair(members[i].name, true));
  }
  // Finding the trailer on its own must give the same start and member count as the full scan did.
  trailer::Found found;
  ASSERT_TRUE(FindTrailer(source, found).ok());
  EXPECT_TRUE(found.intact);
  EXPECT_EQ(found.members, 3);
  EXPECT_EQ(found.start, report.trailer_start);
}

// One kind of damage: how the file is changed, and the verdict.
struct Case {
  const char* what;
  std::function<void(Bytes& file)> change;
  Code code;          // of the status
  const char* fault;  // in the status line when it fails, else in the report's fault; "" for sound
};

// Damage to a file that still counts as an installer leaves the status kOk and is told in
// report.fault. Only a file that can't be taken for an installer fails the status, and then the
// text is in the status line.
TEST(PayloadScan, EachKindOfDamageHasItsVerdict) {
  const std::vector<MemoryMember> members = ThreeMembers();
  const int64_t trailer_size = trailer::SizeFor(3);
  const size_t payload = static_cast<size_t>(bundle::PayloadOffset);
  // Has three members, like the file under test, so both trailers are the same size and one can
  // replace the other without moving anything else.
  const Bytes other = Installer({{"OTHER.TXT", Text("another installer")}, {"B", Text("b")}, {"C", Text("c")}});
  // Offsets are taken from a fixed end of the file: the program from 0, the stream from `payload`,
  // the trailer back from the file's end. The stream opens with a 4-byte length, so `payload`
  // itself hits that field while `payload + 40` falls in the code after it. Each XOR flips a
  // single bit and leaves the file size alone.
  const Case cases[] = {
      {"untouched", [](Bytes&) {}, Code::kOk, ""},
      {"bytes appended", [](Bytes& f) { f.insert(f.end(), {'x', 'y', 'z'}); }, Code::kOk,
       "3 bytes at the end of the file are not part of the stream or its check trailer"},
      {"the end cut off", [](Bytes& f) { f.erase(f.end() - 10, f.end()); }, Code::kOk, "the check trailer is cut short"},
      {"a record changed", [&](Bytes& f) { f[f.size() - static_cast<size_t>(trailer_size) + 16] ^= 1; }, Code::kOk,
       "the check trailer is damaged: its own CRC-32 does not match"},
      {"the program changed", [](Bytes& f) { f[10] ^= 1; }, Code::kOk,
       "damaged: the installer program (file offsets 0 to 53949) does not match its SHA-256"},
      {"the length field changed", [&](Bytes& f) { f[payload] ^= 1; }, Code::kOk,
       "damaged: the stream's length field gives"},
      {"a code byte changed", [&](Bytes& f) { f[payload + 40] ^= 0x10; }, Code::kOk, " at Bundle offset "},
      {"another installer's trailer",
       [&](Bytes& f) {
         f.resize(f.size() - static_cast<size_t>(trailer_size));
         // Counts back from the other file's end with this file's trailer size, which is right
         // only while both hold the same number of members.
         f.insert(f.end(), other.end() - trailer_size, other.end());
       },
       Code::kOk, "the check trailer is another installer's"},
      {"shorter than the program part", [](Bytes& f) { f.resize(100); }, Code::kNotInstaller,
       "setup.exe: not an installer (100 bytes, shorter than an installer's 53950-byte program part)"},
      {"no stream",
       [&](Bytes& f) {
         // Cuts right after the program part, then adds six zero bytes: four make a length field
         // of 0 and two follow it. With fewer than four the case would end in the "too few"
         // verdict instead.
         f.resize(payload);
         f.insert(f.end(), {0, 0, 0, 0, 0, 0});
       },
       Code::kNotInstaller, "setup.exe: not an installer (its stream's length field gives 0"},
      {"a Payload of 2 bytes", [&](Bytes& f) { f.resize(payload + 2); }, Code::kNotInstaller,
       "setup.exe: not an installer (its Payload holds 2 bytes, too few for the stream's 4-byte length)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so one change can't carry over into the next.
    Bytes file = Installer(members);
    c.change(file);
    MemorySource source(file, "setup.exe");
    PayloadReport report;
    const Status s = ScanPayload(source, nullptr, report);
    EXPECT_EQ(s.code, c.code) << s.line;
    const std::string& said = s.ok() ? report.fault : s.line;
    // An empty expectation needs its own exact check: find("") succeeds on any text, so a sound
    // file with a false fault would pass.
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.fault), std::string::npos) << said;
    }
  }
}

// The two large digests made beside the pass, as a browser's second
// worker makes them: the stream's from the file, the Bundle's from the
// bytes handed over; `spoil` flips a byte of the one named.
class Beside : public DigestsBeside {
 public:
  Beside(const Source& file, std::string spoil = "") : file_(file), spoil_(std::move(spoil)) {}
  // `to` is exclusive, so the range holds to - from bytes. They are read from the file again
  // rather than taken from the scan.
  void Stream(int64_t from, int64_t to) override {
    ++told;
    Bytes bytes(static_cast<size_t>(to - from));
    EXPECT_TRUE(ReadAll(file_, from, bytes.data(), bytes.size()).ok());
    stream_.Update(bytes.data(), bytes.size());
  }
  void Bundle(const uint8_t* data, size_t size) override { bundle_.Update(data, size); }
  void Settle(PayloadReport& report) {
    // When Stream was never called, this is the digest of no bytes. Settling must then leave the
    // fault that the scan already found as it is.
    Sha256::Digest stream = stream_.Final(), bundle = bundle_.Final();
    // Flips one bit of a 32-byte digest, so the data stays whole and only the comparison can fail.
    if (spoil_ == "stream") stream[7] ^= 1;
    if (spoil_ == "bundle") bundle[30] ^= 1;
    SettleDigests(report, stream, bundle);
  }
  int told = 0;

 private:
  const Source& file_;
  std::string spoil_;
  Sha256 stream_, bundle_;
};

// Every verdict is the same with the digests made beside the pass, and a
// digest that does not match is told as the pass tells it. A member above
// the lane's threshold takes its CRC-32 on the lane while the Bundle's
// bytes go beside.
TEST(PayloadScan, DigestsMadeBesideGiveTheSameVerdict) {
  std::vector<MemoryMember> members = ThreeMembers();
  std::string large;
  // Adds lines until the text reaches 300,000 bytes. The numbers jump about: i = 1 gives 7919, i =
  // 2 gives 15838 - 10007 = 5831. About 27,500 lines are needed, so i * 7919 stays far below the
  // int limit.
  for (int i = 0; large.size() < 300000; ++i) large += std::to_string(i * 7919 % 10007) + " large\n";
  // The fourth member makes the trailer SizeFor(4) in this test; the offsets of the last code byte
  // and of the stream's end depend on it.
  members.push_back({"LARGE.TXT", Text(large)});
  const size_t payload = static_cast<size_t>(bundle::PayloadOffset);
  const std::pair<const char*, std::function<void(Bytes&)>> changes[] = {
      {"untouched", [](Bytes&) {}},
      {"bytes appended", [](Bytes& f) { f.push_back('x'); }},
      {"the program changed", [](Bytes& f) { f[10] ^= 1; }},
      {"a code byte changed", [&](Bytes& f) { f[payload + 40] ^= 0x10; }},
      {"the last code byte changed", [&](Bytes& f) { f[f.size() - static_cast<size_t>(trailer::SizeFor(4)) - 1] ^= 1; }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Bytes file = Installer(members);
    change(file);
    MemorySource source(file, "setup.exe");
    PayloadReport alone;
    // The plain scan is the yardstick: it makes its own digests, so nothing is left awaiting, and
    // its fault and flags are what the other way must reproduce.
    ASSERT_TRUE(ScanPayload(source, nullptr, alone).ok());
    EXPECT_FALSE(alone.awaiting);
    Beside beside(source);
    PayloadReport report;
    ASSERT_TRUE(ScanPayload(source, nullptr, report, {}, {}, &beside).ok());
    // At most once, not exactly once: a scan that has already found damage may have no use for the
    // stream's digest.
    EXPECT_LE(beside.told, 1);
    // The report isn't final until the digests are settled, so the comparisons have to come after
    // this.
    beside.Settle(report);
    EXPECT_FALSE(report.awaiting);
    EXPECT_EQ(report.fault, alone.fault);
    EXPECT_EQ(report.checked, alone.checked);
    EXPECT_EQ(report.intact, alone.intact);
    EXPECT_EQ(report.rest_lost, alone.rest_lost);
  }
  const Bytes file = Installer(members);
  MemorySource source(file, "setup.exe");
  // The last offset is inclusive, hence the -1: the stream ends on the byte before the trailer.
  const std::string stream_end = std::to_string(file.size() - static_cast<size_t>(trailer::SizeFor(4)) - 1);
  const std::pair<const char*, std::string> spoiled[] = {
      {"stream", "damaged: the stream (file offsets 53950 to " + stream_end +
                     ") does not match its SHA-256 in the check trailer"},
      {"bundle", "damaged: the Bundle does not match its SHA-256 in the check trailer"},
  };
  for (const auto& [which, fault] : spoiled) {
    SCOPED_TRACE(which);
    Beside beside(source, which);
    PayloadReport report;
    ASSERT_TRUE(ScanPayload(source, nullptr, report, {}, {}, &beside).ok());
    // The file is untouched, so the scan finds no fault and must be waiting for digests. Without
    // that, Settle would have nothing to decide and the spoiled digest would go unnoticed.
    ASSERT_TRUE(report.awaiting);
    EXPECT_TRUE(report.checked);
    beside.Settle(report);
    EXPECT_EQ(report.fault, fault);
  }
}

TEST(PayloadScan, WithoutATrailerOnlyTheStreamIsJudged) {
  const Bytes file = Installer(ThreeMembers(), false);
  MemorySource source(file);
  PayloadReport report;
  ASSERT_TRUE(ScanPayload(source, nullptr, report).ok());
  EXPECT_TRUE(report.sound()) << report.fault;
  EXPECT_FALSE(report.checked);
  // -1 stands for no trailer, which keeps it apart from a trailer that counts zero members. The
  // report is sound yet not checked.
  EXPECT_EQ(report.trailer_members, -1);
  EXPECT_EQ(report.entries, 3);
}

// A source that fails from an offset on, as a bad sector would.
class FailingSource : public MemorySource {
 public:
  FailingSource(const Bytes& bytes, int64_t from) : MemorySource(bytes, "disk"), from_(from) {}
  int Read(int64_t offset, uint8_t* out, size_t size, size_t* got) const override {
    // A read that reaches past `from_` fails whole, even if it starts before it. With from_ = 10,
    // ten bytes at offset 0 succeed and eleven fail.
    if (offset + static_cast<int64_t>(size) > from_) return 5;
    return MemorySource::Read(offset, out, size, got);
  }
  std::string ErrorLine(int error) const override { return "disk: error " + std::to_string(error); }

 private:
  int64_t from_;
};

TEST(PayloadScan, AReadErrorIsTheSourcesOwnLine) {
  const Bytes file = Installer(ThreeMembers());
  // One failure in each part of the file: the program, the stream and, five bytes before the end,
  // the trailer.
  for (const int64_t from : std::vector<int64_t>{10, bundle::PayloadOffset + 100, static_cast<int64_t>(file.size()) - 5}) {
    SCOPED_TRACE(from);
    FailingSource source(file, from);
    PayloadReport report;
    const Status s = ScanPayload(source, nullptr, report);
    EXPECT_EQ(s.code, Code::kUnreadable);
    EXPECT_EQ(s.line, "disk: error 5");
  }
}

TEST(SameFileCheck, TellsMembersThatTheInstallerWritesToOneFile) {
  // The first name has no dot and eleven characters. Its target is its first eight characters, a
  // dot and the other three, which is the third member's own name.
  const Bytes file = Installer({{"ABCDEFGHIJK", Text("1")}, {"OTHER.TXT", Text("2")}, {"ABCDEFGH.IJK", Text("3")}},
                               true);
  MemorySource source(file);
  std::vector<std::string> told;
  SameFileCheck same(nullptr, [&](const bundle::BundleEntry& later, const std::string& first, int64_t,
                                  const std::string& target) { told.push_back(later.name + "=" + first + ">" + target); });
  PayloadReport report;
  // The check listens as the scan's visitor, so Finish can only tell pairs after the scan has run.
  ASSERT_TRUE(ScanPayload(source, &same, report).ok());
  // Starts at a value no count can have, so a Finish that leaves it unset fails the test.
  int64_t pairs = -1;
  ASSERT_TRUE(same.Finish(source, pairs).ok());
  EXPECT_EQ(pairs, 1);
  EXPECT_EQ(told, std::vector<std::string>{"ABCDEFGH.IJK=ABCDEFGHIJK>ABCDEFGH.IJK"});
}

}  // namespace
}  // namespace installer_file
