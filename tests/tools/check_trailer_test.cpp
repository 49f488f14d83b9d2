// The check trailer end to end: veld pack writes it, the installer runs
// past it, and veld test, list and extract hold every byte of the
// installer to it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "installer_file/digest.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// Where the stream begins in an installer; the program and its zero fill take up the bytes before
// it.
constexpr int64_t kPayloadOffset = bundle::PayloadOffset;
constexpr int64_t kFootSize = 28;

using support::ReadFile;
using support::Result;
using support::RunProgram;

// Runs the built veld in cwd, so relative file names in the arguments are looked up there.
Result Veld(std::vector<std::string> args, const fs::path& cwd) {
  args.insert(args.begin(), VELD_PROGRAM);
  return RunProgram(args, cwd);
}

bool StubFits() { return fs::file_size(DECOMP_PROGRAM) <= static_cast<uintmax_t>(kPayloadOffset); }

// 140 fixed bytes and a CRC-32 for each member: 156 for four members, 172 for eight.
int64_t TrailerSize(int64_t members) { return 140 + 4 * members; }

// Reads from the top byte down. The cast to uint8_t matters where char is signed: a byte such as
// 0x9C would otherwise spread its sign over the upper bits.
uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}
void SetLe(std::string& s, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
// Rewrites the trailer's own CRC-32 (the foot's field before the magic), as
// a writer of a deliberately different trailer would.
void Reseal(std::string& file, size_t trailer_size) {
  // The trailer must be the last thing in the file. Its CRC covers all but the final 12 bytes,
  // which are the CRC itself and the 8-byte magic: 144 of 156. Call this after the other edits, or
  // they make the CRC wrong again.
  const size_t start = file.size() - trailer_size;
  const uint32_t crc = installer_file::Crc32::Of(reinterpret_cast<const uint8_t*>(file.data()) + start, trailer_size - 12);
  SetLe(file, file.size() - 12, crc, 4);
}

class CheckTrailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = dir_.path() / "stub";
    // A fixed stand-in stub: the golden installer was made with it.
    std::string stub(300, '\0');
    // The pattern starts 3, 10, 17 and is no PE image, so its trailer lacks the program's CheckSum
    // field and TrailerSize holds on every platform.
    for (size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    ASSERT_TRUE(support::WriteFile(stub_, stub));
  }
  // An empty stub path means the fixture's own stub. Failures are noted with EXPECT because ASSERT
  // cannot be used in a function that returns a value; the path comes back even then.
  fs::path Pack(const std::string& out, const std::vector<std::string>& files, bool check = true,
                const fs::path& stub = {}) {
    std::vector<std::string> args = {"pack", "--stub", (stub.empty() ? stub_ : stub).string(), "-o", out};
    if (!check) args.push_back("--no-check");
    args.insert(args.end(), files.begin(), files.end());
    const Result r = Veld(args, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return dir_.path() / out;
  }
  // The order is part of the golden Payload, and the count of four is built into the sizes the
  // tests expect.
  static std::vector<std::string> SmallSamples() {
    std::vector<std::string> v;
    for (const char* n : {"CONFIG.INI", "PALETTE.PAL", "README12.TXT", "EMPTY.DAT"}) {
      v.push_back(std::string(SAMPLES_DIR) + "/" + n);
    }
    return v;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(support::WriteFile(dir_.path() / name, bytes));
    return (dir_.path() / name).string();
  }
  support::TempDir dir_{"veld-trailer"};
  fs::path stub_;
};

// --no-check is the layout veld wrote before the trailer existed, byte for
// byte: the stub, zeros up to the Payload, and the golden Payload, the
// stream of the same files at the default level (made again whenever the
// encoder's choices change). The default output is that file with the
// trailer after it.
TEST_F(CheckTrailerTest, NoCheckIsTheOldLayoutAndTheTrailerOnlyFollowsIt) {
  const std::string plain = ReadFile(Pack("plain.exe", SmallSamples(), false));
  const std::string stub = ReadFile(stub_);
  // Stops here on a wrong size, since the substr calls below would throw on a file that is too
  // short.
  ASSERT_EQ(plain.size(), static_cast<size_t>(kPayloadOffset) + 1276);
  EXPECT_EQ(plain.substr(0, stub.size()), stub);
  EXPECT_EQ(plain.substr(stub.size(), kPayloadOffset - stub.size()), std::string(kPayloadOffset - stub.size(), '\0'));
  EXPECT_EQ(plain.substr(kPayloadOffset), ReadFile(fs::path(GOLDEN_DIR) / "nocheck_payload.bin"));

  const std::string checked = ReadFile(Pack("checked.exe", SmallSamples()));
  ASSERT_EQ(checked.size(), plain.size() + TrailerSize(4));
  EXPECT_EQ(checked.substr(0, plain.size()), plain);
  // The magic stands at both ends of the trailer. Counted from the end of the file, the length is
  // at 20, the version at 16, the CRC at 12 and the closing magic at 8.
  EXPECT_EQ(checked.substr(plain.size(), 8), "VELDCHK\x1A");
  EXPECT_EQ(checked.substr(checked.size() - 8), "VELDCHK\x1A");
  EXPECT_EQ(Le32(checked, checked.size() - 20), TrailerSize(4));

  const Result lc = Veld({"list", "checked.exe"}, dir_.path());
  EXPECT_EQ(lc.status, 0) << lc.err;
  EXPECT_NE(lc.out.find("Check trailer: 156 bytes, a CRC-32 of each member"), std::string::npos) << lc.out;
  const Result lp = Veld({"list", "plain.exe"}, dir_.path());
  EXPECT_EQ(lp.status, 0) << lp.err;
  EXPECT_NE(lp.out.find("Check trailer: none"), std::string::npos) << lp.out;
  // The numbers in the expected line fit together: 1697 is 1577 bytes of data and four 30-byte
  // headers, and the 1432-byte Payload is the 1276-byte stream with the 156 bytes of trailer.
  const Result tc = Veld({"test", "checked.exe"}, dir_.path());
  EXPECT_EQ(tc.status, 0) << tc.err;
  EXPECT_NE(tc.out.find("sound: 4 members, 1577 bytes (Bundle 1697 bytes from a 1432-byte Payload), every member "
                        "matches its check trailer"),
            std::string::npos)
      << tc.out;
  // An installer without a trailer still passes; the output only says that there is none.
  const Result tp = Veld({"test", "plain.exe"}, dir_.path());
  EXPECT_EQ(tp.status, 0) << tp.err;
  EXPECT_NE(tp.out.find("no check trailer"), std::string::npos) << tp.out;
}

TEST_F(CheckTrailerTest, InstallerRunsPastTheTrailer) {
  // A decomp too large for the space before the Payload skips the test, except in a build with
  // RELEASE_STUB set, where it is a failure.
  if (!StubFits()) {
    ASSERT_EQ(RELEASE_STUB, 0) << "the release decomp must fit in front of the Payload";
    GTEST_SKIP() << "this build's decomp is larger than " << kPayloadOffset << " bytes";
  }
  // The installer gets a directory to itself, so that whatever lies there afterwards came from
  // running it.
  const fs::path run = dir_.path() / "run";
  fs::create_directory(run);
  std::vector<std::string> files;
  std::map<std::string, std::string> want;
  // Keyed by name, so the order in which the directory is listed does not matter. The
  // TrailerSize(8) below counts on eight samples; adding one means changing it.
  for (const auto& e : fs::directory_iterator(SAMPLES_DIR)) {
    files.push_back(e.path().string());
    want[e.path().filename().string()] = ReadFile(e.path());
  }
  const fs::path exe = Pack("run/veld387.exe", files, true, DECOMP_PROGRAM);
  // The Windows stub is a PE image: its trailer of version 2 also records
  // the program's CheckSum, in 8 bytes more.
#ifdef _WIN32
  constexpr int64_t kProgramField = 8;
#else
  constexpr int64_t kProgramField = 0;
#endif
  ASSERT_NE(Veld({"list", exe.string()}, run).out.find("Check trailer: " + std::to_string(TrailerSize(8) + kProgramField)),
            std::string::npos);
  const Result r = RunProgram({"./veld387.exe"}, run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::map<std::string, std::string> got;
  // The whole directory is compared, not only the expected names: a file left over by the
  // installer would be an extra key and make the maps differ.
  for (const auto& e : fs::directory_iterator(run)) got[e.path().filename().string()] = ReadFile(e.path());
  got.erase("veld387.exe");
  EXPECT_EQ(got, want);  // and the temporary files are gone
}

TEST_F(CheckTrailerTest, FaultsInTheTrailerAreEachReported) {
  const std::string good = ReadFile(Pack("good.exe", SmallSamples()));
  const size_t t = static_cast<size_t>(TrailerSize(4));
  // The trailer starts right where the stream ends, so this offset serves both to cut it off and
  // to reach into it.
  const size_t stream_end = good.size() - t;
  // Another installer's whole trailer behind this stream: same member
  // count, other bytes.
  const std::string other =
      ReadFile(Pack("other.exe", {std::string(SAMPLES_DIR) + "/MANUAL.TXT", std::string(SAMPLES_DIR) + "/NOISE.RND",
                                  std::string(SAMPLES_DIR) + "/LEVEL01.MAP", std::string(SAMPLES_DIR) + "/EMPTY.DAT"}));
  // States 160 instead of 156. One copy keeps its old CRC and the other is resealed, and both must
  // give the same message, so the length has to be judged before the CRC.
  std::string wrong_length = good;
  SetLe(wrong_length, good.size() - 20, static_cast<uint32_t>(t + 4), 4);
  std::string resealed_length = wrong_length;
  Reseal(resealed_length, t);
  // Resealed so that the version is the only thing wrong; with a stale CRC the case would not show
  // which check answered.
  std::string version3 = good;
  SetLe(version3, good.size() - 16, 3, 2);
  Reseal(version3, t);
  std::string record = good;
  // The first byte behind the 16-byte head, changed without resealing, so the trailer's own CRC
  // must catch it.
  record[stream_end + 16] ^= 0x01;
  struct Case {
    const char* what;
    std::string file;
    std::string expect;
  };
  // A trailer cut after its head can still say how much it needs, as with 155 of 156 bytes; with 9
  // bytes the message names no such size. Two trailers leave 2 * 156 = 312 bytes after the stream.
  const std::vector<Case> cases = {
      {"cut by one byte", good.substr(0, good.size() - 1), "the check trailer is cut short: 155 bytes after the "
                                                           "stream of the 156 bytes it needs (from file offset " +
                                                               std::to_string(stream_end) + ")"},
      {"cut to its head", good.substr(0, stream_end + 16), "the check trailer is cut short: 16 bytes"},
      {"cut inside its head", good.substr(0, stream_end + 9), "the check trailer is cut short: 9 bytes after the stream (from"},
      {"wrong length", wrong_length, "the check trailer states a length of 160 bytes, but 156 bytes follow the stream"},
      {"wrong length, resealed", resealed_length, "the check trailer states a length of 160 bytes, but 156"},
      {"another installer's", good.substr(0, stream_end) + other.substr(other.size() - t),
       "the check trailer is another installer's: it is for a"},
      {"version 3", version3, "the check trailer is of version 3; this veld reads versions 1 and 2"},
      {"a damaged record", record, "the check trailer is damaged: its own CRC-32 does not match"},
      {"bytes after it", good + "xyz", "3 bytes at the end of the file are not part of the stream or its check trailer"},
      {"two trailers", good + good.substr(stream_end), "the check trailer states a length of 156 bytes, but 312"},
  };
  for (const Case& c : cases) {
    const std::string path = Write("bad.exe", c.file);
    const Result r = Veld({"test", "bad.exe"}, dir_.path());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    // The prefix is 15 characters long, so this compares just the start of the message with the
    // expected one.
    EXPECT_EQ(r.err, "veld: bad.exe: " + r.err.substr(15)) << c.what;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << "\n" << r.err;
    const fs::path out = dir_.path() / "out";
    // From the second case on the directory exists already, which create_directory accepts. It
    // must be empty after every case, so nothing carries over.
    fs::create_directory(out);
    const Result x = Veld({"extract", "-C", out.string(), "bad.exe"}, dir_.path());
    EXPECT_EQ(x.status, 1) << c.what;
    // extract has to give the same reason as test, and give it before it writes a file.
    EXPECT_NE(x.err.find("nothing extracted: " + c.expect), std::string::npos) << c.what << "\n" << x.err;
    EXPECT_TRUE(fs::is_empty(out)) << c.what;
  }
}

// A flip among incompressible literals that leaves the stream's structure
// whole: unseen without a trailer, named with one, and never extracted.
TEST_F(CheckTrailerTest, DamagedMemberIsNamedAndNeverWritten) {
  const std::vector<std::string> files = {std::string(SAMPLES_DIR) + "/CONFIG.INI",
                                          std::string(SAMPLES_DIR) + "/NOISE.RND"};
  const std::string plain = ReadFile(Pack("plain.exe", files, false));
  const std::string checked = ReadFile(Pack("checked.exe", files));
  // The noise member's code makes up the second half of the Payload.
  size_t at = 0;
  // Starts halfway between the start of the Payload and the end of the file, and tries every 97th
  // byte until a flip passes veld test. Zero can mean "none found" because each p lies behind the
  // program. The offset is valid in the checked file too, which has the same bytes up to its
  // trailer.
  for (size_t p = (plain.size() + kPayloadOffset) / 2; p < plain.size() - 64 && at == 0; p += 97) {
    std::string b = plain;
    b[p] ^= 0x10;
    Write("bad.exe", b);
    if (Veld({"test", "bad.exe"}, dir_.path()).status == 0) at = p;
  }
  ASSERT_NE(at, 0u) << "no flip passes the structural checks";
  std::string bad = checked;
  bad[at] ^= 0x10;
  Write("bad.exe", bad);
  const Result r = Veld({"test", "bad.exe"}, dir_.path());
  EXPECT_EQ(r.status, 1);
  // NOISE.RND starts at 134 in the Bundle: CONFIG.INI before it takes a 30-byte header and 104
  // bytes of data.
  EXPECT_NE(r.err.find("veld: bad.exe: damaged: member NOISE.RND at Bundle offset 134 does not match the check trailer (CRC-32 "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(", the check trailer says "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nveld: bad.exe: before it, member CONFIG.INI is intact (104 bytes)\n"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  const fs::path out = dir_.path() / "out";
  fs::create_directory(out);
  // Asks only for CONFIG.INI, which is intact; damage in another member must still stop the
  // extraction.
  const Result x = Veld({"extract", "-C", out.string(), "bad.exe", "CONFIG.INI"}, dir_.path());
  EXPECT_EQ(x.status, 1);
  EXPECT_NE(x.err.find("nothing extracted: damaged: member NOISE.RND at Bundle offset 134"), std::string::npos)
      << x.err;
  EXPECT_TRUE(fs::is_empty(out));
}

// Single-bit flips spread over a whole installer of text, machine code and
// incompressible members: with the trailer every one is found and placed.
TEST_F(CheckTrailerTest, EverySingleBitFlipIsFoundWithTheTrailer) {
  // Real machine code from inside the program. The decomp must be at least 4096 bytes long, or
  // substr throws.
  const std::string code = ReadFile(DECOMP_PROGRAM).substr(4096, 6000);
  Write("CODE.BIN", code);
  // A short piece keeps the installer small: each of the 128 positions below runs veld once or
  // twice.
  Write("NOISE.RND", ReadFile(std::string(SAMPLES_DIR) + "/NOISE.RND").substr(0, 4096));
  const std::vector<std::string> files = {std::string(SAMPLES_DIR) + "/README12.TXT",
                                          std::string(SAMPLES_DIR) + "/CONFIG.INI", "CODE.BIN", "NOISE.RND"};
  const std::string plain = ReadFile(Pack("plain.exe", files, false));
  const std::string checked = ReadFile(Pack("checked.exe", files));
  // Most positions in the Payload and the trailer, some in the program.
  std::vector<size_t> positions;
  // Sixteen evenly spaced places ahead of the Payload.
  for (size_t i = 0; i < 16; ++i) positions.push_back(i * static_cast<size_t>(kPayloadOffset) / 16 + 7);
  constexpr size_t kInPayload = 112;
  for (size_t i = 0; i < kInPayload; ++i) {
    // Spread from the start of the Payload to the end of the file, so the trailer is hit as well;
    // with i below kInPayload the last position stays inside the file.
    positions.push_back(static_cast<size_t>(kPayloadOffset) + i * (checked.size() - kPayloadOffset) / kInPayload);
  }
  // Without the trailer, what today's checks find, in the program and in the stream.
  int found_plain[2] = {0, 0};
  int in_plain[2] = {0, 0};
  for (size_t i = 0; i < positions.size(); ++i) {
    const size_t p = positions[i];
    // The bit moves on with the position, so all eight are used in turn.
    const char bit = static_cast<char>(1 << (i % 8));
    std::string b = checked;
    b[p] ^= bit;
    Write("bad.exe", b);
    const Result r = Veld({"test", "bad.exe"}, dir_.path());
    EXPECT_EQ(r.status, 1) << "flip at " << p << " unseen";
    // Being found is not enough: the message must also say where, as a member, the stream, the
    // check trailer or the installer program.
    const bool placed = r.err.find("member ") != std::string::npos || r.err.find("stream") != std::string::npos ||
                        r.err.find("check trailer") != std::string::npos ||
                        r.err.find("installer program") != std::string::npos;
    EXPECT_TRUE(placed) << "flip at " << p << ":\n" << r.err;
    // A flip inside the trailer has no counterpart in the plain file, so it is left out of the
    // comparison.
    if (p < plain.size()) {
      std::string c = plain;
      c[p] ^= bit;
      Write("bad.exe", c);
      // Used as an index: 0 for the program, 1 for the stream.
      const int in_stream = p >= static_cast<size_t>(kPayloadOffset);
      ++in_plain[in_stream];
      found_plain[in_stream] += Veld({"test", "bad.exe"}, dir_.path()).status == 1;
    }
  }
  EXPECT_EQ(found_plain[0], 0);  // nothing checked the program before
  // Only recorded, not asserted: how many stream flips the structural checks catch depends on
  // where they fall.
  RecordProperty("found_without_trailer_in_stream", std::to_string(found_plain[1]) + " of " + std::to_string(in_plain[1]));
  std::printf("without the trailer %d of %d flips in the stream found, %d of %d in the program; with it all %zu\n",
              found_plain[1], in_plain[1], found_plain[0], in_plain[0], positions.size());
}

}  // namespace
