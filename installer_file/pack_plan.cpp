#include "installer_file/pack_plan.h"

#include <map>

#include "bundle/bundle_format.h"
#include "codec/lzhuf.h"
#include "installer_file/code_page.h"
#include "installer_file/member_names.h"

namespace installer_file {

void SettleNames(std::vector<PackMember>& members, bool rename, std::vector<std::string>& renamed,
                 std::vector<std::string>& problems) {
  NamePicker picker;
  std::map<std::string, std::string> owner;  // stored name -> file
  std::vector<std::string> faults(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    PackMember& m = members[i];
    std::string stored;
    faults[i] = MemberNameFault(m.name, &stored, m.named);
    if (!faults[i].empty()) continue;
    if (auto [it, fresh] = owner.emplace(stored, m.path); !fresh) {
      faults[i] = "the same member name as " + it->second + " (DOS names do not tell upper from lower case)";
    } else {
      m.name = stored;
      m.usable = true;
      picker.Take(stored);
    }
  }
  for (size_t i = 0; i < members.size(); ++i) {
    if (faults[i].empty()) continue;
    PackMember& m = members[i];
    const std::string pick = picker.Suggest(m.name);
    if (rename && !m.named) {
      renamed.push_back(m.path + " -> " + cp437::ToUtf8(pick));
      m.name = pick;
      m.usable = true;
    } else {
      problems.push_back(m.path + ": member name \"" + m.name + "\": " + faults[i] + "; pack it as " +
                         ShellQuoted(cp437::ToUtf8(pick) + "=" + m.path) + (m.named ? "" : ", or use --rename"));
    }
  }
}

void CheckSizes(const std::vector<PackMember>& members, const std::string& out, std::vector<std::string>& problems,
                int64_t* total) {
  constexpr int64_t kMaxLength = lzhuf::MaxStreamLength;
  *total = 0;
  for (const PackMember& m : members) {
    if (m.size > kMaxLength || (m.usable && !bundle::FormatBundleHeader(m.name, m.size))) {
      problems.push_back(m.path + ": " + std::to_string(m.size) + " bytes, more than the " + std::to_string(kMaxLength) +
                         " a member can hold");
    }
    *total += bundle::BundleHeaderSize + m.size;
  }
  if (problems.empty() && *total > kMaxLength) {
    problems.push_back(out + ": the Bundle would exceed the " + std::to_string(kMaxLength) + " bytes a stream can hold");
  }
}

std::vector<std::string> NameWarnings(const std::vector<PackMember>& members) {
  std::vector<std::string> lines;
  for (const PackMember& m : members) {
    if (const std::string w = MemberNameWarning(m.name); !w.empty()) lines.push_back("warning: " + m.path + ": " + w);
  }
  return lines;
}

std::string PackedLine(const std::string& out, size_t members, int64_t member_bytes, int64_t payload_bytes,
                       const std::string& with) {
  return out + ": " + std::to_string(members) + (members == 1 ? " member, " : " members, ") +
         std::to_string(member_bytes) + " bytes, packed into a " + std::to_string(payload_bytes) + "-byte Payload" + with;
}

const PackTarget* FindPackTarget(std::string_view name) {
  for (const PackTarget& t : kPackTargets) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

}  // namespace installer_file
