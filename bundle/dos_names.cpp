/*
 * Turns DOS names into path parts and finds such parts on disk. MapDosName wraps the freestanding
 * mapper and splits its result. On POSIX systems FolderNames::Find takes one part at a time, tries
 * the exact name first and falls back to a sorted listing of the folder, which FolderOf reads and
 * keeps. The listing's sort and its binary searches both rest on CompareUpperThenBytes, so they
 * must change together. Forget keeps a listing in step after a removal.
 */
#include "bundle/dos_names.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bundle/dos_errors.h"
#include "bundle/dos_name_rules.h"

namespace bundle {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string EscapeForDisplay(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // A plain char may be signed, and a byte from 0x80 up would then give a negative index into
    // kHex. Byte 0x1B splits into 1 and 11 and is shown as \x1B.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 127) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

char Upper(char c) { return UpperAscii(c); }

#ifndef _WIN32
bool HasLowerCase(const char* s) {
  for (; *s != '\0'; ++s) {
    if (*s >= 'a' && *s <= 'z') return true;
  }
  return false;
}
#endif

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

MappedName MapDosName(std::string_view name) {
  MappedName r{0, {}};
  // Mapping can lengthen a part: ABCDEFGHI, 9 bytes, becomes ABCDEFGH.I, 10 bytes and a final 0,
  // within the 19 bytes given here.
  std::string path(2 * name.size() + 1, '\0');
  r.error = MapDosName(Text(name.data(), name.size()), path.data(), path.size());
  if (r.error != 0) return r;
  path.resize(std::strlen(path.c_str()));
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    r.parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return r;
}

// The folder lookup reads POSIX folders; veld on Windows has its own.
int CompareUpperThenBytes(const char* a, const char* b) {
  size_t i = 0;
  for (; a[i] != '\0' && Upper(a[i]) == Upper(b[i]); ++i) {
  }
  // If a ends first, x is 0 and the shorter name sorts first; unsigned values put bytes above 127
  // after ASCII.
  const unsigned char x = static_cast<unsigned char>(Upper(a[i]));
  const unsigned char y = static_cast<unsigned char>(Upper(b[i]));
  if (x != y) return x < y ? -1 : 1;
  // README and Readme tie up to here; E (69) against e (101) then puts README first.
  return std::strcmp(a, b);
}

bool FoundBefore(const char* a, const char* b) { return CompareUpperThenBytes(a, b) < 0; }

#ifndef _WIN32

FolderNames::Folder* FolderNames::FolderOf(int dir, bool read) {
  struct stat st;
  if (fstat(dir, &st) != 0) return nullptr;
  const auto at = std::lower_bound(folders_.begin(), folders_.end(), st,
                                   [](const Folder& f, const struct stat& s) {
                                     return f.dev != s.st_dev ? f.dev < s.st_dev : f.ino < s.st_ino;
                                   });
  if (at != folders_.end() && at->dev == st.st_dev && at->ino == st.st_ino) return &*at;
  if (!read) return nullptr;
  // The listing needs a descriptor of its own: closedir closes it.
  const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return nullptr;
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    const int err = errno;
    close(copy);
    errno = err;
    return nullptr;
  }
  Folder folder{st.st_dev, st.st_ino, {}};
  // readdir returns null both at the end and on failure, and only errno tells them apart: it
  // starts at 0 and is saved before closedir can change it.
  errno = 0;
  while (const dirent* e = readdir(d)) {
    Name n;
    const size_t length = std::strlen(e->d_name);
    if (length >= sizeof n.text || !HasLowerCase(e->d_name)) continue;
    std::memcpy(n.text, e->d_name, length + 1);
    folder.names.push_back(n);
  }
  const int err = errno;
  closedir(d);
  if (err != 0) {
    errno = err;
    return nullptr;
  }
  // qsort, not std::sort: the library's sort costs the installer's size.
  if (!folder.names.empty()) {
    std::qsort(folder.names.data(), folder.names.size(), sizeof(Name),
               [](const void* a, const void* b) {
                 return CompareUpperThenBytes(static_cast<const Name*>(a)->text,
                                              static_cast<const Name*>(b)->text);
               });
  }
  // Inserting at the searched place keeps folders_ sorted, but may move the other folders, so a
  // pointer from an earlier FolderOf call is no longer valid.
  return &*folders_.insert(at, std::move(folder));
}

int FolderNames::Find(int dir, const std::string& part, std::string& found) {
  found.clear();
  struct stat st;
  if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    found = part;
    return 0;
  }
  Folder* folder = FolderOf(dir, true);
  if (folder == nullptr) return errno != 0 ? errno : EIO;
  // The part is upper-case, so it sorts before each of its case variants.
  const auto it = FirstNotBefore(folder->names, part.c_str());
  // The search may stop at an unrelated later name, hence the check. For README.TXT with
  // Readme.txt and readme.txt kept, Readme.txt wins, as R sorts before r.
  if (it != folder->names.end() && SameIgnoringCase(it->text, part)) found = it->text;
  return 0;
}

void FolderNames::Forget(int dir, const std::string& name) {
  // A folder not yet read needs no correction, so none is read here.
  Folder* folder = FolderOf(dir, false);
  if (folder == nullptr) return;
  const auto it = FirstNotBefore(folder->names, name.c_str());
  if (it != folder->names.end() && name == it->text) folder->names.erase(it);
}

std::vector<FolderNames::Name>::iterator FolderNames::FirstNotBefore(std::vector<Name>& names,
                                                                     const char* name) {
  return std::lower_bound(names.begin(), names.end(), name, [](const Name& n, const char* s) {
    return FoundBefore(n.text, s);
  });
}

#endif  // _WIN32

}  // namespace bundle
