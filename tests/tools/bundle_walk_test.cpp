/*
 * Checks how a walker splits a stream of bytes into bundle entries and what it reports about
 * malformed ones. Input is built in memory, from sound headers or hand-made ones, fed in pieces of
 * a chosen size and then closed with Finish, after which the walker's problems and counts are
 * compared. A visitor, where one is given, records the names, data and end calls on the way.
 * Several tests repeat the walk with different piece sizes, because the outcome must not depend on
 * where the input is split.
 */
#include "bundle/bundle_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle_format.h"

namespace bundle {
namespace {

// The formatter's result is dereferenced unchecked, so the name and size must be ones it accepts;
// the bad names used below do pass it. A header takes 30 bytes, so ONE.TXT with "abc" makes 33.
std::string Entry(std::string_view name, std::string_view data) {
  return *FormatBundleHeader(name, static_cast<int64_t>(data.size())) + std::string(data);
}

// A header with a hand-made size field (12 characters at positions 15-26).
std::string RawHeader(std::string name, std::string size_field) {
  // resize both pads and cuts, so the header is 12 + 2 + 12 + 4 = 30 bytes whatever is passed in.
  name.resize(12, ' ');
  size_field.resize(12, ' ');
  return name + "  " + size_field + "    ";
}

struct Recorder : BundleVisitor {
  std::vector<std::string> names;
  std::vector<std::string> data;
  int ends = 0;
  void OnEntry(const BundleEntry& e) override {
    names.push_back(e.name);
    // Opens an empty string for the entry, so that data arriving in several pieces is joined and a
    // member without data still has its place in the list.
    data.emplace_back();
  }
  void OnMemberData(const BundleEntry&, const uint8_t* p, size_t n) override {
    data.back().append(reinterpret_cast<const char*>(p), n);
  }
  void OnMemberEnd(const BundleEntry&) override { ++ends; }
};

// Feeds in pieces of `step` bytes, so every split of a header is crossed.
BundleWalker Walk(const std::string& bytes, size_t step, Recorder* rec, WalkOptions opt = {}) {
  BundleWalker w(rec, opt);
  for (size_t i = 0; i < bytes.size(); i += step) {
    const size_t n = std::min(step, bytes.size() - i);
    w.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + i), n);
  }
  // Until this call more bytes could follow, so a header or member cut short can be told only from
  // here. For empty input it is the only call the walker gets.
  w.Finish();
  return w;
}

TEST(BundleWalk, SoundBundleInAnyBlockSize) {
  const std::string bytes = Entry("README12.TXT", "hello") + Entry("EMPTY.DAT", "") +
                            Entry("A.B", std::string(10000, 'x'));
  // A header is 30 bytes, so 29, 30 and 31 put the first split just before, at and just after its
  // end; 100000 hands over everything at once.
  for (size_t step : {1, 7, 29, 30, 31, 4096, 100000}) {
    Recorder rec;
    BundleWalker w = Walk(bytes, step, &rec);
    EXPECT_TRUE(w.problems().empty()) << step;
    EXPECT_EQ(rec.names, (std::vector<std::string>{"README12.TXT", "EMPTY.DAT", "A.B"}));
    EXPECT_EQ(rec.data[0], "hello");
    EXPECT_EQ(rec.data[1], "");
    EXPECT_EQ(rec.data[2].size(), 10000u);
    EXPECT_EQ(rec.ends, 3);
    EXPECT_EQ(w.entries(), 3);
    // 5 + 0 + 10000: headers are not counted.
    EXPECT_EQ(w.member_bytes(), 10005);
  }
}

struct Case {
  const char* what;
  std::string bytes;
  Malformation kind;
  int64_t offset;
  const char* member;
};

TEST(BundleWalk, Malformations) {
  const std::string first = Entry("ONE.TXT", "abc");  // 33 bytes
  // The offset is where the faulty header starts, 33, right behind the first entry. A member cut
  // short is the exception: it is placed where the input ends, 33 + 30 + 2 = 65.
  const std::vector<Case> cases = {
      {"header cut short", first + "TWO.TXT   ", Malformation::kHeaderCutShort, 33, "TWO.TXT"},
      {"member cut short", first + RawHeader("TWO.TXT", "        100") + "xy",
       Malformation::kMemberCutShort, 65, "TWO.TXT"},
      {"overflow", first + RawHeader("TWO.TXT", " 99999999999"), Malformation::kSizeOverflow, 33,
       "TWO.TXT"},
      {"negative", first + RawHeader("TWO.TXT", "         -5"), Malformation::kNegativeSize, 33,
       "TWO.TXT"},
      {"no digits", first + RawHeader("TWO.TXT", "     "), Malformation::kNoDigits, 33, "TWO.TXT"},
      {"dotdot", first + Entry("..\\X", "z"), Malformation::kBadName, 33, "..\\X"},
      {"absolute", first + Entry("/ETC/PASSWD", "z"), Malformation::kBadName, 33, "/ETC/PASSWD"},
      {"blank name", first + RawHeader("", "1") + "z",
       Malformation::kBadName, 33, ""},
      {"forbidden char", first + Entry("A*.TXT", "z"), Malformation::kBadName, 33, "A*.TXT"},
      {"DEL", first + Entry("A\x7F.TXT", "z"), Malformation::kBadName, 33, "A\x7F.TXT"},
      // The installer's own files, in any case and as the 8.3 mapping
      // makes them.
      {"own program", first + Entry("veld387.exe", "z"), Malformation::kBadName, 33, "veld387.exe"},
      {"own stream", first + Entry(".\\VELD.TMP", "z"), Malformation::kBadName, 33, ".\\VELD.TMP"},
      {"own Bundle", first + Entry("TempVeld.tmp", "z"), Malformation::kBadName, 33, "TempVeld.tmp"},
      {"own Bundle, 8.3", first + Entry("TEMPVELDTMP", "z"), Malformation::kBadName, 33, "TEMPVELDTMP"},
      // A DOS device's name, which the installer refuses.
      {"device", first + Entry("nul.txt", "z"), Malformation::kBadName, 33, "nul.txt"},
      {"device in a folder", first + Entry("SUB\\CLOCK$", "z"), Malformation::kBadName, 33, "SUB\\CLOCK$"},
  };
  for (const Case& c : cases) {
    for (size_t step : {1, 13, 4096}) {
      BundleWalker w = Walk(c.bytes, step, nullptr);
      // An assertion that ends the test, since the lines below index the first problem.
      ASSERT_EQ(w.problems().size(), 1u) << c.what;
      EXPECT_EQ(w.problems()[0].kind, c.kind) << c.what;
      EXPECT_EQ(w.problems()[0].offset, c.offset) << c.what;
      EXPECT_EQ(w.problems()[0].member, c.member) << c.what;
    }
  }
}

// A written 0 is a valid size, unlike the blank field that Malformations expects as kNoDigits.
TEST(BundleWalk, ZeroWithDigitsIsSoundAndSizeZeroEntriesChain) {
  const std::string bytes = RawHeader("A.TXT", "          0") + Entry("B.TXT", "b");
  Recorder rec;
  BundleWalker w = Walk(bytes, 5, &rec);
  EXPECT_TRUE(w.problems().empty());
  EXPECT_EQ(rec.names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// A negative size counts as no data, so the next header is looked for at byte 30 and B.TXT is
// still found.
TEST(BundleWalk, NegativeSizeReadsNextHeaderRightBehind) {
  const std::string bytes = RawHeader("A.TXT", "-5") + Entry("B.TXT", "b");
  Recorder rec;
  BundleWalker w = Walk(bytes, 30, &rec);
  ASSERT_EQ(w.problems().size(), 1u);
  EXPECT_EQ(rec.names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// Without a usable size the next header cannot be located, so B.TXT must not show up. The entry
// itself is still announced, and the bytes after it still count: 30 + 31 = 61.
TEST(BundleWalk, OverflowStopsTheWalk) {
  const std::string bytes = RawHeader("A.TXT", "&HFFFFFFFF") + Entry("B.TXT", "b");
  Recorder rec;
  BundleWalker w = Walk(bytes, 30, &rec);
  ASSERT_EQ(w.problems().size(), 1u);
  EXPECT_FALSE(w.walking());
  EXPECT_EQ(rec.names, (std::vector<std::string>{"A.TXT"}));
  EXPECT_EQ(w.bytes_seen(), static_cast<int64_t>(bytes.size()));
}

TEST(BundleWalk, TrailingBytesPastTheStatedLength) {
  const std::string sound = Entry("A.TXT", "abc");
  // The stated length is 30 + 3 = 33. Pieces of 33 put that end exactly between two feeds, 4096
  // puts it inside one, and the blanks must be reported once, not as a header of their own.
  for (size_t step : {1, 33, 4096}) {
    BundleWalker w = Walk(sound + std::string(20, ' '), step, nullptr, WalkOptions{33});
    ASSERT_EQ(w.problems().size(), 1u);
    EXPECT_EQ(w.problems()[0].kind, Malformation::kTrailingBytes);
    EXPECT_EQ(w.problems()[0].offset, 33);
    EXPECT_NE(w.problems()[0].detail.find("20 bytes"), std::string::npos);
  }
  EXPECT_TRUE(Walk(sound, 4, nullptr, WalkOptions{33}).problems().empty());
}

TEST(BundleWalk, EmptyInputIsNoEntriesAndNoProblem) {
  BundleWalker w = Walk("", 1, nullptr);
  EXPECT_EQ(w.entries(), 0);
  EXPECT_TRUE(w.problems().empty());
}

}  // namespace
}  // namespace bundle

namespace bundle {
namespace {

// Two problems for each of 1000 headers make 2000. The walker's list stops at kKeptProblems, while
// its count and the visitor's calls go on. A blank size moves the walk by the header alone, so the
// headers stay in step.
TEST(BundleWalk, KeepsFewProblemsButCountsAll) {
  // 1000 headers of blanks: each has a blank name and no digits.
  const std::string bytes(30 * 1000, ' ');
  int seen = 0;
  struct Counter : BundleVisitor {
    int& n;
    explicit Counter(int& c) : n(c) {}
    void OnProblem(const BundleProblem&) override { ++n; }
  } counter(seen);
  BundleWalker w = Walk(bytes, 4096, nullptr);
  EXPECT_EQ(w.problems().size(), BundleWalker::kKeptProblems);
  EXPECT_EQ(w.problem_count(), 2000);
  BundleWalker v(&counter);
  v.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  v.Finish();
  EXPECT_EQ(seen, 2000);
}

}  // namespace
}  // namespace bundle
