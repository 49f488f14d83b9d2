// The installer's DOS name rules, freestanding: the same mapping as the
// hosted MapDosName (platform/dos_names.h), written into a fixed buffer, so
// a DOS installer accepts and writes exactly the names the Linux one does.
#pragma once
#include <stddef.h>

#include "platform/face.h"

namespace dos {

// Room for a mapped name and its terminating 0; DOS paths are shorter.
inline constexpr size_t kMappedNameSize = 68;

// Maps `name` into `out` as a 0-terminated relative DOS path: parts split
// at `\` or `/`, `.` parts dropped, each part upper-cased and made 8.3 (a
// ninth character before any dot gets a dot put ahead of it, extension
// characters past the third dropped, a trailing dot dropped), joined by
// `\`. Returns 0, or the error number of the open:
//   52 an empty name; 68 a drive letter; 64 an absolute path, a `..` or
//   empty part, a part with no name before its dot, a second dot in one
//   part, a character below 32 or one of " + , : ; < = > [ ] | * ?, or a
//   result longer than the buffer.
int MapDosName(platform::Text name, char (&out)[kMappedNameSize]);

}  // namespace dos
