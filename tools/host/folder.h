// The tool's own file layer for writing into a folder tree it does not
// trust: every step starts from an open handle on a folder, links are
// never followed, and names are found the DOS way, without regard to
// case. A link already in the tree can thus never redirect a write.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "tools/host/file_system.h"

namespace tools {

class Folder {
 public:
  // The folder the user named; a link there is the user's own choice and
  // is followed. Throws InputError.
  static std::unique_ptr<Folder> Open(const std::string& path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  enum class Kind { kNone, kFile, kFolder, kLink, kOther };
  struct Found {
    Kind kind = Kind::kNone;
    std::string name;  // as on disk (the link's, for kLink); empty for kNone
  };
  // The entry whose name is `upper` in any ASCII case: the exact name
  // first, then the first match in byte order; else the file the file
  // system finds under that name (its case folding, an 8.3 alias). kLink when any entry of
  // that name, in any case, is a symbolic link. The folder is read once,
  // at the first call; what this run creates later is not seen.
  Found Find(const std::string& upper);
  // A subfolder Find gave as kFolder, opened without following a link
  // (one swapped in since is refused). Throws InputError.
  std::unique_ptr<Folder> OpenSub(const std::string& name) const;

  // Calls `each` with every name in the folder's listing that starts
  // with `prefix` (as on disk, any case).
  void EachStartingWith(const std::string& prefix, const std::function<void(const std::string&)>& each);

  fs::Handle handle() const { return handle_; }
  const std::string& shown() const { return shown_; }  // its path, for messages

 private:
  Folder(fs::Handle h, std::string shown) : handle_(h), shown_(std::move(shown)) {}
  void Read();

  struct Entry {
    std::string name;  // the one Find gives
    std::string link;  // an entry of this name that is a link, if any
  };
  fs::Handle handle_;
  std::string shown_;
  bool read_ = false;
  std::unordered_map<std::string, Entry> entries_;  // by upper-case name
};

}  // namespace tools
