// DOS file names on a POSIX file system: the 8.3 upper-case mapping, the
// rules that keep a name inside the working directory, and the
// case-insensitive lookup of a mapped name on disk.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MappedName {
  int error;                       // 0, or the error number the open reports
  std::vector<std::string> parts;  // upper-case 8.3 parts, directories first
};

// Maps a DOS name onto its path parts below the working directory.
//   - `\` and `/` both separate parts; `.` parts are dropped.
//   - Each part is upper-cased (ASCII) and made 8.3: a ninth character before
//     any dot gets a dot put ahead of it, extension characters past the third
//     are dropped, a trailing dot is dropped.
// Errors (parts is then empty):
//   52 (kBadFileNameOrNumber)  the name is empty
//   68 (kDeviceUnavailable)    a drive letter ("A:...")
//   64 (kBadFileName)          an absolute path, a `..` part, an empty part,
//                              a part with no name before its dot, a second
//                              dot in one part, a character below 32 or one
//                              of " + , : ; < = > [ ] | * ?
// Pure: looks at nothing but the text.
MappedName MapDosName(std::string_view name);

// Finds the mapped parts on disk below base_dir, each part matched without
// regard to ASCII case (an exact match wins, then the first match in byte
// order). Returns the on-disk path (base_dir + "/" + found parts), or nullopt
// when any part is missing.
//
// A missing directory part also gives nullopt. To tell it from a missing last
// part, look up the parts without the last one: nullopt there means the
// directory does not exist ("Path not found"). With no parts the result is
// base_dir itself.
std::optional<std::string> FindOnDisk(const std::string& base_dir,
                                      const std::vector<std::string>& parts);

}  // namespace platform
