// The members of an installer before anything is written: their names
// settled by the installer's rules, their sizes held to what a Bundle
// holds, the stub each target takes, and what veld pack says of them, so
// that every packer (the veld command, the web page) refuses, suggests
// and reports alike.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "installer_file/member_names.h"

namespace installer_file {

// A header's bytes, and the most a Bundle (a stream) holds.
inline constexpr int64_t kBundleHeaderBytes = 30;
inline constexpr int64_t kMostBundleBytes = 0x7FFFFFFF;

// A member as the packers hold it; theirs may hold more (any type with
// these fields serves the templates below).
struct PackMember {
  std::string path;    // the file as given: the lines name it
  std::string name;    // as given; the stored name once usable
  bool named = false;  // NAME=PATH: the user's own name, never renamed
  int64_t size = 0;
  bool usable = false;  // the name is settled
};

// The words and rules the templates below are made of.
std::string SameNameFault(const std::string& earlier_path);
std::string RefusedNameLine(const std::string& path, const std::string& name, const std::string& fault,
                            const std::string& pick, bool named);
std::string RenamedLine(const std::string& path, const std::string& pick);
std::string TooLargeLine(const std::string& path, int64_t size);
std::string BundleTooLargeLine(const std::string& out);
bool MemberSizeFits(const std::string& stored, int64_t size, bool usable);
std::string NameWarningLine(const std::string& path, const std::string& stored);

// Settles every member's name: each one the rules refuse, or that another
// member already has, is a problem with a suggestion (or, with `rename`,
// a file's own name takes the suggestion, and `renamed` tells it). The
// suggestions never collide with each other or with any accepted name.
template <class Member>
void SettleNames(std::vector<Member>& members, bool rename, std::vector<std::string>& renamed,
                 std::vector<std::string>& problems) {
  NamePicker picker;
  std::map<std::string, std::string> owner;  // stored name -> file
  std::vector<std::string> faults(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    Member& m = members[i];
    std::string stored;
    faults[i] = MemberNameFault(m.name, &stored, m.named);
    if (!faults[i].empty()) continue;
    if (auto [it, fresh] = owner.emplace(stored, m.path); !fresh) {
      faults[i] = SameNameFault(it->second);
    } else {
      m.name = stored;
      m.usable = true;
      picker.Take(stored);
    }
  }
  for (size_t i = 0; i < members.size(); ++i) {
    if (faults[i].empty()) continue;
    Member& m = members[i];
    const std::string pick = picker.Suggest(m.name);
    if (rename && !m.named) {
      renamed.push_back(RenamedLine(m.path, pick));
      m.name = pick;
      m.usable = true;
    } else {
      problems.push_back(RefusedNameLine(m.path, m.name, faults[i], pick, m.named));
    }
  }
}

// A member larger than a member holds, or a Bundle larger than a stream
// holds (named by `out`), is a problem; returns the Bundle's length.
template <class Member>
int64_t CheckSizes(const std::vector<Member>& members, const std::string& out, std::vector<std::string>& problems) {
  int64_t total = 0;
  for (const Member& m : members) {
    if (!MemberSizeFits(m.name, m.size, m.usable)) problems.push_back(TooLargeLine(m.path, m.size));
    total += kBundleHeaderBytes + m.size;
  }
  if (problems.empty() && total > kMostBundleBytes) problems.push_back(BundleTooLargeLine(out));
  return total;
}

// "warning: PATH: ..." for each settled name that costs something.
template <class Member>
std::vector<std::string> NameWarnings(const std::vector<Member>& members) {
  std::vector<std::string> lines;
  for (const Member& m : members) {
    if (std::string w = NameWarningLine(m.path, m.name); !w.empty()) lines.push_back(std::move(w));
  }
  return lines;
}

// "OUT: 8 members, 267871 bytes, packed into a 79351-byte Payload" and
// what follows it (`with`: " with a 172-byte check trailer", ...).
std::string PackedLine(const std::string& out, size_t members, int64_t member_bytes, int64_t payload_bytes,
                       const std::string& with);

// The installer stubs, one per system an installer runs on, as built
// beside veld.
struct PackTarget {
  const char* name;
  const char* stub;
};
inline constexpr PackTarget kPackTargets[] = {
    {"linux", "decomp"},
    {"dos", "decomp-dos86.exe"},
    {"dos386", "decomp-dos.exe"},
    {"windows", "decomp-windows.exe"},
};
// The target of that name, or null.
const PackTarget* FindPackTarget(std::string_view name);

}  // namespace installer_file
