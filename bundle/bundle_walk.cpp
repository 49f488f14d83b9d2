/*
 * Walks a Bundle that arrives in chunks of any size, passing entries, member bytes and problems to
 * an optional visitor. Feed alternates between collecting a 30-byte header and passing on the
 * member bytes it announces, so the state, the partial header and the remaining count carry over
 * between calls. Most malformations are reported and the walk goes on; an overflowing size or the
 * end of the stated length stops it. Finish must follow the last Feed, since only then can a cut
 * or trailing bytes be told.
 */
#include "bundle/bundle_walk.h"

#include <algorithm>
#include <utility>

#include "bundle/bundle_format.h"
#include "bundle/device_names.h"
#include "bundle/dos_errors.h"
#include "bundle/dos_names.h"

namespace bundle {
namespace {

// ReadSizeField gives 0 both for "0" and for a field without any digit;
// only the second is a damaged header.
bool HasDigits(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t' || field[i] == '\n')) ++i;
  // With "&HFF" the letters are the digits; without the "&H" prefix, "FF" would count as having
  // none.
  const bool hex = i + 1 < field.size() && field[i] == '&' && (field[i + 1] == 'H' || field[i + 1] == 'h');
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c >= '0' && c <= '9') return true;
    if (hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return true;
  }
  return false;
}

std::string Quoted(std::string_view text) {
  std::string out(1, '"');
  out += bundle::EscapeForDisplay(text);
  out += '"';
  return out;
}

std::string Bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

const char* MalformationName(Malformation kind) {
  switch (kind) {
    case Malformation::kHeaderCutShort: return "header cut short";
    case Malformation::kMemberCutShort: return "member cut short";
    case Malformation::kSizeOverflow: return "size overflow";
    case Malformation::kNegativeSize: return "negative size";
    case Malformation::kNoDigits: return "size without digits";
    case Malformation::kBadName: return "bad name";
    case Malformation::kTrailingBytes: return "trailing bytes";
  }
  return "malformed";
}

BundleWalker::BundleWalker(BundleVisitor* visitor, WalkOptions options)
    : visitor_(visitor), options_(options) {
  current_.offset = -1;
}

void BundleWalker::Report(Malformation kind, int64_t offset, std::string detail) {
  BundleProblem problem{kind, offset, current_.name, std::move(detail)};
  // The count goes on past kKeptProblems, so it can exceed the stored list. The visitor is called
  // before the problem is moved into that list.
  ++problem_count_;
  if (visitor_) visitor_->OnProblem(problem);
  if (problems_.size() < kKeptProblems) problems_.push_back(std::move(problem));
}

void BundleWalker::Feed(const uint8_t* data, size_t size) {
  while (size > 0) {
    switch (state_) {
      case State::kStopped:
        offset_ += static_cast<int64_t>(size);
        return;
      case State::kHeader: {
        // Tested only between entries and when more bytes arrive. With a stated length of 100, a
        // 30-byte header and 70-byte member end exactly there, and just a further byte stops the
        // walk. A negative stated length turns the test off.
        if (pending_.empty() && options_.stated_length >= 0 && offset_ >= options_.stated_length &&
            offset_ > 0) {
          // A complete Bundle of the stated length, and the stream goes on.
          current_ = BundleEntry{};
          current_.offset = offset_;
          state_ = State::kStopped;
          // Nothing has been consumed yet, so the stopped state counts these bytes as trailing.
          continue;
        }
        const size_t take = std::min(size, BundleHeaderSize - pending_.size());
        pending_.append(reinterpret_cast<const char*>(data), take);
        data += take;
        size -= take;
        offset_ += static_cast<int64_t>(take);
        if (pending_.size() == static_cast<size_t>(BundleHeaderSize)) ParseHeader();
        break;
      }
      case State::kMember: {
        // A member may span several calls: with 70 bytes remaining and a chunk of 50, 50 are
        // passed on and 20 stay due.
        const size_t take = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(size)));
        if (visitor_) visitor_->OnMemberData(current_, data, take);
        data += take;
        size -= take;
        offset_ += static_cast<int64_t>(take);
        remaining_ -= static_cast<int64_t>(take);
        if (remaining_ == 0) EndMember();
        break;
      }
    }
  }
}

void BundleWalker::ParseHeader() {
  current_ = BundleEntry{};
  // Feed has already advanced offset_ past the header, hence the subtraction.
  current_.offset = offset_ - BundleHeaderSize;
  current_.header = std::move(pending_);
  pending_.clear();
  current_.name = MemberNameOf(current_.header);
  const std::string_view field = std::string_view(current_.header).substr(kSizeField, kSizeWidth);
  const SizeField size = ReadSizeField(field);
  current_.size = size.overflow ? 0 : size.value;
  ++entries_;
  if (visitor_) visitor_->OnEntry(current_);

  const bundle::MappedName mapped = bundle::MapDosName(current_.name);
  if (mapped.error != 0) {
    Report(Malformation::kBadName, current_.offset,
           current_.name.empty() ? std::string("the name field is blank")
                                 : std::string("the installer refuses the name (") +
                                       bundle::ErrorMessage(mapped.error) + ")");
  } else if (bundle::IsInstallerFileName(current_.name)) {
    Report(Malformation::kBadName, current_.offset, "the installer's own file name; it cannot write it");
  } else if (IsDeviceName(current_.name)) {
    Report(Malformation::kBadName, current_.offset,
           "the name of a DOS device; the installer refuses it rather than write into the device");
  } else if (current_.name.find('\x7F') != std::string::npos) {
    // The installer takes it, but a listing would pass it to a terminal.
    Report(Malformation::kBadName, current_.offset, "the name holds the control character DEL (127)");
  }
  if (size.overflow) {
    Report(Malformation::kSizeOverflow, current_.offset,
           "size field " + Quoted(field) + " does not fit a signed 32-bit number");
    // Without a usable size the next header cannot be located, so later bytes are merely counted.
    // This entry gets no OnMemberEnd.
    state_ = State::kStopped;
    return;
  }
  if (size.value < 0) {
    Report(Malformation::kNegativeSize, current_.offset,
           "size field " + Quoted(field) + " is negative");
  } else if (!HasDigits(field)) {
    Report(Malformation::kNoDigits, current_.offset, "size field " + Quoted(field) + " has no digits");
  }
  // Zero, negative and digitless sizes carry no data: the member ends at once and the next byte
  // starts a new header.
  if (current_.size > 0) {
    member_bytes_ += current_.size;
    remaining_ = current_.size;
    state_ = State::kMember;
  } else {
    EndMember();
  }
}

void BundleWalker::EndMember() {
  if (visitor_) visitor_->OnMemberEnd(current_);
  state_ = State::kHeader;
}

void BundleWalker::Finish() {
  if (finished_) return;
  finished_ = true;
  switch (state_) {
    case State::kHeader:
      if (!pending_.empty()) {
        current_ = BundleEntry{};
        current_.offset = offset_ - static_cast<int64_t>(pending_.size());
        current_.header = pending_;
        current_.name = MemberNameOf(pending_);
        Report(Malformation::kHeaderCutShort, current_.offset,
               Bytes(static_cast<int64_t>(pending_.size())) + " left where a 30-byte header is due");
      }
      break;
    case State::kMember:
      // The offset is where the data ran out, not where the member's header began. OnMemberEnd is
      // not called for a cut member.
      Report(Malformation::kMemberCutShort, offset_,
             "Bundle ends " + Bytes(remaining_) + " short of the member's " +
                 std::to_string(current_.size));
      break;
    case State::kStopped:
      // An empty header marks the stop at the stated length. After a size overflow current_ still
      // holds its header, so the bytes behind it are not reported a second time as trailing.
      if (current_.offset >= 0 && current_.header.empty() && current_.offset < offset_) {
        Report(Malformation::kTrailingBytes, current_.offset,
               Bytes(offset_ - current_.offset) + " after the last member, beyond the stated length");
      }
      break;
  }
}

}  // namespace bundle
