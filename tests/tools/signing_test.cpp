// Signed installers end to end: keys made by minisign itself, veld pack
// --sign, veld test and extract --key, every way a signature can fail, and
// an installer signed with Authenticode on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "installer_file/digest.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using support::ReadFile;
using support::Result;
using support::RunProgram;

constexpr size_t kPayloadOffset = static_cast<size_t>(bundle::PayloadOffset);
constexpr size_t kFootSize = 28;
constexpr size_t kSignatureSize = 64;

Result Veld(std::vector<std::string> args, const fs::path& cwd) {
  args.insert(args.begin(), VELD_PROGRAM);
  return RunProgram(args, cwd);
}

#ifdef _WIN32

// veld.exe has no libsodium: both options say so, and nothing is written.
TEST(SigningTest, WithoutTheLibraryBothOptionsSaySo) {
  support::TempDir dir("veld-signing");
  ASSERT_TRUE(support::WriteFile(dir.path() / "A.TXT", "a\n"));
  ASSERT_TRUE(support::WriteFile(dir.path() / "k", "untrusted comment: x\nRWQ=\n"));
  const Result p = Veld({"pack", "-o", "veld387.exe", "--sign", "k", "A.TXT"}, dir.path());
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.err.find("--sign: this veld was built without libsodium"), std::string::npos) << p.err;
  EXPECT_FALSE(fs::exists(dir.path() / "veld387.exe"));
  ASSERT_EQ(Veld({"pack", "-o", "veld387.exe", "A.TXT"}, dir.path()).status, 0);
  const Result t = Veld({"test", "--key", "k", "veld387.exe"}, dir.path());
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("--key: this veld was built without libsodium"), std::string::npos) << t.err;
}

#else

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}
// A new CRC-32 for the trailer that ends the file, as a forger would write.
void Reseal(std::string& file) {
  const size_t t = Le32(file, file.size() - 20);
  const size_t start = file.size() - t;
  const uint32_t crc = installer_file::Crc32::Of(reinterpret_cast<const uint8_t*>(file.data()) + start, t - 12);
  for (int i = 0; i < 4; ++i) file[file.size() - 12 + static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i));
}

class SigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(support::OnPath("minisign")) << "minisign is not installed (scripts/need.sh test)";
    std::string stub(300, '\0');
    for (size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    Write("stub", stub);
    for (const char* n : {"CONFIG.INI", "NOISE.RND", "README12.TXT"}) files_.push_back(std::string(SAMPLES_DIR) + "/" + n);
  }
  const fs::path& dir() const { return dir_.path(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(support::WriteFile(dir() / name, bytes));
    return (dir() / name).string();
  }
  // A key pair by minisign: NAME.key and NAME.pub; with a password, fed on
  // minisign's standard input (twice: it asks again). Returns the key ID
  // from the public key's comment line.
  std::string MakeKey(const std::string& name, const std::string& password = "") {
    const std::string cmd = password.empty()
                                ? "minisign -G -W -p " + name + ".pub -s " + name + ".key"
                                : "printf '%s\\n%s\\n' '" + password + "' '" + password + "' | minisign -G -p " +
                                      name + ".pub -s " + name + ".key";
    const Result r = RunProgram({"/bin/sh", "-c", cmd}, dir());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string pub = ReadFile(dir() / (name + ".pub"));
    const std::string comment = "untrusted comment: minisign public key ";
    EXPECT_EQ(pub.substr(0, comment.size()), comment) << pub;
    return pub.substr(comment.size(), pub.find('\n') - comment.size());
  }
  std::string KeyLine(const std::string& name) {
    const std::string pub = ReadFile(dir() / (name + ".pub"));
    const size_t eol = pub.find('\n');
    return pub.substr(eol + 1, pub.find('\n', eol + 1) - eol - 1);
  }
  std::string Pack(const std::string& out, std::vector<std::string> extra, const std::vector<std::string>& files = {}) {
    std::vector<std::string> args = {"pack", "--stub", "stub", "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::vector<std::string>& members = files.empty() ? files_ : files;
    args.insert(args.end(), members.begin(), members.end());
    const Result r = Veld(args, dir());
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(dir() / out);
  }
  support::TempDir dir_{"veld-signing"};
  std::vector<std::string> files_;
};

TEST_F(SigningTest, EitherKindOfMinisignKeySignsAndItsPublicKeyVerifies) {
  const std::string plain_id = MakeKey("plain");
  const std::string pw_id = MakeKey("pw", "correct horse");
  Write("pw.txt", "correct horse\n");
  const std::string unsigned_ = Pack("unsigned.exe", {});
  const std::string a = Pack("a.exe", {"--sign", "plain.key"});
  const std::string b = Pack("b.exe", {"--sign", "pw.key", "--password-file", "pw.txt"});
  // Signing changes nothing before the trailer: the stub and the stream
  // are the unsigned installer's. The signed trailer is 72 bytes longer,
  // besides the 8 of a version-2 trailer.
  const size_t plain_trailer = 140 + 4 * 3, signed_trailer = 220 + 4 * 3;
  ASSERT_EQ(a.size(), unsigned_.size() - plain_trailer + signed_trailer);
  EXPECT_EQ(a.substr(0, a.size() - signed_trailer), unsigned_.substr(0, unsigned_.size() - plain_trailer));
  EXPECT_EQ(b.substr(0, b.size() - signed_trailer), a.substr(0, a.size() - signed_trailer));
  EXPECT_EQ(Pack("again.exe", {"--sign", "plain.key"}), a);  // Ed25519 signs deterministically

  for (const auto& [file, key, id] : {std::tuple{"a.exe", "plain.pub", plain_id}, {"b.exe", "pw.pub", pw_id}}) {
    const Result t = Veld({"test", "--key", key, file}, dir());
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("every member matches its check trailer, good signature by key ID " + id), std::string::npos)
        << t.out;
    const Result u = Veld({"test", file}, dir());
    EXPECT_NE(u.out.find(", signed by key ID " + id + ", not verified"), std::string::npos) << u.out;
    const Result l = Veld({"list", file}, dir());
    EXPECT_NE(l.out.find("; signed by key ID " + id + ", not verified"), std::string::npos) << l.out;
  }
  // The public key's base64 line given directly.
  const Result line = Veld({"test", "--key", KeyLine("plain"), "a.exe"}, dir());
  EXPECT_EQ(line.status, 0) << line.err;
  const Result x = Veld({"extract", "--key", "plain.pub", "-C", "out", "a.exe"}, dir());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_NE(x.out.find("; good signature by key ID " + plain_id), std::string::npos) << x.out;
  // A signature vouches for a whole installer, not for what --salvage saves.
  const Result s = Veld({"extract", "--key", "plain.pub", "--salvage", "-C", "out2", "a.exe"}, dir());
  EXPECT_EQ(s.status, 2) << s.err;
  EXPECT_FALSE(fs::exists(dir() / "out2"));
  EXPECT_EQ(ReadFile(dir() / "out" / "NOISE.RND"), ReadFile(files_[1]));

  // No trace of the secret key in what veld prints.
  const std::string secret = ReadFile(dir() / "plain.key");
  const std::string secret_line = secret.substr(secret.find('\n') + 1, 60);
  const Result v = Veld({"pack", "--stub", "stub", "-v", "-o", "c.exe", "--sign", "plain.key", files_[0]}, dir());
  EXPECT_EQ((v.out + v.err).find(secret_line), std::string::npos);
}

// Version 2 only where it is needed: for a signature, or a program that is
// a PE image (whose CheckSum Authenticode would replace). Other trailers
// stay version 1, which every earlier veld reads.
TEST_F(SigningTest, OnlySignedAndWindowsInstallersGetTheNewTrailer) {
  MakeKey("mine");
  const auto trailer_of = [&](const std::vector<std::string>& args) -> int64_t {
    std::vector<std::string> all = {"pack", "-o", "t.exe", "-f"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(files_[0]);
    const Result r = Veld(all, dir());
    if (r.status != 0) return -1;
    const std::string f = ReadFile(dir() / "t.exe");
    return Le32(f, f.size() - 20) * 100 + static_cast<uint8_t>(f[f.size() - 16]);  // T, then the version
  };
  EXPECT_EQ(trailer_of({"--stub", "stub"}), 144 * 100 + 1);
  EXPECT_EQ(trailer_of({"--stub", "stub", "--sign", "mine.key"}), 224 * 100 + 2);
  for (const auto& [target, want] : {std::pair{"dos", 144 * 100 + 1}, {"windows", 152 * 100 + 2}}) {
    const int64_t got = trailer_of({"-t", target});
    if (got < 0) continue;  // no such stub in this build
    EXPECT_EQ(got, want) << target;
  }
}

TEST_F(SigningTest, APasswordThatIsWrongOrMissingWritesNothing) {
  MakeKey("pw", "right one");
  Write("wrong.txt", "wrong one\n");
  const Result w = Veld({"pack", "--stub", "stub", "-o", "veld387.exe", "--sign", "pw.key", "--password-file",
                         "wrong.txt", files_[0]},
                        dir());
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.err, "veld: pw.key: wrong password for this key\n");
  // Without a terminal to ask (a session of its own) nor a password file.
  const Result n = RunProgram({"/usr/bin/setsid", "-w", VELD_PROGRAM, "pack", "--stub", "stub", "-o", "veld387.exe",
                               "--sign", "pw.key", files_[0]},
                              dir());
  EXPECT_EQ(n.status, 1);
  EXPECT_NE(n.err.find("pw.key: the key is protected by a password, and there is no terminal to ask for it; give "
                       "--password-file FILE"),
            std::string::npos)
      << n.err;
  EXPECT_FALSE(fs::exists(dir() / "veld387.exe"));
  const Result k = Veld({"pack", "--stub", "stub", "-o", "veld387.exe", "--sign", "pw.pub", files_[0]}, dir());
  EXPECT_EQ(k.status, 1);
  EXPECT_NE(k.err.find("pw.pub: not a minisign secret key"), std::string::npos) << k.err;
}

// Each failure: exit status 1, the problem on one line (damage may bring
// more), and extract --key writes nothing.
TEST_F(SigningTest, EveryFailureIsToldAndExtractWritesNothing) {
  const std::string id = MakeKey("mine");
  const std::string other_id = MakeKey("other");
  const std::string good = Pack("good.exe", {"--sign", "mine.key"});
  const size_t t = Le32(good, good.size() - 20);
  const size_t trailer = good.size() - t, signature = good.size() - kFootSize - kSignatureSize;
  std::string stub = good, stream = good, record = good, sig = good, sig_resealed = good;
  stub[100] ^= 0x04;
  stream[(kPayloadOffset + trailer) / 2] ^= 0x20;
  record[trailer + 16] ^= 0x01;
  sig[signature + 5] ^= 0x80;
  sig_resealed[signature + 5] ^= 0x80;
  Reseal(sig_resealed);
  // Other members signed by another key, that key's ID replaced by mine
  // and the trailer's CRC-32 made to fit.
  std::string forged = Pack("forged.exe", {"--sign", "other.key"}, {files_[0], files_[2], files_[1]});
  const size_t key_at = forged.size() - kFootSize - kSignatureSize - 8;
  forged.replace(key_at, 8, good.substr(signature - 8, 8));
  Reseal(forged);
  struct Case {
    const char* what;
    std::string file;
    std::string expect;
    bool one_line;
  };
  const std::vector<Case> cases = {
      {"another key", Pack("o.exe", {"--sign", "other.key"}),
       "signed by key ID " + other_id + ", not by key ID " + id + " (mine.pub)", true},
      {"no signature", Pack("u.exe", {}), "not signed: its check trailer holds no signature", true},
      {"no trailer", Pack("n.exe", {"--no-check"}), "not signed: it has no check trailer", true},
      {"a bit of the stub", stub, "the installer program (file offsets 0 to 53949) does not match its SHA-256", true},
      {"a bit of the stream", stream, "", false},
      {"a bit of the trailer", record, "the check trailer is damaged: its own CRC-32 does not match", true},
      {"a bit of the signature", sig, "the check trailer is damaged: its own CRC-32 does not match", true},
      {"a bit of the signature, resealed", sig_resealed,
       "bad signature: the check trailer does not verify with key ID " + id + " (mine.pub)", true},
      {"forged", forged, "bad signature: the check trailer does not verify with key ID " + id, true},
  };
  for (const Case& c : cases) {
    Write("bad.exe", c.file);
    const Result r = Veld({"test", "--key", "mine.pub", "bad.exe"}, dir());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err.substr(0, 15), "veld: bad.exe: ") << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.what << "\n" << r.err << "\nwanted: " << c.expect;
    if (c.one_line) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << "\n" << r.err;
    }
    const Result x = Veld({"extract", "--key", "mine.pub", "-C", "out", "bad.exe"}, dir());
    EXPECT_EQ(x.status, 1) << c.what;
    EXPECT_NE(x.err.find("nothing extracted: "), std::string::npos) << c.what << "\n" << x.err;
    EXPECT_NE(x.err.find(c.expect), std::string::npos) << c.what << "\n" << x.err;
    EXPECT_TRUE(!fs::exists(dir() / "out") || fs::is_empty(dir() / "out")) << c.what;
  }
  // The good one, for contrast.
  EXPECT_EQ(Veld({"test", "--key", "mine.pub", "good.exe"}, dir()).status, 0);
}

// An installer for Windows signed with Authenticode after packing: the
// certificate table the signer appends, with the zeros that align it,
// comes after the check trailer, and the PE header's CheckSum and
// security entry change. veld finds the trailer before the table and the
// program as it was packed.
TEST_F(SigningTest, AnAuthenticodeSignatureLeavesTheTrailerVerifiable) {
  for (const char* p : {"osslsigncode", "openssl"}) {
    ASSERT_TRUE(support::OnPath(p)) << p << " is not installed (scripts/need.sh test)";
  }
  const std::string id = MakeKey("mine");
  const Result packed = Veld({"pack", "-t", "windows", "-o", "veld387.exe", "--sign", "mine.key", files_[0], files_[1]},
                             dir());
  if (packed.status != 0 && packed.err.find("no installer stub") != std::string::npos) {
    GTEST_SKIP() << "no Windows stub in this build";
  }
  ASSERT_EQ(packed.status, 0) << packed.err;
  ASSERT_EQ(Veld({"pack", "-t", "windows", "-o", "plain.exe", "--no-check", files_[0], files_[1]}, dir()).status, 0);
  const Result cert = RunProgram({"/bin/sh", "-c",
                                  "openssl req -x509 -newkey rsa:2048 -nodes -keyout cert.key -out cert.pem -days 2 "
                                  "-subj /CN=veld-test 2>&1 && "
                                  "osslsigncode sign -certs cert.pem -key cert.key -in veld387.exe -out signed.exe && "
                                  "osslsigncode sign -certs cert.pem -key cert.key -in plain.exe -out plain-signed.exe && "
                                  "osslsigncode verify -CAfile cert.pem signed.exe"},
                                 dir());
  ASSERT_EQ(cert.status, 0) << cert.out << cert.err;
  const std::string before = ReadFile(dir() / "veld387.exe"), after = ReadFile(dir() / "signed.exe");
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(kPayloadOffset, before.size() - kPayloadOffset), before.substr(kPayloadOffset));

  const Result t = Veld({"test", "--key", "mine.pub", "signed.exe"}, dir());
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("every member matches its check trailer, good signature by key ID " + id), std::string::npos)
      << t.out;
  const Result u = Veld({"test", "signed.exe"}, dir());
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_NE(u.out.find("signed by key ID " + id + ", not verified"), std::string::npos) << u.out;
  const Result l = Veld({"list", "signed.exe"}, dir());
  EXPECT_NE(l.out.find("Authenticode signature: the last " + std::to_string(after.size() - before.size()) +
                       " bytes of the file (veld does not verify it)"),
            std::string::npos)
      << l.out;
  const Result x = Veld({"extract", "--key", "mine.pub", "-C", "out", "signed.exe"}, dir());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(ReadFile(dir() / "out" / "NOISE.RND"), ReadFile(files_[1]));
  // Without a check trailer the table's padding follows the stream.
  const Result p = Veld({"test", "plain-signed.exe"}, dir());
  EXPECT_EQ(p.status, 0) << p.err;

  // What still is a fault: bytes after the table, a table the header
  // places past the end, damage in the program, the stream or the table's
  // padding.
  std::string junk = after + "junk";
  std::string cut = after.substr(0, after.size() - 1);
  std::string stub = after;
  stub[0x200] ^= 0x01;
  std::string padding = after;
  padding[before.size()] = 1;  // the first of the zeros before the table
  struct Case {
    const char* what;
    std::string file;
    std::string expect;
  };
  const size_t table = before.size() + (8 - before.size() % 8) % 8;
  const std::string where = "the Authenticode certificate table (file offsets " + std::to_string(table) + " to " +
                            std::to_string(after.size() - 1) + ", as the PE header says)";
  std::vector<Case> cases = {
      {"bytes after it", junk, "4 bytes at the end of the file follow " + where},
      {"cut", cut, "runs past the end of the file (" + std::to_string(cut.size()) + " bytes): cut short"},
      {"a bit of the program", stub, "the installer program (file offsets 0 to 53949) does not match"},
  };
  if (table > before.size()) cases.push_back({"its padding", padding, "not part of the stream or its check trailer"});
  for (const Case& c : cases) {
    Write("bad.exe", c.file);
    const Result r = Veld({"test", "bad.exe"}, dir());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.what << "\n" << r.err << "\nwanted: " << c.expect;
  }
}

#endif

}  // namespace
