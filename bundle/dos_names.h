// DOS file names on a POSIX file system: the 8.3 upper-case mapping, the
// rules that keep a name inside the working directory, and the
// case-insensitive lookup of a mapped name on disk.
#pragma once
#ifndef _WIN32
#include <sys/types.h>
#endif

#include <string>
#include <string_view>
#include <vector>

namespace bundle {

struct MappedName {
  int error;                       // 0, or the error number the open reports
  std::vector<std::string> parts;  // upper-case 8.3 parts, directories first

  // The parts as DOS writes the path: joined by backslashes.
  std::string Path() const {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : "\\") + parts[i];
    return s;
  }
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

// ASCII letters upper-cased, every other byte as it is: the one case rule
// of DOS names.
char UpperAscii(char c);
std::string UpperAscii(std::string_view text);

// Text made safe for a terminal or a log: bytes below 32 and from 127 up
// become \xNN (hex, upper case), the rest stays. The tools show names
// and messages this way.
std::string EscapeForDisplay(std::string_view text);

// Whether two names are the same but for ASCII case.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The case-insensitive lookup every program applies to names on disk:
// of the names that match a DOS name part without regard to case, the
// exact (upper-case) one first, then the first in byte order. Both come
// down to one order, by the ASCII upper-case form, then byte by byte: the
// upper-case name sorts before each of its case variants, since 'A'-'Z'
// come before 'a'-'z'. The lookup gives the first in that order; the
// POSIX face (FolderNames) and veld extract (tools/host/folder.cpp) both
// find names through it.
int CompareUpperThenBytes(const char* a, const char* b);
// Whether a lookup finds `a` before `b`: CompareUpperThenBytes(a, b) < 0.
bool FoundBefore(const char* a, const char* b);

#ifndef _WIN32
// The lookup of a mapped name part on disk, within an open folder, for a
// run that looks up many names: each folder is read at most once, on its
// first miss.
// A name without lower-case letters is found by its exact lookup, so only
// names with one are kept (and the names the layer creates never need an
// entry); a name longer than 12 bytes matches no 8.3 part and is not kept.
class FolderNames {
 public:
  // The entry of the open folder `dir` that matches the upper-case 8.3
  // `part` without regard to case, the exact name first, then the first in
  // byte order; `found` is left empty when none matches. 0, or the errno
  // value that kept the folder from being read.
  int Find(int dir, const std::string& part, std::string& found);
  // The entry `name` of the open folder `dir` has been removed.
  void Forget(int dir, const std::string& name);

 private:
  struct Name {
    char text[13];  // NUL-terminated
  };
  // One folder's kept names, sorted by their upper-case form, then bytes.
  struct Folder {
    dev_t dev;
    ino_t ino;
    std::vector<Name> names;
  };
  // The folder's names, read now if read is set; nullptr when `dir` cannot
  // be read (errno says why) or, without read, has not been.
  Folder* FolderOf(int dir, bool read);
  // The first kept name that does not sort before `name`.
  static std::vector<Name>::iterator FirstNotBefore(std::vector<Name>& names, const char* name);

  std::vector<Folder> folders_;  // sorted by dev, ino
};

#endif  // _WIN32

}  // namespace bundle
