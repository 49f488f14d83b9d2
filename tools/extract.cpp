// veld extract: the installer's name rules with a modern extractor's
// habits, in one decoding pass. Each member's target is checked as its
// header arrives, and its bytes go to a hidden staging folder inside its
// target folder; only when the whole installer has proved sound do the
// members get their final names, all of them. All writes go through
// handles on the target folders (tools/folder.h), so links in the tree
// never redirect one.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "tools/atomic_output.h"
#include "tools/cli.h"
#include "tools/code_page.h"
#include "tools/folder.h"
#include "tools/interrupt.h"
#include "tools/payload.h"

namespace tools {
namespace {

std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (i == 0 ? "" : "/") + parts[i];
  return s;
}

// The mapped paths already claimed, at 13 bytes each in an open-addressed
// table: a hostile Bundle holds up to 70 million members. A name field has
// 12 characters, and the 8.3 mapping adds at most one dot.
class PathSet {
 public:
  static constexpr size_t kWidth = 13;
  // False when `path` is in the set already.
  bool Insert(const std::string& path) {
    if (path.empty() || path.size() > kWidth) throw std::logic_error("mapped path of unexpected length");
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    Key key{};
    std::memcpy(key.data(), path.data(), path.size());
    if (!Place(key)) return false;
    ++count_;
    return true;
  }

 private:
  using Key = std::array<char, kWidth>;  // zero-padded; a mapped name holds no zero byte
  static uint64_t Hash(const Key& k) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : k) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
  }
  bool Place(const Key& key) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      if (slots_[i][0] == 0) {
        slots_[i] = key;
        return true;
      }
      if (slots_[i] == key) return false;
    }
  }
  void Grow() {
    std::vector<Key> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    for (const Key& k : old) {
      if (k[0] != 0) Place(k);
    }
  }
  std::vector<Key> slots_;
  size_t count_ = 0;
};

// Where a member goes: its folder and its name there.
struct Target {
  Folder* folder = nullptr;
  std::string name;
  bool exists = false;
  std::string shown() const { return folder->shown() + "/" + name; }
};

// The member folders met so far, each walked from the top folder without
// following links and kept open for the write pass.
class Tree {
 public:
  explicit Tree(const std::string& dir) : top_(Folder::Open(dir)) {}

  // Finds the target of `parts`; a problem comes back as its message.
  std::string Resolve(const std::vector<std::string>& parts, const std::string& member, Target& t) {
    Folder* at = top_.get();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::string key = Joined(parts, i + 1);
      if (auto it = folders_.find(key); it != folders_.end()) {
        at = it->second.get();
        continue;
      }
      const Folder::Found f = at->Find(parts[i]);
      const std::string shown = at->shown() + "/" + (f.name.empty() ? parts[i] : f.name);
      switch (f.kind) {
        case Folder::Kind::kNone: return shown + ": no such folder for member " + member;
        case Folder::Kind::kLink: return shown + ": is a symbolic link; member " + member + " is not written through it";
        case Folder::Kind::kFolder: break;
        default: return shown + ": not a folder, in the way of member " + member;
      }
      std::unique_ptr<Folder>& slot = folders_[key];
      slot = at->OpenSub(f.name);
      at = slot.get();
    }
    const Folder::Found f = at->Find(parts.back());
    t.folder = at;
    t.name = f.kind == Folder::Kind::kNone ? parts.back() : f.name;
    t.exists = f.kind != Folder::Kind::kNone;
    switch (f.kind) {
      case Folder::Kind::kNone:
      case Folder::Kind::kFile: return "";
      case Folder::Kind::kLink: return t.shown() + ": is a symbolic link; member " + member + " is not written through it";
      case Folder::Kind::kFolder: return t.shown() + ": a folder is in the way of member " + member;
      case Folder::Kind::kOther: return t.shown() + ": not a regular file, in the way of member " + member;
    }
    return "";
  }

 private:
  std::unique_ptr<Folder> top_;
  std::map<std::string, std::unique_ptr<Folder>> folders_;  // by mapped path
};

// Shell-style wildcards over mapped member names, without regard to case
// (the code page's accented letters included):
// `*` any run of characters (`\` included), `?` one, `[...]` one of a set
// (`[!...]` or `[^...]` none of it, `a-z` a range).
bool WildMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  const auto up = [](char c) { return cp437::Upper(c); };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    bool step = false;
    size_t next = p + 1;
    if (p < pattern.size() && pattern[p] == '[') {
      size_t q = p + 1;
      const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
      if (negate) ++q;
      bool hit = false;
      const size_t first = q;
      while (q < pattern.size() && (pattern[q] != ']' || q == first)) {
        if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
          hit |= up(name[n]) >= up(pattern[q]) && up(name[n]) <= up(pattern[q + 2]);
          q += 3;
        } else {
          hit |= up(name[n]) == up(pattern[q]);
          ++q;
        }
      }
      if (q < pattern.size()) {
        step = hit != negate;
        next = q + 1;
      } else {
        step = name[n] == '[';  // no closing bracket: a plain '['
      }
    } else if (p < pattern.size()) {
      step = pattern[p] == '?' || up(pattern[p]) == up(name[n]);
    }
    if (step) {
      p = next;
      ++n;
    } else if (star_p != std::string_view::npos) {
      p = star_p;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Which members to write: all, or those a pattern matches. A pattern
// without wildcards is mapped as a DOS name first, so "readme12.txt" and
// "sub/one.txt" name what they say; one with them is matched against the
// mapped name, folder parts joined by `\`. Patterns are UTF-8 or the
// members' code-page bytes.
class Selection {
 public:
  explicit Selection(const std::vector<std::string>& patterns) {
    for (const std::string& w : patterns) {
      Pattern p{w, {}, false};
      std::string bytes;
      if (!cp437::FromUtf8(w, bytes)) bytes = w;
      const bool wild = bytes.find_first_of("*?[") != std::string::npos;
      if (wild) {
        for (char& c : bytes) c = c == '/' ? '\\' : c;
        p.match = bytes;
      } else if (const platform::MappedName m = platform::MapDosName(bytes); m.error == 0) {
        p.match = cp437::Upper(Joined(m.parts, m.parts.size(), '\\'));
      } else {
        p.match = cp437::Upper(bytes);
      }
      p.wild = wild;
      wanted_.push_back(std::move(p));
    }
    found_.resize(wanted_.size());
  }
  bool Selects(const std::string& mapped) {
    if (wanted_.empty()) return true;
    bool any = false;
    for (size_t i = 0; i < wanted_.size(); ++i) {
      const Pattern& p = wanted_[i];
      if (p.wild ? WildMatch(p.match, mapped) : p.match == cp437::Upper(mapped)) any = found_[i] = true;
    }
    return any;
  }
  // A pattern that matched no member, if any.
  std::optional<std::string> Missing() const {
    for (size_t i = 0; i < wanted_.size(); ++i) {
      if (!found_[i]) return wanted_[i].given;
    }
    return std::nullopt;
  }

 private:
  struct Pattern {
    std::string given;
    std::string match;
    bool wild;
  };
  static std::string Joined(const std::vector<std::string>& parts, size_t count, char sep) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += (i == 0 ? std::string() : std::string(1, sep)) + parts[i];
    return s;
  }
  std::vector<Pattern> wanted_;
  std::vector<bool> found_;
};

// A hidden folder inside one target folder that holds the members bound
// for it until the run commits; a signal removes it with its contents, and
// so does its destructor when the run did not commit.
class Stage {
 public:
  explicit Stage(Folder& folder) : folder_(folder) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t z = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(::getpid()) << 32 ^
                 reinterpret_cast<uintptr_t>(this);
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    SignalsBlocked held;
    for (int attempt = 0; attempt < 100; ++attempt) {
      z = (z ^ (z >> 29)) * 0xBF58476D1CE4E5B9ull + 0x9E3779B97F4A7C15ull;
      std::string name = ".veld-extract.part-";
      for (uint64_t r = z, i = 0; i < 6; ++i, r /= 36) name += kChars[r % 36];
      if (::mkdirat(folder.fd(), name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        throw InputError(ErrnoText(folder.shown(), errno));
      }
      fd_ = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) {
        const int err = errno;
        ::unlinkat(folder.fd(), name.c_str(), AT_REMOVEDIR);
        throw InputError(ErrnoText(folder.shown(), err));
      }
      name_ = name;
      registered_ = RegisterTemporaryFolder(folder.fd(), name_.c_str(), fd_);
      return;
    }
    throw InputError(ErrnoText(folder.shown(), EEXIST));
  }
  ~Stage() {
    EmptyFolder(fd_);
    ::unlinkat(folder_.fd(), name_.c_str(), AT_REMOVEDIR);
    ForgetTemporaryFolder(registered_);
    ::close(fd_);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  int fd() const { return fd_; }
  Folder& folder() const { return folder_; }
  void NeedsFlush() { flush_ = true; }
  bool needs_flush() const { return flush_; }

  // Calls `each` with the name of every member held here.
  template <typename F>
  void ForEach(F each) const {
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!d) {
      if (copy >= 0) ::close(copy);
      throw InputError(ErrnoText(folder_.shown(), errno));
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
    ::rewinddir(d);
    std::vector<std::string> batch;
    // In batches: the entries are renamed away while the folder is read.
    for (;;) {
      batch.clear();
      errno = 0;
      while (batch.size() < 1024) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) batch.emplace_back(e->d_name);
      }
      if (errno != 0) throw InputError(ErrnoText(folder_.shown(), errno));
      if (batch.empty()) return;
      for (const std::string& name : batch) each(name);
    }
  }

 private:
  Folder& folder_;
  std::string name_;
  int fd_ = -1;
  TemporaryFolder* registered_ = nullptr;
  bool flush_ = false;  // holds members not flushed one by one
};

struct Options {
  std::string dir = ".";
  bool force = false;
  bool skip_existing = false;
  bool salvage = false;
  bool raw_names = false;
};

// The one pass: checks each selected member's target as its header
// arrives and stages its bytes; what cannot be recovered is noted for
// --salvage.
class Extractor : public bundle::BundleVisitor {
 public:
  Extractor(const Options& o, Tree& tree, Selection& selection, const std::string& file)
      : o_(o), tree_(tree), selection_(selection), file_(file) {}
  ~Extractor() override { CloseCurrent(true); }

  void OnEntry(const bundle::BundleEntry& e) override {
    const bool after_damage = damaged_;
    const platform::MappedName m = platform::MapDosName(e.name);
    if (m.error != 0) return;  // a bad name is the walker's problem, reported next
    if (!selection_.Selects(JoinedMapped(m.parts))) return;
    if (!claimed_.Insert(Joined(m.parts, m.parts.size()))) {
      // At once: a Bundle of millions of members named alike must cost
      // neither the memory nor the time of reading them all.
      throw InputError(file_ + ": member " + cp437::Shown(e.name) + " at Bundle offset " + std::to_string(e.offset) +
                       " names the same file as an earlier member; nothing extracted (extract them one at a time)");
    }
    if (!problem.empty() || (damaged_ && !o_.salvage)) return;
    std::vector<std::string> parts = m.parts;
    if (!o_.raw_names) {
      for (std::string& part : parts) part = cp437::ToUtf8(part);
    }
    Target t;
    problem = tree_.Resolve(parts, cp437::Shown(e.name), t);
    if (!problem.empty()) {
      writing_ = false;
      CloseCurrent(true);
      return;
    }
    if (t.exists) {
      if (o_.skip_existing) {
        notes.push_back(t.shown() + ": exists; kept, member " + cp437::Shown(e.name) + " skipped");
        ++skipped;
        return;
      }
      if (!o_.force) {
        if (existing++ == 0) first_existing = t.shown();
        writing_ = false;
        CloseCurrent(true);
        return;
      }
    }
    if (!writing_) return;
    current_ = Current{&StageFor(*t.folder), t.name, t.shown(), -1, e.offset, e.name, after_damage, false, false};
    current_->fd = ::openat(current_->stage->fd(), t.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (current_->fd < 0) {
      const int err = errno;
      current_.reset();
      throw InputError(ErrnoText(t.shown(), err));
    }
  }
  void OnMemberData(const bundle::BundleEntry&, const uint8_t* data, size_t size) override {
    if (current_) WriteAll(current_->fd, data, size, current_->shown);
  }
  void Verdict(const bundle::BundleEntry& e, bool matches) {
    if (current_ && current_->offset == e.offset) {
      current_->checked = true;
      current_->crc_bad = !matches;
    }
  }
  void OnMemberEnd(const bundle::BundleEntry& e) override {
    if (!current_) return;
    // Without a check trailer only the structure vouches for a member:
    // after the first damage it does not.
    if (current_->crc_bad || (!current_->checked && current_->after_damage)) {
      Lose(e.offset, e.name, current_->checked ? "its CRC-32 does not match the check trailer"
                                               : "it follows damage, and no check trailer vouches for it");
      CloseCurrent(true);
      return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const int fd = current_->fd;
    current_->fd = -1;
    // On the disk before it has its name. One flush each for the first
    // members; past them a single flush of the file system before the
    // names are given is far cheaper than thousands.
    const bool flush = staged < kFlushedEach;
    const bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && (!flush || ::fsync(fd) == 0);
    const int err = errno;
    if (!flush) current_->stage->NeedsFlush();
    if (::close(fd) != 0 || !ok) throw InputError(ErrnoText(current_->shown, ok ? errno : err));
    current_.reset();
    ++staged;
    bytes += e.size > 0 ? e.size : 0;
  }
  void OnProblem(const bundle::BundleProblem& p) override {
    damaged_ = true;
    if (!o_.salvage) writing_ = false;
    CloseCurrent(true);
    if (o_.salvage && p.kind != bundle::Malformation::kTrailingBytes) {
      Lose(p.offset, p.member, std::string(bundle::MalformationName(p.kind)) + ": " + p.detail);
    }
  }

  // The member whose bytes ran out, at the end of a cut pass.
  void EndCut() {
    if (!current_) return;
    Lose(current_->offset, current_->member, "its bytes were not all decoded");
    CloseCurrent(true);
  }
  const std::vector<std::unique_ptr<Stage>>& stages() const { return stages_; }

  std::string problem;         // the first target that cannot be written
  std::string first_existing;  // the first target that exists
  int64_t existing = 0;
  int64_t staged = 0;
  int64_t bytes = 0;
  int64_t skipped = 0;
  std::vector<std::string> notes;
  std::vector<std::string> lost;  // the first kKept of them
  int64_t lost_count = 0;
  static constexpr size_t kKept = 64;
  static constexpr int64_t kFlushedEach = 256;

 private:
  struct Current {
    Stage* stage;
    std::string name;
    std::string shown;
    int fd;
    int64_t offset;
    std::string member;
    bool after_damage;  // damage came before it
    bool checked;       // held against the check trailer
    bool crc_bad;
  };
  static std::string JoinedMapped(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : "\\") + parts[i];
    return s;
  }
  void Lose(int64_t offset, const std::string& member, const std::string& why) {
    if (lost.size() < kKept) lost.push_back(Where(offset, member) + ": not recovered: " + why);
    ++lost_count;
  }
  void CloseCurrent(bool remove) {
    if (!current_) return;
    if (current_->fd >= 0) ::close(current_->fd);
    if (remove) ::unlinkat(current_->stage->fd(), current_->name.c_str(), 0);
    current_.reset();
  }
  Stage& StageFor(Folder& folder) {
    for (const auto& s : stages_) {
      if (&s->folder() == &folder) return *s;
    }
    stages_.push_back(std::make_unique<Stage>(folder));
    return *stages_.back();
  }

  const Options& o_;
  Tree& tree_;
  Selection& selection_;
  const std::string& file_;
  PathSet claimed_;
  bool writing_ = true;
  bool damaged_ = false;
  std::optional<Current> current_;
  std::vector<std::unique_ptr<Stage>> stages_;
};

// Gives every staged member its final name. Without -f each name is taken
// by a hard link, which never replaces a file: when one appeared
// meanwhile, every name taken so far is given back (only where it still
// is our file) and the run fails with nothing placed. With -f, or on a
// file system without hard links, a rename.
void Commit(const std::vector<std::unique_ptr<Stage>>& stages, bool force) {
  for (const auto& s : stages) {
    if (s->needs_flush() && ::syncfs(s->fd()) != 0) throw InputError(ErrnoText(s->folder().shown(), errno));
  }
  bool linked = !force;
  std::string failure;
  for (const auto& s : stages) {
    const int from = s->fd(), to = s->folder().fd();
    s->ForEach([&](const std::string& name) {
      if (!failure.empty()) return;
      const std::string shown = s->folder().shown() + "/" + name;
      if (linked) {
        if (::linkat(from, name.c_str(), to, name.c_str(), 0) == 0) return;
        if (errno == EEXIST) {
          failure = shown + ": appeared while being extracted; not replaced, nothing extracted (-f overwrites)";
          return;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK) {
          failure = ErrnoText(shown, errno) + "; nothing extracted";
          return;
        }
        linked = false;  // no hard links here: exclusive renames from now on
      }
      if (::renameat2(from, name.c_str(), to, name.c_str(), force ? 0 : RENAME_NOREPLACE) == 0) return;
      if (!force && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st;
        if (::fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            ::renameat(from, name.c_str(), to, name.c_str()) == 0) {
          return;
        }
        errno = EEXIST;
      }
      failure = errno == EEXIST ? shown + ": appeared while being extracted; not replaced (-f overwrites)"
                                : ErrnoText(shown, errno);
    });
  }
  if (failure.empty()) return;
  // Names taken by a link are given back where they still hold our file.
  for (const auto& s : stages) {
    const int from = s->fd(), to = s->folder().fd();
    s->ForEach([&](const std::string& name) {
      struct stat ours, there;
      if (::fstatat(from, name.c_str(), &ours, AT_SYMLINK_NOFOLLOW) == 0 &&
          ::fstatat(to, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && ours.st_dev == there.st_dev &&
          ours.st_ino == there.st_ino) {
        ::unlinkat(to, name.c_str(), 0);
      }
    });
  }
  throw InputError(failure);
}

// The bar is drawn only on a terminal; redirected output gets the summary
// line alone.
class ProgressBar {
 public:
  explicit ProgressBar(bool on) : on_(on) {}
  void Show(int64_t done, int64_t total) {
    if (!on_ || total <= 0) return;
    const int percent = static_cast<int>(std::min<int64_t>(100, done * 100 / total));
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::printf("\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                percent);
    std::fflush(stdout);
  }
  void Clear() {
    if (on_ && shown_ >= 0) std::printf("\r\033[K");
  }

 private:
  bool on_;
  int shown_ = -1;
};

// -C DIR, made with its missing parents.
void MakeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) throw InputError(dir + ": not a folder");
    throw InputError(ErrnoText(dir, ec.value()));
  }
}

}  // namespace

int RunExtract(const std::vector<std::string>& args) {
  Options o;
  std::string file;
  std::vector<std::string> wanted;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && (a == "-C" || a == "--directory")) {
      if (i + 1 == args.size()) throw UsageError("extract: " + a + " needs a folder");
      o.dir = args[++i];
    } else if (!options_done && a.rfind("--directory=", 0) == 0) {
      o.dir = a.substr(12);
    } else if (!options_done && a.size() > 2 && a.rfind("-C", 0) == 0) {
      o.dir = a.substr(2);
    } else if (!options_done && (a == "-f" || a == "--force")) {
      o.force = true;
    } else if (!options_done && (a == "-n" || a == "--skip-existing")) {
      o.skip_existing = true;
    } else if (!options_done && a == "--salvage") {
      o.salvage = true;
    } else if (!options_done && a == "--raw-names") {
      o.raw_names = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      throw UsageError("extract: unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      wanted.push_back(a);
    }
  }
  if (file.empty()) throw UsageError("extract: no FILE given");
  if (o.dir.empty()) throw UsageError("extract: -C needs a folder");
  if (o.force && o.skip_existing) throw UsageError("extract: -f and -n exclude each other");
  // Read before anything is made: a missing installer leaves no folder.
  const InputFile input(file);
  MakeFolder(o.dir);
  Tree tree(o.dir);
  Selection selection(wanted);

  ProgressBar bar(::isatty(STDOUT_FILENO) == 1);
  Extractor x(o, tree, selection, input.name());
  PayloadReport report;
  try {
    report = ScanPayload(
        input, &x, [&](int64_t count, int64_t stated) { bar.Show(count, stated); },
        [&](const bundle::BundleEntry& e, bool matches) { x.Verdict(e, matches); });
  } catch (...) {
    bar.Clear();
    throw;
  }
  bar.Show(1, 1);
  bar.Clear();
  x.EndCut();
  if (!report.sound() && !o.salvage) {
    std::string more;
    const int64_t others = static_cast<int64_t>(report.problems.size()) - 1 + report.unlisted_problems;
    if (others > 0) more = " (and " + std::to_string(others) + " more)";
    throw InputError(file + ": nothing extracted: " + report.problems[0] + more + "; 'veld test' tells all" +
                     (report.decode.DecodedCount > 0 ? ", --salvage recovers what is whole" : ""));
  }
  if (const std::optional<std::string> w = selection.Missing()) throw InputError(file + ": no member named " + *w);
  if (!x.problem.empty()) throw InputError(x.problem + "; nothing extracted");
  if (x.existing > 0 && !o.force) {
    std::string more;
    if (x.existing > 1) more = " (and " + std::to_string(x.existing - 1) + " more)";
    throw InputError(x.first_existing + ": already exists" + more +
                     "; nothing extracted, -f overwrites, -n skips existing files");
  }
  Commit(x.stages(), o.force);
  for (const std::string& n : x.notes) Report("note: " + n);
  const std::string skipped =
      x.skipped > 0 ? ", " + std::to_string(x.skipped) + " existing " + (x.skipped == 1 ? "file" : "files") + " kept"
                    : std::string();
  if (report.sound()) {
    std::printf("Extracted %lld %s, %lld bytes, into %s%s\n", static_cast<long long>(x.staged),
                x.staged == 1 ? "file" : "files", static_cast<long long>(x.bytes), o.dir.c_str(), skipped.c_str());
    return kExitOk;
  }
  // --salvage from an unsound installer: what was whole is written; the
  // rest is named, one line each.
  std::fflush(stdout);
  Report(file + ": damaged: " + report.problems[0]);
  for (const std::string& l : x.lost) Report(file + ": " + l);
  int64_t more = x.lost_count - static_cast<int64_t>(x.lost.size());
  const int64_t unseen = report.trailer_members >= 0 ? report.trailer_members - report.entries : -1;
  if (more > 0) Report(file + ": and " + std::to_string(more) + " more not recovered");
  if (unseen > 0) {
    Report(file + ": " + std::to_string(unseen) + (unseen == 1 ? " member" : " members") +
           " after Bundle offset " + std::to_string(report.decode.DecodedCount) +
           " not recovered: the stream ends before them");
  } else if (unseen < 0 && report.decode.DecodedCount < report.decode.StreamLength) {
    Report(file + ": the Bundle from offset " + std::to_string(report.decode.DecodedCount) + " on (" +
           std::to_string(report.decode.StreamLength - report.decode.DecodedCount) +
           " bytes) not recovered: the stream ends before it");
  }
  std::printf("Salvaged %lld %s, %lld bytes, into %s%s\n", static_cast<long long>(x.staged),
              x.staged == 1 ? "file" : "files", static_cast<long long>(x.bytes), o.dir.c_str(), skipped.c_str());
  return kExitBadInput;
}

}  // namespace tools
