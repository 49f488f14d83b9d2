/*
 * Folder reads its listing once, at the first Find or EachStartingWith, into a map keyed by
 * upper-case name, then answers lookups from that map. Find uses the map to choose which spelling
 * to examine, and asks the file system afresh what kind of entry it is. A name found as a folder
 * can then go to OpenSub, which starts from this folder's handle, not from a path.
 */
#include "tools/host/folder.h"

#include <cerrno>

#include "bundle/dos_names.h"
#include "tools/host/failures.h"

namespace tools {
namespace {

using bundle::UpperAscii;

}  // namespace

std::unique_ptr<Folder> Folder::Open(const std::string& path) {
  fs::Handle h;
  if (const int err = fs::OpenFolder(path, fs::FolderUse::kList, &h); err != 0) {
    if (err == ENOTDIR) throw InputError(path + ": not a folder");
    throw InputError(ErrnoText(path, err));
  }
  return std::unique_ptr<Folder>(new Folder(h, path));
}

Folder::~Folder() { fs::Close(handle_); }

std::unique_ptr<Folder> Folder::OpenSub(const std::string& name) const {
  const std::string shown = shown_ + "/" + name;
  fs::Handle h;
  if (const int err = fs::OpenSubFolder(handle_, name, &h); err != 0) {
    // Find saw a folder here, so either error means the entry was replaced in between.
    if (err == ELOOP || err == ENOTDIR) throw InputError(shown + ": changed while being checked");
    throw InputError(ErrnoText(shown, err));
  }
  return std::unique_ptr<Folder>(new Folder(h, shown));
}

void Folder::Read() {
  read_ = true;
  std::vector<fs::Entry> listing;
  if (const int err = fs::ListFolder(handle_, &listing); err != 0) throw InputError(ErrnoText(shown_, err));
  for (const fs::Entry& e : listing) {
    const std::string& name = e.name;
    const std::string upper = UpperAscii(name);
    // Names that differ only in ASCII case share one entry: "Setup" and "SETUP" both land under
    // "SETUP".
    auto [it, fresh] = entries_.try_emplace(upper, Entry{name, e.link ? name : std::string()});
    if (!fresh) {
      Entry& known = it->second;
      if (e.link && known.link.empty()) known.link = name;
      if (bundle::FoundBefore(name.c_str(), known.name.c_str())) known.name = name;
    }
  }
}

Folder::Found Folder::Find(const std::string& upper) {
  if (!read_) Read();
  auto it = entries_.find(upper);
  if (it == entries_.end()) {
    fs::Info st;
    // This must come before NameOnDisk: a device that answers in every folder has no entry in the
    // listing to find.
    if (fs::kDevicesInEveryFolder && fs::StatAt(handle_, upper, &st) == 0 && st.kind == fs::Kind::kDevice) {
      return Found{Kind::kOther, upper};
    }
    // The file system may find the name where the DOS rule does not: by
    // its own case folding (é and É) or as another file's 8.3 alias. That
    // file is the one the name opens.
    std::string on_disk;
    if (fs::NameOnDisk(handle_, upper, &on_disk) != 0) return {};
    it = entries_.find(UpperAscii(on_disk));
    if (it == entries_.end()) it = entries_.try_emplace(UpperAscii(on_disk), Entry{on_disk, std::string()}).first;
  }
  Found f;
  // A link outranks its namesakes: with a file "SETUP" and a link "setup", Find reports kLink and
  // "setup".
  if (!it->second.link.empty()) {
    f.kind = Kind::kLink;
    f.name = it->second.link;
    return f;
  }
  f.name = it->second.name;
  fs::Info st;
  if (const int err = fs::StatAt(handle_, f.name, &st); err != 0) {
    // Deleted since the listing was read, so it counts as not found.
    if (err == ENOENT) return {};
    throw InputError(ErrnoText(shown_ + "/" + f.name, err));
  }
  f.kind = st.kind == fs::Kind::kLink     ? Kind::kLink
           : st.kind == fs::Kind::kFile   ? Kind::kFile
           : st.kind == fs::Kind::kFolder ? Kind::kFolder
                                          : Kind::kOther;
  return f;
}

}  // namespace tools

namespace tools {

// `each` must not call Find on this folder: Find can insert into entries_, and a rehash would
// invalidate this loop's iterator. The map is unordered, so the names come in no set order.
void Folder::EachStartingWith(const std::string& prefix, const std::function<void(const std::string&)>& each) {
  if (!read_) Read();
  for (const auto& [upper, e] : entries_) {
    if (e.name.rfind(prefix, 0) == 0) each(e.name);
  }
}

}  // namespace tools
