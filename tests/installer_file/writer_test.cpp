// The writer makes the very bytes veld pack makes from the same files,
// level and stub, and what it writes reads back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer_file/payload.h"
#include "installer_file/writer.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace installer_file {
namespace {

using Bytes = std::vector<uint8_t>;

// Repeating text, an empty member, noise that hardly compresses and a single byte put different
// loads on the encoder. Everything is computed from fixed numbers, so each run packs the same
// bytes.
std::vector<MemoryMember> Members() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "entry " + std::to_string(i * 7 % 1000) + " of the list\n";
  Bytes noise(70000);
  uint32_t x = 12345;
  // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
  // platform. The top byte is taken because the low bits of such a generator repeat after short
  // periods.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return {{"A.TXT", Bytes(text.begin(), text.end())}, {"EMPTY", {}}, {"NOISE.BIN", noise}, {"Z.TXT", {'z'}}};
}

TEST(Writer, WritesWhatVeldPackWrites) {
  const support::TempDir dir;
  const std::vector<MemoryMember> members = Members();
  std::vector<std::string> files;
  for (const MemoryMember& m : members) {
    ASSERT_TRUE(support::WriteFile(dir.path() / m.name, m.bytes));
    files.push_back((dir.path() / m.name).string());
  }
  // Any bytes serve as the stub: neither side runs it.
  Bytes stub(5000);
  for (size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<uint8_t>(i * 31 + i / 7);
  ASSERT_TRUE(support::WriteFile(dir.path() / "stub", stub));
  struct Case {
    int level;
    bool check;
  };
  // Three levels with the trailer and one without; each round writes packed.exe again in the same
  // folder.
  for (const Case c : {Case{1, true}, Case{6, true}, Case{9, true}, Case{6, false}}) {
    const std::string level = std::to_string(c.level);
    SCOPED_TRACE(level + (c.check ? "" : ", --no-check"));
    std::vector<std::string> argv = {VELD_PROGRAM, "pack", "-q", "-f", "--stub", "stub",
                                     "--level", level, "-o", (dir.path() / "packed.exe").string()};
    if (!c.check) argv.push_back("--no-check");
    // The files go last and in the order of `members`, since the order of the members shapes the
    // bytes being compared.
    argv.insert(argv.end(), files.begin(), files.end());
    const support::Result r = support::RunProgram(argv, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    MemorySink sink;
    WriterOptions options;
    options.encoder.level = c.level;
    options.check = c.check;
    ASSERT_TRUE(WriteInstaller(sink, Stub{stub, "stub"}, members, options).ok());
    // Compares inside EXPECT_TRUE, so a mismatch doesn't print the contents of two large vectors.
    EXPECT_TRUE(sink.bytes == support::ReadBytes(dir.path() / "packed.exe"));
  }
}

TEST(Writer, RefusesWhatCannotGoIntoAnInstaller) {
  MemorySink sink;
  // One byte over the limit, 53951 against 53950, so the refusal is tested right at its edge.
  EXPECT_EQ(WriteInstaller(sink, Stub{Bytes(static_cast<size_t>(bundle::PayloadOffset) + 1, 'S'), "big.stub"}, {})
                .line,
            "big.stub: the stub is 53951 bytes, larger than the 53950 bytes before the Payload");
  // The Bundle's size is fixed when the writer is made: 30 bytes for one member header and 2 for
  // its data.
  Writer w(sink, Stub{Bytes(10, 'S'), "stub"}, 30 + 2);
  ASSERT_TRUE(w.Begin().ok());
  // The name has 8 + 1 + 4 = 13 characters, one more than the longest 8.3 name.
  EXPECT_FALSE(w.BeginMember("THIRTEEN.CHAR", 2).ok());  // no header holds it
  // A new writer, because a failed one stays failed and would hide the fault tested next.
  Writer short_member(sink, Stub{Bytes(10, 'S'), "stub"}, 30 + 2);
  ASSERT_TRUE(short_member.Begin().ok());
  ASSERT_TRUE(short_member.BeginMember("A", 2).ok());
  // Gives one byte of the two announced; the shortfall comes out in EndMember.
  ASSERT_TRUE(short_member.MemberData(reinterpret_cast<const uint8_t*>("a"), 1).ok());
  EXPECT_EQ(short_member.EndMember().code, Code::kBadInput);
  EXPECT_EQ(short_member.Finish().code, Code::kBadInput);  // stays failed
}

TEST(Writer, TakesAHandMadeBundleOnlyWithoutATrailer) {
  // The text is 29 characters and the "x" makes it 30, as long as a member header, so the scan
  // refuses it for what it holds and not for being too short.
  const std::string bundle = "NOT A HEADER AT ALL, 30 BYTES" "x";
  MemorySink sink;
  WriterOptions options;
  options.check = false;
  // The stub is empty, yet the scan below gets as far as the Bundle, so the writer must fill the
  // program part up to the Payload's offset.
  Writer w(sink, Stub{{}, "stub"}, static_cast<int64_t>(bundle.size()), options);
  ASSERT_TRUE(w.Begin().ok());
  ASSERT_TRUE(w.BundleData(reinterpret_cast<const uint8_t*>(bundle.data()), bundle.size()).ok());
  ASSERT_TRUE(w.Finish().ok());
  MemorySource source(sink.bytes, "hand.exe");
  PayloadReport report;
  const Status s = ScanPayload(source, nullptr, report);
  EXPECT_EQ(s.code, Code::kNotInstaller);
  EXPECT_NE(s.line.find("no member header where its Bundle starts"), std::string::npos) << s.line;

  MemorySink checked_sink;
  // Default options ask for the check trailer, and that alone makes the same bytes be refused, at
  // BundleData and not at Begin.
  Writer checked(checked_sink, Stub{{}, "stub"}, static_cast<int64_t>(bundle.size()));
  ASSERT_TRUE(checked.Begin().ok());
  EXPECT_EQ(checked.BundleData(reinterpret_cast<const uint8_t*>(bundle.data()), bundle.size()).code, Code::kBadInput);
}

TEST(Writer, WhatItWritesScansSound) {
  MemorySink sink;
  // A 300-byte stub with default options: the trailer is written, and the empty member counts
  // among the four entries.
  ASSERT_TRUE(WriteInstaller(sink, Stub{Bytes(300, 'S'), "stub"}, Members()).ok());
  MemorySource source(sink.bytes);
  PayloadReport report;
  ASSERT_TRUE(ScanPayload(source, nullptr, report).ok());
  EXPECT_TRUE(report.sound()) << report.fault;
  EXPECT_TRUE(report.checked);
  EXPECT_EQ(report.entries, 4);
}

}  // namespace
}  // namespace installer_file
