// A streaming walk over decoded Bundle bytes: fed block by block as the
// decoder produces them, it finds each entry's header and member bytes and
// reports what would make the installer fail or deliver something else.
// It keeps only the header being assembled, so memory stays constant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/dos_name_rules.h"

namespace bundle {

struct BundleEntry {
  int64_t offset = 0;  // of the header within the Bundle
  std::string header;  // the 30 header bytes as they stand, control characters included
  std::string name;    // MemberName
  int32_t size = 0;    // MemberSize as the installer reads it; 0 on overflow
  int64_t data_offset() const { return offset + 30; }
};

enum class Malformation {
  kHeaderCutShort,  // 1 to 29 bytes left where a header is due
  kMemberCutShort,  // the Bundle ends inside a member
  kSizeOverflow,    // size field outside the signed 32-bit range
  kNegativeSize,    // size field below 0
  kNoDigits,        // size field without a digit
  kBadName,         // a name the installer's open refuses, one of its own
                    // files, or one holding DEL
  kTrailingBytes,   // bytes after the last entry, past the stated length
};

struct BundleProblem {
  Malformation kind;
  int64_t offset = 0;  // in the Bundle: the header, or where the bytes run out
  std::string member;  // the entry's MemberName, if any
  std::string detail;  // one line, without the location
};

// Hooks for a caller that wants more than the problems list: a lister, a
// tester or an extractor. The entry passed stays valid during the call only.
class BundleVisitor {
 public:
  virtual ~BundleVisitor() = default;
  // A complete header; its problems, if any, follow as OnProblem calls.
  virtual void OnEntry(const BundleEntry&) {}
  virtual void OnMemberData(const BundleEntry&, const uint8_t*, size_t) {}
  // The member's last byte has arrived (at once for size 0 or less).
  virtual void OnMemberEnd(const BundleEntry&) {}
  virtual void OnProblem(const BundleProblem&) {}
};

struct WalkOptions {
  // The length the stream's header states, when known: bytes beyond it
  // that follow a complete last entry are reported as trailing bytes.
  int64_t stated_length = -1;
};

class BundleWalker {
 public:
  explicit BundleWalker(BundleVisitor* visitor = nullptr, WalkOptions options = {});

  // The ByteSink shape the stream decoder writes to.
  void WriteBlock(const uint8_t* data, int count) { Feed(data, static_cast<size_t>(count)); }
  void Feed(const uint8_t* data, size_t size);
  // The end of the Bundle: reports a header or member cut short.
  void Finish();

  // The first kKeptProblems problems; a damaged stream can decode to
  // millions of garbage headers, and memory must stay constant.
  static constexpr size_t kKeptProblems = 64;
  const std::vector<BundleProblem>& problems() const { return problems_; }
  int64_t problem_count() const { return problem_count_; }
  int64_t entries() const { return entries_; }
  int64_t member_bytes() const { return member_bytes_; }  // sum of sizes above 0
  int64_t bytes_seen() const { return offset_; }
  // The entry whose header or member the last byte fed belongs to; empty
  // name and offset -1 before the first byte.
  const BundleEntry& current() const { return current_; }
  // False after a problem that leaves the rest of the bytes unreadable (a
  // size overflow, trailing bytes); those bytes are then only counted.
  bool walking() const { return state_ != State::kStopped; }

 private:
  enum class State { kHeader, kMember, kStopped };

  void ParseHeader();
  void EndMember();
  void Report(Malformation kind, int64_t offset, std::string detail);

  BundleVisitor* visitor_;
  WalkOptions options_;
  State state_ = State::kHeader;
  int64_t offset_ = 0;       // bytes fed so far
  int64_t remaining_ = 0;    // member bytes still due
  int64_t entries_ = 0;
  int64_t member_bytes_ = 0;
  std::string pending_;      // header bytes gathered so far
  BundleEntry current_;
  bool finished_ = false;
  std::vector<BundleProblem> problems_;
  int64_t problem_count_ = 0;
};

// A short text for a malformation kind, such as "member cut short".
const char* MalformationName(Malformation kind);

// The installer's own file names (VELD387.EXE, VELD.TMP, TEMPVELD.TMP
// after the 8.3 mapping): the one rule the installer's faces apply too.
using bundle::IsInstallerFileName;

}  // namespace bundle
