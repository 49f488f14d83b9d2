// Writes the seed corpora: streams made by our encoder, and inputs for the
// round trip. Deterministic, so a rerun reproduces the committed files.
//   fuzz_make_corpus <corpus dir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "codec/lzhuf.h"
#include "installer_file/writer.h"
#include "tests/support/corpora.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The same generator as the codec tests' random inputs.
Bytes Random(size_t n, uint32_t seed) { return support::RandomBytes(n, seed); }

// Strings words together with a 64-bit xorshift generator, so a given n and seed yield the same
// bytes on every run. The state must not be 0, where xorshift would stay; the added constant keeps
// the small seeds used here clear of that.
Bytes Text(size_t n, uint64_t seed) {
  static const char* const words[] = {"the",    "installer", "window", "stream", "byte",
                                      "decoder", "model",    "symbol", "match",  "bundle",
                                      "member",  "disk",     "file",   "a",      "of"};
  Bytes v;
  uint64_t x = seed + 88172645463325252ull;
  while (v.size() < n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const unsigned r = static_cast<unsigned>(x >> 32);
    // Squaring the remainder favours the front of the table: remainders 0 to 3 all give word 0, 7
    // gives 49 / 15 = 3 and 14 gives 196 / 15 = 13.
    for (const char* p = words[(r % 15) * (r % 15) / 15]; *p; ++p) v.push_back(*p);
    v.push_back(r % 9 == 0 ? '\n' : ' ');
  }
  // Whole words can overshoot n, so the tail is cut to the exact length, if need be inside a word.
  v.resize(n);
  return v;
}

// Each run's length is also its byte value: one 1, four 4s, thirteen 13s, then 40, 24, 73. The
// step keeps it within 1 to 97, so the loop always advances and the value fits a byte; min trims
// the last run to land on n.
Bytes Runs(size_t n) {
  Bytes v;
  for (size_t run = 1; v.size() < n; run = run * 3 % 97 + 1)
    v.insert(v.end(), std::min(run, n - v.size()), static_cast<uint8_t>(run));
  return v;
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Compress(const Bytes& data, int level, bool prewindow) {
  lzhuf::EncoderOptions o;
  o.level = level;
  o.prewindow_matches = prewindow;
  return lzhuf::Compress(data.data(), data.size(), o);
}

// Little-endian, as the stream format has it: 30 becomes 1E 00 00 00. The length is not checked
// against `rest`, so a seed can state more than its code yields.
Bytes Header(uint32_t length, const Bytes& rest) {
  Bytes v = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
             static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

class Corpus {
 public:
  // Empties the folder first, so seeds dropped or renamed since the last run do not linger;
  // anything else saved in it is lost as well.
  Corpus(const fs::path& root, const std::string& name) : dir_(root / name) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void Add(const std::string& name, const Bytes& data) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir_ / name).string());
  }

 private:
  fs::path dir_;
};

void StreamSeeds(const fs::path& root) {
  Corpus c(root, "stream_decoder");
  c.Add("empty", {});
  c.Add("length_one_no_bits", Header(1, {}));
  c.Add("two_byte_header", {5, 0});
  c.Add("length_minus_one", {0xFF, 0xFF, 0xFF, 0xFF});
  // Seven bytes that state the largest length. OutputLimit in the stream decoder's fuzz target
  // caps the output for such an input at 4096 + 16 * 7 = 4208 bytes.
  c.Add("huge_length_few_bytes", Header(0x7FFFFFFF, {0x12, 0x34, 0x56}));
  c.Add("text_level1", Compress(Text(3000, 1), 1, true));
  c.Add("text_level9", Compress(Text(6000, 2), 9, true));
  c.Add("text_no_prewindow", Compress(Text(2000, 3), 6, false));
  c.Add("runs", Compress(Runs(4096), 6, true));
  // The initial window holds blanks, so with prewindow matches on, a match can start at the very
  // first byte.
  c.Add("blanks_prewindow", Compress(Bytes(300, ' '), 9, true));
  c.Add("zeros", Compress(Bytes(5000, 0), 6, true));
  c.Add("random", Compress(Random(1500, 4), 6, true));
  c.Add("all_bytes", Compress(Random(256 * 4, 5), 3, false));
  // Many symbols from few bytes: the tree is rebuilt on the way.
  c.Add("rebuilds", Compress(Text(200000, 6), 9, true));
  // The header still states 4000 bytes while half of the stream is gone, so the code runs out
  // early.
  Bytes cut = Compress(Text(4000, 7), 6, true);
  cut.resize(cut.size() / 2);
  c.Add("truncated", cut);
}

// For the reader paths: streams whose code bytes end just below, at and
// beyond the installer's 4096-byte blocks, so its held bytes run out
// mid-symbol and its single-byte reads begin.
void PathSeeds(const fs::path& root) {
  Corpus c(root, "decoder_paths");
  c.Add("empty", {});
  c.Add("length_one_no_bits", Header(1, {}));
  c.Add("huge_length_few_bytes", Header(0x7FFFFFFF, {0x12, 0x34, 0x56}));
  c.Add("text_no_prewindow", Compress(Text(2000, 3), 6, false));
  c.Add("rebuilds", Compress(Text(200000, 6), 9, true));
  const Bytes random = Compress(Random(12000, 21), 6, true);
  // The 4-byte length precedes the code, so these cuts leave 4095, 4096, 4097, 8192 and 8199 code
  // bytes. The whole stream must hold at least 8203 bytes, or the copy would read past its end.
  for (size_t cut : {size_t{4096 + 3}, size_t{4096 + 4}, size_t{4096 + 5}, size_t{8192 + 4}, size_t{8192 + 11}}) {
    c.Add("random_cut" + std::to_string(cut), Bytes(random.begin(), random.begin() + static_cast<long>(cut)));
  }
  c.Add("random_whole", random);
  Bytes trailing = Compress(Text(9000, 22), 6, true);
  trailing.insert(trailing.end(), 9, 0xA5);
  c.Add("text_trailing", trailing);
}

void RoundTripSeeds(const fs::path& root) {
  Corpus c(root, "roundtrip");
  // A seed is one mode byte, then the data.
  auto with_mode = [](uint8_t mode, const Bytes& data) {
    Bytes v = {mode};
    v.insert(v.end(), data.begin(), data.end());
    return v;
  };
  c.Add("text_l6", with_mode(0x15, Text(2000, 11)));
  c.Add("text_l1_plain", with_mode(0x00, Text(1000, 12)));
  c.Add("runs_l9", with_mode(0x18, Runs(1500)));
  c.Add("blanks", with_mode(0x18, Bytes(200, ' ')));
  c.Add("random_stretch128", with_mode(0xE5, Random(300, 13)));
  c.Add("text_stretch64", with_mode(0xC8, Text(700, 14)));
  c.Add("short", with_mode(0x10, Of("ab")));
  c.Add("one_byte", with_mode(0x07, Of("x")));
}

void SizeFieldSeeds(const fs::path& root) {
  Corpus c(root, "size_field");
  int n = 0;
  for (int64_t size : {int64_t{0}, int64_t{23}, int64_t{300175}, int64_t{2147483647}}) {
    const std::string header = *bundle::FormatBundleHeader("README.TXT", size);
    // n runs on through both loops, giving header_0 to header_3 and then field_4 onwards, so a
    // field inserted in the middle renames those after it.
    c.Add("header_" + std::to_string(n++), Of(header.substr(bundle::kSizeField, bundle::kSizeWidth)));
  }
  // Among these, 1.5 and 2.5 are rounding ties, 0.5000001 is just past one, and 2147483647.5 and
  // -2147483648.5 lie half a unit outside the signed 32-bit range.
  const char* const fields[] = {"         123", "  12 3      ", "12A", "-5", "            ", "1.5",
                                "2.5",          "-2.5",         "1E2", "1d3", "&H10",         "&O17",
                                "&777",         "&hFF",         "\t\n42", " 2147483647.5",
                                "-2147483648.5", "99999999999", "0.5000001", "+.", "1e+", "&H 1"};
  for (const char* f : fields) c.Add("field_" + std::to_string(n++), Of(f));
}

void NameSeeds(const fs::path& root) {
  Corpus c(root, "dos_names");
  const char* const names[] = {"veld387.exe", "TempVeld.tmp", "README.TXT", "ABCDEFGHIJKL",
                               "longname.text", "A.B", "sub\\file.dat", "dir/x.y", "C:FILE",
                               "..\\up", "/abs", "a..b", "x.y.z", "bad|name", "tab\tname",
                               ".hidden", "name.", "lower.case"};
  int n = 0;
  for (const char* name : names) c.Add("name_" + std::to_string(n++), Of(name));
}

// Each header is followed directly by its data, with no gap; an empty member is a header alone. A
// name the formatter refuses throws, so the damaged entries below are built with RawHeader
// instead.
Bytes Bundle(const std::vector<std::pair<std::string, Bytes>>& members) {
  Bytes v;
  for (const auto& [name, data] : members) {
    const auto header = bundle::FormatBundleHeader(name, static_cast<int64_t>(data.size()));
    if (!header) throw std::runtime_error("no header for " + name);
    v.insert(v.end(), header->begin(), header->end());
    v.insert(v.end(), data.begin(), data.end());
  }
  return v;
}

// Lays out 12 characters of name, 2 blanks, 12 of size and 4 blanks, 30 in all, and checks neither
// field. Both are cut to 12 or padded on the right, so "3" becomes a 3 and 11 blanks; a
// right-aligned size must bring its own leading blanks.
Bytes RawHeader(const std::string& name12, const std::string& size12) {
  std::string h = name12;
  h.resize(12, ' ');
  h += "  ";
  std::string s = size12;
  s.resize(12, ' ');
  h += s + "    ";
  return Of(h);
}

// `a` is taken by value, so the caller's bytes stay as they were and BundleSeeds can reuse `three`
// for several seeds.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void BundleSeeds(const fs::path& root) {
  Corpus c(root, "bundle_walk");
  const Bytes three = Bundle({{"README.TXT", Text(300, 21)}, {"EMPTY.DAT", {}}, {"A.B", Random(40, 22)}});
  c.Add("three_members", three);
  c.Add("twelve_char_name", Bundle({{"README12.TXT", Text(100, 23)}}));
  c.Add("empty", {});
  Bytes cut = three;
  // The last member has 40 bytes of data; 30 remain under a header that still says 40.
  cut.resize(cut.size() - 10);
  c.Add("member_cut_short", cut);
  c.Add("header_cut_short", Cat(three, Of("NEXT.TXT     ")));
  c.Add("negative_size", Cat(RawHeader("NEG.TXT", "          -5"), three));
  c.Add("no_digits", Cat(RawHeader("NONE.TXT", ""), three));
  c.Add("overflow", Cat(RawHeader("BIG.TXT", " 99999999999"), three));
  // The data fits the size read as a number: 16 bytes for hexadecimal 10, and in the next seed 2
  // bytes for 2.5, a half rounded to its even neighbour.
  c.Add("hex_size", Cat(RawHeader("HEX.TXT", "&H10"), Text(16, 24)));
  c.Add("half_size", Cat(RawHeader("HALF.TXT", "2.5"), Of("ab")));
  c.Add("dotdot_name", Cat(RawHeader("..\\EVIL.TXT", "3"), Of("bad")));
  c.Add("absolute_name", Cat(RawHeader("/ETC/X", "3"), Of("bad")));
  c.Add("drive_name", Cat(RawHeader("C:X.TXT", "3"), Of("bad")));
  c.Add("control_chars", Cat(RawHeader("\x1b[2JX.TXT", "3"), Of("esc")));
  c.Add("blank_name", Cat(RawHeader("", "3"), Of("abc")));
  c.Add("subdir_name", Bundle({{"SUB\\FILE.TXT", Text(50, 25)}}));
  // More problems than the walker keeps.
  Bytes many;
  // Each entry is a bare header with a negative size and a | in its name, so the seed takes 70 *
  // 30 = 2100 bytes.
  for (int i = 0; i < 70; ++i) many = Cat(many, RawHeader("N" + std::to_string(i) + "|X", "-1"));
  c.Add("many_problems", many);
}

// An installer's Payload (what follows its program part) by the writer.
Bytes Payload(const std::vector<installer_file::MemoryMember>& members, bool check) {
  installer_file::MemorySink sink;
  installer_file::WriterOptions o;
  o.check = check;
  if (!installer_file::WriteInstaller(sink, installer_file::Stub{{}, "stub"}, members, o).ok()) {
    throw std::runtime_error("the writer failed");
  }
  // Keeps the bytes from PayloadOffset on. The sink must hold at least that many, even though the
  // stub passed in has no bytes of its own.
  return Bytes(sink.bytes.begin() + bundle::PayloadOffset, sink.bytes.end());
}

void PayloadSeeds(const fs::path& root) {
  Corpus c(root, "payload_scan");
  const std::vector<installer_file::MemoryMember> three = {
      {"README.TXT", Text(300, 31)}, {"EMPTY.DAT", {}}, {"A.B", Random(40, 32)}};
  const Bytes checked = Payload(three, true);
  c.Add("checked", checked);
  c.Add("unchecked", Payload(three, false));
  c.Add("subdir_member", Payload({{"SUB\\FILE.TXT", Text(50, 33)}}, true));
  Bytes cut = checked;
  cut.resize(cut.size() - 20);
  c.Add("trailer_cut_short", cut);
  c.Add("appended", Cat(checked, Of("junk")));
  c.Add("length_only", Header(30, {}));
  c.Add("empty", {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_corpus <corpus dir>\n");
    return 2;
  }
  // Errors from the filesystem calls and the throws above all end here with exit code 1. Folders
  // finished before the error keep their new seeds, so a failed run can leave old and new corpora
  // side by side.
  try {
    const fs::path root = argv[1];
    StreamSeeds(root);
    PathSeeds(root);
    RoundTripSeeds(root);
    SizeFieldSeeds(root);
    NameSeeds(root);
    BundleSeeds(root);
    PayloadSeeds(root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_make_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
