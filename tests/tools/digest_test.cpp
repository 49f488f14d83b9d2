// CRC-32 and SHA-256 held to their published test vectors, whole and fed
// in pieces that straddle the 8-byte and 64-byte steps; SHA-256 through
// the portable code and, where the processor has them, its SHA
// instructions.
#include "installer_file/digest.h"

#include "installer_file/digest_lane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace installer_file {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string HexOf(const Sha256::Digest& d) {
  std::string s;
  char two[3];
  for (const uint8_t b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

std::string Sha(const std::string& s, size_t piece, Sha256::Engine engine) {
  Sha256 sha(engine);
  for (size_t at = 0; at < s.size(); at += piece) sha.Update(Bytes(s) + at, std::min(piece, s.size() - at));
  return HexOf(sha.Final());
}

TEST(Crc32, StandardVectors) {
  EXPECT_EQ(Crc32::Of(Bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32::Of(nullptr, 0), 0u);
  EXPECT_EQ(Crc32::Of(Bytes("a"), 1), 0xE8B7BE43u);
  EXPECT_EQ(Crc32::Of(Bytes(std::string(32, '\0')), 32), 0x190A55ADu);
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(Crc32::Of(Bytes(fox), fox.size()), 0x414FA339u);
  for (size_t piece : {1, 3, 5, 7, 9, 17}) {
    Crc32 c;
    for (size_t at = 0; at < fox.size(); at += piece) c.Update(Bytes(fox) + at, std::min(piece, fox.size() - at));
    EXPECT_EQ(c.value(), 0x414FA339u) << piece;
  }
}

class Sha256Engines : public ::testing::TestWithParam<Sha256::Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Sha256::Engine::kShaInstructions && !Sha256::HasShaInstructions()) {
      GTEST_SKIP() << "this processor has no SHA instructions";
    }
  }
};

TEST_P(Sha256Engines, StandardVectors) {
  const Sha256::Engine engine = GetParam();
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1} << 30, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}}) {
      if (c.message.size() > 100000 && piece < 63) continue;  // a million single-byte calls prove nothing more
      EXPECT_EQ(Sha(c.message, piece, engine), c.digest) << c.message.size() << " bytes in pieces of " << piece;
    }
  }
  // Messages whose padding needs a second block: 55, 56 and 64 bytes.
  EXPECT_EQ(Sha(std::string(55, 'a'), 7, engine), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(Sha(std::string(56, 'a'), 7, engine), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(Sha(std::string(64, 'a'), 7, engine), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

// Both engines over the same odd-sized stretches of varied bytes, so a
// slip in the instruction path's word order or schedule cannot hide
// behind the vectors' regular text.
TEST_P(Sha256Engines, AgreesWithPortableOnVariedBytes) {
  std::string data(70000, '\0');
  uint32_t x = 12345;
  for (char& ch : data) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 24);
  }
  for (size_t size : {size_t{0}, size_t{1}, size_t{119}, size_t{128}, size_t{4097}, size_t{70000}}) {
    const std::string part = data.substr(0, size);
    EXPECT_EQ(Sha(part, 1000, GetParam()), Sha(part, size + 1, Sha256::Engine::kPortable)) << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Sha256Engines,
                         ::testing::Values(Sha256::Engine::kAuto, Sha256::Engine::kPortable,
                                           Sha256::Engine::kShaInstructions),
                         [](const ::testing::TestParamInfo<Sha256::Engine>& info) {
                           switch (info.param) {
                             case Sha256::Engine::kAuto: return std::string("Auto");
                             case Sha256::Engine::kPortable: return std::string("Portable");
                             default: return std::string("ShaInstructions");
                           }
                         });

}  // namespace
// The lane gives every digest what feeding it directly gives: bytes in
// pieces of any size across its own pieces' boundaries, digests taken in
// turn, bytes given again from within the last call, and waits between.
TEST(DigestLane, AgreesWithTheDigestsFedDirectly) {
  std::string data;
  for (int i = 0; i < 1200000; ++i) data += static_cast<char>((i * 7919) ^ (i >> 9));
  Sha256 sha_direct, sha_laned;
  Sha256 other_direct, other_laned;
  Crc32 crc_direct, crc_laned;
  {
    DigestLane lane;
    size_t at = 0;
    for (size_t step = 1; at < data.size(); step = step * 3 % 70001 + 1) {
      const size_t n = std::min(step, data.size() - at);
      const uint8_t* p = Bytes(data) + at;
      sha_direct.Update(p, n);
      lane.Update(sha_laned, p, n);
      // Part of the same bytes again, as a member's bytes within a block.
      const size_t skip = n / 3, part = n - skip - n / 4;
      crc_direct.Update(p + skip, part);
      lane.UpdateWithin(crc_laned, p + skip, part);
      if (step % 5 == 0) {
        other_direct.Update(p, n);
        lane.Update(other_laned, p, n);
      }
      if (step % 97 == 0) {
        lane.Wait();
        EXPECT_EQ(crc_laned.value(), crc_direct.value()) << at;
      }
      at += n;
    }
    lane.Wait();
    EXPECT_EQ(crc_laned.value(), crc_direct.value());
  }
  EXPECT_EQ(HexOf(sha_laned.Final()), HexOf(sha_direct.Final()));
  EXPECT_EQ(HexOf(other_laned.Final()), HexOf(other_direct.Final()));
}

// The caller's buffer is reused between calls, as the decoder's is: bytes
// given again come from the last call only.
TEST(DigestLane, BytesGivenAgainComeFromTheLastCallOnly) {
  uint8_t block[64];
  Crc32 direct, laned;
  Sha256 sha;
  {
    DigestLane lane;
    for (int round = 0; round < 1000; ++round) {
      for (int k = 0; k < 64; ++k) block[k] = static_cast<uint8_t>(round * 31 + k);
      lane.Update(sha, block, 64);
      lane.Update(laned, block, 64);  // the same address, new bytes
      direct.Update(block, 64);
      lane.UpdateWithin(laned, block + 8, 16);
      direct.Update(block + 8, 16);
    }
    lane.Wait();
  }
  EXPECT_EQ(laned.value(), direct.value());
}

}  // namespace installer_file
