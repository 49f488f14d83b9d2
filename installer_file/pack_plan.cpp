/*
 * Builds the lines and the size verdict that SettleNames, CheckSizes and NameWarnings put
 * together; nothing here prints or keeps state.
 */
#include "installer_file/pack_plan.h"

#include "bundle/bundle_format.h"
#include "installer_file/code_page.h"

namespace installer_file {

static_assert(kBundleHeaderBytes == bundle::BundleHeaderSize);

std::string SameNameFault(const std::string& earlier_path) {
  return "the same member name as " + earlier_path + " (DOS names do not tell upper from lower case)";
}

// For longfilename.txt the advice ends "pack it as LONGFILE.TXT=longfilename.txt, or use
// --rename". The pair is quoted as one word, and --rename is left out for a user's own name, which
// it would not change.
std::string RefusedNameLine(const std::string& path, const std::string& name, const std::string& fault,
                            const std::string& pick, bool named) {
  return path + ": member name \"" + name + "\": " + fault + "; pack it as " +
         ShellQuoted(cp437::ToUtf8(pick) + "=" + path) + (named ? "" : ", or use --rename");
}

std::string RenamedLine(const std::string& path, const std::string& pick) { return path + " -> " + cp437::ToUtf8(pick); }

bool MemberSizeFits(const std::string& stored, int64_t size, bool usable) {
  // The header needs a settled name; without one only the size limit, itself allowed, is tested.
  return size <= kMostBundleBytes && (!usable || bundle::FormatBundleHeader(stored, size));
}

std::string TooLargeLine(const std::string& path, int64_t size) {
  return path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(kMostBundleBytes) +
         " a member can hold";
}

// Members can fit singly and still end here: two of 1500000000 bytes make 3000000060 with their
// 30-byte headers.
std::string BundleTooLargeLine(const std::string& out) {
  return out + ": the Bundle would exceed the " + std::to_string(kMostBundleBytes) + " bytes a stream can hold";
}

std::string NameWarningLine(const std::string& path, const std::string& stored) {
  const std::string w = MemberNameWarning(stored);
  return w.empty() ? w : "warning: " + path + ": " + w;
}

std::string PackedLine(const std::string& out, size_t members, int64_t member_bytes, int64_t payload_bytes,
                       const std::string& with) {
  return out + ": " + std::to_string(members) + (members == 1 ? " member, " : " members, ") +
         std::to_string(member_bytes) + " bytes, packed into a " + std::to_string(payload_bytes) + "-byte Payload" + with;
}

// The match is exact, so "DOS" finds nothing; the result points into the constant table and is not
// to be freed.
const PackTarget* FindPackTarget(std::string_view name) {
  for (const PackTarget& t : kPackTargets) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

}  // namespace installer_file
