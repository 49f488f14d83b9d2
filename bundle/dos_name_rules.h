// The installer's DOS name rules, freestanding, so every face and the
// tools accept and write exactly the same names: the DOS face passes the
// result to DOS, the hosted faces and the tools split it into parts
// (dos_names.h).
#pragma once
#include <stddef.h>

#include "bundle/text.h"

namespace bundle {

// Room for a path DOS takes and its terminating 0.
inline constexpr size_t kDosPathSize = 68;

// Maps `name` into `out` (capacity bytes) as a 0-terminated relative DOS
// path: parts split at `\` or `/`, `.` parts dropped, each part
// upper-cased and made 8.3 (a ninth character before any dot gets a dot put
// ahead of it, extension characters past the third dropped, a trailing dot
// dropped), joined by `\`. Returns 0, or the error number of the open:
//   52 an empty name; 68 a drive letter; 64 an absolute path, a `..` or
//   empty part, a part with no name before its dot, a second dot in one
//   part, a character below 32 or one of " + , : ; < = > [ ] | * ?, or a
//   result longer than the capacity. 2 * name.size + 1 bytes always hold
//   the result.
int MapDosName(Text name, char* out, size_t capacity);

// A byte that no part of a name may hold: codes below 32 and
// " + , : ; < = > [ ] | * ?.
bool IsForbiddenNameChar(unsigned char c);

// The installer's own files in the folder it runs in, as it names them.
inline constexpr const char* kExecutableName = "veld387.exe";
inline constexpr const char* kCompressedName = "veld.tmp";
inline constexpr const char* kBundleName = "TempVeld.tmp";

// Whether `name`, mapped as above, is one of those three (VELD387.EXE,
// VELD.TMP, TEMPVELD.TMP; a name with a folder part never is). The
// installer has them open or needs them while it runs, so no member may
// take such a name: every face refuses it and the tools never pack or
// accept it.
bool IsInstallerFileName(Text name);

}  // namespace bundle
