// A decoder nobody here wrote: lhasa extracts our code bits stored as the
// -lh1- member of an LZH archive. Its window starts as 4096 blanks, so the
// streams are made without matches before the first byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/sample_corpus.h"
#include "tests/support/corpora.h"
#include "tests/support/files.h"
#include "tests/support/lzh_archive.h"
#include "codec/lzhuf.h"

namespace {

namespace fs = std::filesystem;

using support::OnPath;

std::vector<uint8_t> ReadFile(const fs::path& p) { return support::ReadBytes(p); }

void WriteFile(const fs::path& p, const std::vector<uint8_t>& data) { ASSERT_TRUE(support::WriteFile(p, data)) << p; }

class LhasaCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("lhasa")) GTEST_SKIP() << "lhasa is not on PATH";
    char tmpl[] = "/tmp/veld-lhasa-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs a shell command line in the test's folder; returns its exit status.
  int Run(const std::string& command) {
    return std::system(("cd '" + dir_.string() + "' && " + command).c_str());
  }

  fs::path dir_;
};

struct Case {
  const char* name;
  std::vector<uint8_t> data;
};

TEST_F(LhasaCrossCheck, ExtractsOurStreamsByteForByte) {
  using namespace support;
  const std::vector<Case> cases = {
      {"text", TextLike(300000, 7)},
      {"prose", support::TextCorpus(500000)},
      {"binary", support::BinaryCorpus(500000)},
      {"random", RandomBytes(200000, 8)},
      {"allbytes", AllByteValues(300)},
      {"runs", Runs(100000)},
      {"one", {'x'}},
      {"long", support::TextCorpus(4500000, 9)},  // hundreds of rebuilds
  };
  for (const Case& c : cases) {
    for (int level : {6, 9}) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
      lzhuf::EncoderOptions options;
      options.prewindow_matches = false;
      options.level = level;
      const std::vector<uint8_t> stream = lzhuf::Compress(c.data.data(), c.data.size(), options);
      ASSERT_GE(stream.size(), 4u);
      const std::string member = std::string(c.name) + ".dat";
      WriteFile(dir_ / "a.lzh",
                LzhArchive(member, stream.data() + 4, stream.size() - 4, c.data));

      ASSERT_EQ(Run("lhasa -pq a.lzh > out 2> err"), 0) << ReadFile(dir_ / "err").data();
      const std::vector<uint8_t> out = ReadFile(dir_ / "out");
      ASSERT_EQ(out.size(), c.data.size());
      ASSERT_TRUE(out == c.data);

      // The test mode checks the CRC-16 of the header against what it decodes.
      ASSERT_EQ(Run("lhasa -t a.lzh > log 2>&1"), 0);
      const std::vector<uint8_t> log = ReadFile(dir_ / "log");
      const std::string text(log.begin(), log.end());
      EXPECT_NE(text.find(member + "\t- Tested"), std::string::npos) << text;
      EXPECT_EQ(text.find("CRC"), std::string::npos) << text;
    }
  }
}

// The check above must be able to fail: a damaged CRC or damaged bits are
// reported by lhasa.
TEST_F(LhasaCrossCheck, NoticesDamage) {
  const std::vector<uint8_t> data = support::TextLike(20000, 3);
  lzhuf::EncoderOptions options;
  options.prewindow_matches = false;
  std::vector<uint8_t> stream = lzhuf::Compress(data.data(), data.size(), options);
  stream[stream.size() / 2] ^= 0x10;
  WriteFile(dir_ / "a.lzh", support::LzhArchive("bad.dat", stream.data() + 4, stream.size() - 4, data));
  EXPECT_NE(Run("lhasa -t a.lzh > log 2>&1"), 0);
}

}  // namespace
