#include "bundle/dos_name_rules.h"

#include "bundle/dos_errors.h"

namespace bundle {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Separator(char c) { return c == '\\' || c == '/'; }

// One part, appended at out[n] as 8.3; 0 or the error.
int MapPart(const char* part, size_t size, char* out, size_t capacity, size_t& n) {
  if (size == 0 || (size == 2 && part[0] == '.' && part[1] == '.')) return kBadFileName;
  size_t dot = size;
  for (size_t i = 0; i < size; ++i) {
    if (IsForbiddenNameChar(static_cast<unsigned char>(part[i]))) return kBadFileName;
    if (part[i] == '.' && dot == size) dot = i;
  }
  // Without a dot in the first nine characters, one goes in after the
  // eighth, and what follows it is the extension.
  size_t stem = dot;
  size_t ext_start = dot + 1;
  if (dot > 8) {
    stem = 8;
    ext_start = 8;
  }
  if (stem == 0) return kBadFileName;
  for (size_t i = ext_start; i < size; ++i) {
    if (part[i] == '.') return kBadFileName;
  }
  size_t ext = ext_start < size ? size - ext_start : 0;
  if (ext > 3) ext = 3;
  if (n + stem + (ext > 0 ? 1 + ext : 0) >= capacity) return kBadFileName;
  for (size_t i = 0; i < stem; ++i) out[n++] = Upper(part[i]);
  if (ext > 0) {
    out[n++] = '.';
    for (size_t i = 0; i < ext; ++i) out[n++] = Upper(part[ext_start + i]);
  }
  return 0;
}

}  // namespace

bool IsForbiddenNameChar(unsigned char c) {
  if (c < 32) return true;
  for (const char* f = "\"+,:;<=>[]|*?"; *f != '\0'; ++f) {
    if (c == static_cast<unsigned char>(*f)) return true;
  }
  return false;
}

int MapDosName(Text name, char* out, size_t capacity) {
  const char* s = name.data;
  const size_t size = name.size;
  out[0] = '\0';
  if (size == 0) return kBadFileNameOrNumber;
  const char d = Upper(s[0]);
  if (size >= 2 && s[1] == ':' && d >= 'A' && d <= 'Z') return kDeviceUnavailable;
  if (Separator(s[0])) return kBadFileName;
  size_t n = 0;
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < size && !Separator(s[end])) ++end;
    const bool last = end == size;
    const size_t part = end - start;
    // "." names the folder already reached; as the last part it names no
    // file and fails below.
    if (!(part == 1 && s[start] == '.' && !last)) {
      if (n > 0) {
        if (n + 1 >= capacity) return kBadFileName;
        out[n++] = '\\';
      }
      if (const int err = MapPart(s + start, part, out, capacity, n)) {
        out[0] = '\0';
        return err;
      }
    }
    if (last) break;
    start = end + 1;
  }
  out[n] = '\0';
  return 0;
}

bool IsInstallerFileName(Text name) {
  char mapped[kDosPathSize];
  if (MapDosName(name, mapped, sizeof mapped) != 0) return false;
  // The own names are 8.3 names already: mapping one only upper-cases it.
  const char* const owns[] = {kExecutableName, kCompressedName, kBundleName};
  for (const char* own : owns) {
    size_t i = 0;
    while (own[i] != '\0' && mapped[i] == Upper(own[i])) ++i;
    if (own[i] == '\0' && mapped[i] == '\0') return true;
  }
  return false;
}

}  // namespace bundle
