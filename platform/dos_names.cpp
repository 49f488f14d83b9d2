/*
 * Maps a DOS name to upper-case 8.3 parts by text alone, then finds such parts on a POSIX disk
 * whatever their case there. MapDosName splits the name and has MapPart check and shape each part;
 * FindOnDisk takes the parts in order and lets FindEntry resolve one directory level at a time.
 */
#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/dos_errors.h"

namespace platform {
namespace {

bool Forbidden(unsigned char c) {
  return c < 32 || std::strchr("\"+,:;<=>[]|*?", c) != nullptr;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One part made 8.3, or the error it fails with.
int MapPart(std::string_view part, std::string& out) {
  if (part.empty() || part == "..") return kBadFileName;
  for (char c : part) {
    if (Forbidden(static_cast<unsigned char>(c))) return kBadFileName;
  }
  std::string s;
  s.reserve(part.size() + 1);
  for (char c : part) s += Upper(c);
  const size_t dot = s.find('.');
  // The dot goes in before dots are counted, so "longfilename" becomes LONGFILE.NAME and then
  // LONGFILE.NAM, while "longfilename.txt" becomes LONGFILE.NAME.TXT and is refused for its second
  // dot.
  if (dot == std::string::npos ? s.size() > 8 : dot > 8) s.insert(8, 1, '.');
  const size_t first = s.find('.');
  if (first == 0) return kBadFileName;
  if (first != std::string::npos) {
    if (s.find('.', first + 1) != std::string::npos) return kBadFileName;
    std::string ext = s.substr(first + 1, 3);
    s.resize(first);
    if (!ext.empty()) s += '.' + ext;
  }
  out = std::move(s);
  return 0;
}

bool SameIgnoringCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i == b.size() || Upper(a[i]) != Upper(b[i])) return false;
  }
  // Refuses an entry that is only the beginning of `b`.
  return i == b.size();
}

// The entry of dir whose name is `part` (case aside), or nullopt.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& part) {
  struct stat st;
  const std::string exact = dir + "/" + part;
  // lstat does not follow links, so a symlink counts as found even when its target is missing.
  if (lstat(exact.c_str(), &st) == 0) return exact;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // readdir gives no fixed order; keeping the smallest name makes the choice repeatable.
    if (SameIgnoringCase(e->d_name, part) && (!best || *best > e->d_name)) best = e->d_name;
  }
  closedir(d);
  if (!best) return std::nullopt;
  return dir + "/" + *best;
}

}  // namespace

MappedName MapDosName(std::string_view name) {
  MappedName r{0, {}};
  if (name.empty()) {
    r.error = kBadFileNameOrNumber;
    return r;
  }
  // Tested ahead of the parts, where the colon would give kBadFileName instead.
  if (name.size() >= 2 && name[1] == ':' && Upper(name[0]) >= 'A' && Upper(name[0]) <= 'Z') {
    r.error = kDeviceUnavailable;
    return r;
  }
  if (name[0] == '\\' || name[0] == '/') {
    r.error = kBadFileName;
    return r;
  }
  size_t start = 0;
  while (true) {
    size_t end = name.find_first_of("\\/", start);
    const bool last = end == std::string_view::npos;
    if (last) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // "." names the directory already reached; as the last part it names no file.
    if (part == "." && !last) {
      start = end + 1;
      continue;
    }
    std::string mapped;
    // A name ending in a separator arrives here with an empty last part, and a final "." with
    // nothing before its dot; MapPart refuses both.
    const int err = MapPart(part, mapped);
    if (err != 0) {
      r.error = err;
      r.parts.clear();
      return r;
    }
    r.parts.push_back(std::move(mapped));
    if (last) break;
    start = end + 1;
  }
  return r;
}

std::optional<std::string> FindOnDisk(const std::string& base_dir,
                                      const std::vector<std::string>& parts) {
  std::string path = base_dir;
  for (const std::string& part : parts) {
    std::optional<std::string> next = FindEntry(path, part);
    if (!next) return std::nullopt;
    // The next part is looked up below the spelling found on disk, not the mapped one.
    path = std::move(*next);
  }
  return path;
}

}  // namespace platform
