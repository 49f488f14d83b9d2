/*
 * Finds the entries of an open folder by the UpperAscii form of their names, so that spellings
 * sharing that form count as one. The folder is held as a descriptor and its entries are reached
 * through it, so renaming the folder does not redirect later lookups. The first Find fills
 * entries_ through Read; later ones reuse that listing but ask the system again for an entry's
 * kind.
 */
#include "tools/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"
#include "tools/cli.h"

namespace tools {
namespace {

using platform::UpperAscii;

}  // namespace

std::unique_ptr<Folder> Folder::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR) throw InputError(path + ": not a folder");
    throw InputError(ErrnoText(path, errno));
  }
  return std::unique_ptr<Folder>(new Folder(fd, path));
}

Folder::~Folder() { ::close(fd_); }

std::unique_ptr<Folder> Folder::OpenSub(const std::string& name) const {
  const std::string shown = shown_ + "/" + name;
  // O_NOFOLLOW makes a link fail here, while Open follows one at the end of its path.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) throw InputError(shown + ": changed while being checked");
    throw InputError(ErrnoText(shown, errno));
  }
  return std::unique_ptr<Folder>(new Folder(fd, shown));
}

void Folder::Read() {
  read_ = true;
  // The listing comes from the handle itself, through a copy of it that
  // the directory stream owns and closes.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw InputError(ErrnoText(shown_, errno));
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    throw InputError(ErrnoText(shown_, errno));
  }
  ::rewinddir(d);
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again after each entry because fstatat may have set it.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool link = e->d_type == DT_LNK;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      link = ::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }
    const std::string upper = UpperAscii(name);
    auto [it, fresh] = entries_.try_emplace(upper, Entry{name, link ? name : std::string()});
    // One key, several spellings: the all-upper one wins, else the smallest by byte order,
    // whatever order readdir gives. "readme" then "Readme" keeps "Readme"; a later "README"
    // replaces it.
    if (!fresh) {
      Entry& known = it->second;
      if (link && known.link.empty()) known.link = name;
      if (known.name != upper && (name == upper || name < known.name)) known.name = name;
    }
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) throw InputError(ErrnoText(shown_, err));
}

Folder::Found Folder::Find(const std::string& upper) {
  if (!read_) Read();
  const auto it = entries_.find(upper);
  if (it == entries_.end()) return {};
  Found f;
  // A link under any spelling decides the result, even where a regular file shares the key.
  if (!it->second.link.empty()) {
    f.kind = Kind::kLink;
    f.name = it->second.link;
    return f;
  }
  f.name = it->second.name;
  struct stat st;
  if (::fstatat(fd_, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    throw InputError(ErrnoText(shown_ + "/" + f.name, errno));
  }
  f.kind = S_ISLNK(st.st_mode) ? Kind::kLink
           : S_ISREG(st.st_mode) ? Kind::kFile
           : S_ISDIR(st.st_mode) ? Kind::kFolder
                                 : Kind::kOther;
  return f;
}

}  // namespace tools
