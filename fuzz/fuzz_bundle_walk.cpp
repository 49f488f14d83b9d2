// The Bundle walk behind listing and testing, on arbitrary decoded bytes.
// It must agree with a plain model of the installer's extraction loop
// (entry offsets, names, sizes, member bytes, where the bytes run out), give
// the same result however the bytes are split into blocks, flag exactly the
// names the installer's open refuses (and its own file names, and names
// holding DEL), and keep control characters out of
// its messages (they end up on a terminal).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/bundle_format.h"
#include "bundle/bundle_walk.h"
#include "bundle/dos_names.h"
#include "fuzz/check.h"

namespace {

struct Seen {
  int64_t offset;
  std::string name;
  int32_t size;
  int64_t data = 0;
  bool ended = false;
};

class Recorder : public bundle::BundleVisitor {
 public:
  explicit Recorder(const uint8_t* bundle) : bundle_(bundle) {}
  void OnEntry(const bundle::BundleEntry& e) override {
    Check(e.header.size() == bundle::BundleHeaderSize);
    Check(std::memcmp(e.header.data(), bundle_ + e.offset, bundle::BundleHeaderSize) == 0);
    entries.push_back({e.offset, e.name, e.size});
  }
  void OnMemberData(const bundle::BundleEntry& e, const uint8_t* data, size_t size) override {
    Check(!entries.empty() && entries.back().offset == e.offset && !entries.back().ended);
    Seen& s = entries.back();
    Check(std::memcmp(data, bundle_ + e.data_offset() + s.data, size) == 0);
    s.data += static_cast<int64_t>(size);
    Check(s.data <= s.size);
  }
  void OnMemberEnd(const bundle::BundleEntry& e) override {
    Check(!entries.empty() && entries.back().offset == e.offset && !entries.back().ended);
    entries.back().ended = true;
  }
  void OnProblem(const bundle::BundleProblem& p) override {
    Check(!p.detail.empty());
    for (unsigned char c : p.detail) Check(c >= 32 && c != 127);
    problems.push_back(p);
  }
  std::vector<Seen> entries;
  std::vector<bundle::BundleProblem> problems;

 private:
  const uint8_t* bundle_;
};

bool Has(const std::vector<bundle::BundleProblem>& ps, bundle::Malformation kind, int64_t offset) {
  for (const auto& p : ps)
    if (p.kind == kind && p.offset == offset) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t n = static_cast<int64_t>(size);

  Recorder whole(data);
  bundle::BundleWalker a(&whole);
  a.Feed(data, size);
  a.Finish();

  // The same bytes in uneven blocks, with the stated length known.
  Recorder split(data);
  bundle::WalkOptions options;
  options.stated_length = n;
  bundle::BundleWalker b(&split, options);
  uint64_t x = size * 0x9E3779B97F4A7C15ull + 1;
  for (size_t at = 0; at < size;) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const size_t piece = std::min<size_t>(size - at, 1 + x % 97);
    b.Feed(data + at, piece);
    at += piece;
  }
  b.Finish();

  Check(a.entries() == b.entries() && a.member_bytes() == b.member_bytes());
  Check(a.bytes_seen() == n && b.bytes_seen() == n);
  Check(whole.entries.size() == split.entries.size() && whole.problems.size() == split.problems.size());
  for (size_t i = 0; i < whole.entries.size(); ++i) {
    const Seen &p = whole.entries[i], &q = split.entries[i];
    Check(p.offset == q.offset && p.name == q.name && p.size == q.size && p.data == q.data &&
          p.ended == q.ended);
  }
  for (size_t i = 0; i < whole.problems.size(); ++i)
    Check(whole.problems[i].kind == split.problems[i].kind &&
          whole.problems[i].offset == split.problems[i].offset);
  // The walker keeps the first few problems itself and counts the rest.
  Check(a.problem_count() == static_cast<int64_t>(whole.problems.size()));
  Check(a.problems().size() == std::min(whole.problems.size(), bundle::BundleWalker::kKeptProblems));
  for (size_t i = 0; i < a.problems().size(); ++i)
    Check(a.problems()[i].kind == whole.problems[i].kind && a.problems()[i].offset == whole.problems[i].offset);

  // The installer's loop: header after header until the bytes run out; a
  // size it cannot convert ends it.
  size_t k = 0;
  int64_t off = 0;
  while (off < n) {
    if (n - off < bundle::BundleHeaderSize) {
      Check(Has(whole.problems, bundle::Malformation::kHeaderCutShort, off));
      break;
    }
    const std::string_view header(reinterpret_cast<const char*>(data) + off, bundle::BundleHeaderSize);
    const bundle::SizeField field =
        bundle::ReadSizeField(header.substr(bundle::kSizeField, bundle::kSizeWidth));
    Check(k < whole.entries.size());
    const Seen& e = whole.entries[k++];
    const std::string name = bundle::MemberNameOf(header);
    Check(e.offset == off && e.size == field.value && e.name == name);
    if (field.overflow) {
      // The walk shows the entry, then stops: the installer ends here.
      Check(Has(whole.problems, bundle::Malformation::kSizeOverflow, off) && !a.walking());
      Check(e.data == 0 && !e.ended);
      break;
    }
    const bundle::MappedName mapped = bundle::MapDosName(name);
    const bool own = mapped.error == 0 && mapped.parts.size() == 1 &&
                     (mapped.parts[0] == "VELD387.EXE" || mapped.parts[0] == "VELD.TMP" ||
                      mapped.parts[0] == "TEMPVELD.TMP");
    Check(Has(whole.problems, bundle::Malformation::kBadName, off) ==
          (mapped.error != 0 || own || name.find('\x7F') != std::string::npos));
    Check(Has(whole.problems, bundle::Malformation::kNegativeSize, off) == (field.value < 0));
    off += bundle::BundleHeaderSize;
    const int64_t want = field.value > 0 ? field.value : 0;
    const int64_t got = want < n - off ? want : n - off;
    Check(e.data == got && e.ended == (got == want));
    if (got < want) Check(Has(whole.problems, bundle::Malformation::kMemberCutShort, n));
    off += got;
  }
  Check(k == whole.entries.size());
  return 0;
}
