// The members of an installer before anything is written: their names
// settled by the installer's rules, their sizes held to what a Bundle
// holds, the stub each target takes, and what veld pack says of them, so
// that every packer (the veld command, the web page) refuses, suggests
// and reports alike.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace installer_file {

struct PackMember {
  std::string path;    // the file as given: the lines name it
  std::string name;    // as given; the stored name once usable
  bool named = false;  // NAME=PATH: the user's own name, never renamed
  int64_t size = 0;
  bool usable = false;  // the name is settled
};

// Settles every member's name: each one the rules refuse, or that another
// member already has, is a problem with a suggestion (or, with `rename`,
// a file's own name takes the suggestion, and `renamed` tells it). The
// suggestions never collide with each other or with any accepted name.
void SettleNames(std::vector<PackMember>& members, bool rename, std::vector<std::string>& renamed,
                 std::vector<std::string>& problems);

// A member larger than a member holds, or a Bundle larger than a stream
// holds (named by `out`), is a problem; `total` gets the Bundle's length.
void CheckSizes(const std::vector<PackMember>& members, const std::string& out, std::vector<std::string>& problems,
                int64_t* total);

// "warning: PATH: ..." for each settled name that costs something.
std::vector<std::string> NameWarnings(const std::vector<PackMember>& members);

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
