// veld extract: the installer's name rules with a modern extractor's
// habits. A first pass checks the whole installer and every target before
// anything is written; the second, over the same open file, writes each
// member under a temporary name and renames it when complete. All writes
// go through handles on the target folders (tools/folder.h), so links in
// the tree never redirect one.
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "tools/atomic_output.h"
#include "tools/cli.h"
#include "tools/folder.h"
#include "tools/payload.h"
#include "tools/progress.h"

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
  // `fresh_folders` false: only folders met before are walked.
  std::string Resolve(const std::vector<std::string>& parts, const std::string& member, bool fresh_folders,
                      Target& t) {
    Folder* at = top_.get();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::string key = Joined(parts, i + 1);
      if (auto it = folders_.find(key); it != folders_.end()) {
        at = it->second.get();
        continue;
      }
      if (!fresh_folders) return top_->shown() + ": changed while being extracted";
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

// Which members to write: all, or those whose mapped names were asked for.
class Selection {
 public:
  explicit Selection(const std::vector<std::string>& wanted) {
    for (const std::string& w : wanted) {
      const platform::MappedName m = platform::MapDosName(w);
      wanted_.push_back({w, m.error == 0 ? std::optional<std::vector<std::string>>(m.parts) : std::nullopt});
    }
    found_.resize(wanted_.size());
  }
  bool Selects(const std::vector<std::string>& parts) {
    if (wanted_.empty()) return true;
    bool any = false;
    for (size_t i = 0; i < wanted_.size(); ++i) {
      if (wanted_[i].second && *wanted_[i].second == parts) any = found_[i] = true;
    }
    return any;
  }
  // A name asked for that no member has, if any.
  std::optional<std::string> Missing() const {
    for (size_t i = 0; i < wanted_.size(); ++i) {
      if (!found_[i]) return wanted_[i].first;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> wanted_;
  std::vector<bool> found_;
};

// The first pass: every selected member's target, before anything is
// written. Keeps only the claimed paths and the first problem; a damaged
// Bundle is refused anyway, and its garbage headers are not worth checking.
struct Checker : bundle::BundleVisitor {
  Tree& tree;
  Selection& selection;
  const std::string& file;
  PathSet claimed;
  bool damaged = false;
  std::string problem;        // the first target that cannot be written
  std::string first_existing;  // the first target that exists
  int64_t existing = 0;
  Checker(Tree& t, Selection& s, const std::string& f) : tree(t), selection(s), file(f) {}

  void OnEntry(const bundle::BundleEntry& e) override {
    if (damaged || !problem.empty()) return;
    const platform::MappedName m = platform::MapDosName(e.name);
    if (m.error != 0 || !selection.Selects(m.parts)) return;  // a bad name is the walker's problem
    if (!claimed.Insert(Joined(m.parts, m.parts.size()))) {
      // At once: a Bundle of millions of members named alike must cost
      // neither the memory nor the time of reading them all.
      throw InputError(file + ": member " + e.name + " at Bundle offset " + std::to_string(e.offset) +
                       " names the same file as an earlier member; nothing extracted (extract them one at a time)");
    }
    Target t;
    problem = tree.Resolve(m.parts, e.name, true, t);
    if (problem.empty() && t.exists && existing++ == 0) first_existing = t.shown();
  }
  void OnProblem(const bundle::BundleProblem&) override { damaged = true; }
};

struct Writer : bundle::BundleVisitor {
  Tree& tree;
  Selection& selection;
  bool force;
  Progress& progress;
  bool verbose;
  std::unique_ptr<AtomicOutput> out;
  int64_t files = 0;
  int64_t bytes = 0;
  Writer(Tree& t, Selection& s, bool f, Progress& p, bool v)
      : tree(t), selection(s), force(f), progress(p), verbose(v) {}

  void OnEntry(const bundle::BundleEntry& e) override {
    const platform::MappedName m = platform::MapDosName(e.name);
    if (m.error != 0 || !selection.Selects(m.parts)) return;
    Target t;
    const std::string problem = tree.Resolve(m.parts, e.name, false, t);
    if (!problem.empty()) throw InputError(problem);
    out = std::make_unique<AtomicOutput>(t.folder->handle(), t.name, t.shown(), 0666, force);
  }
  void OnMemberData(const bundle::BundleEntry&, const uint8_t* data, size_t size) override {
    if (out) out->Write(data, size);
  }
  void OnMemberEnd(const bundle::BundleEntry& e) override {
    if (!out) return;
    out->Commit();
    if (verbose) progress.Line(stdout, Printable(out->path()));
    out.reset();
    ++files;
    bytes += e.size > 0 ? e.size : 0;
  }
};

}  // namespace

int RunExtract(const Options& opts) {
  const std::string dir = opts.Value("directory", ".");
  if (dir.empty()) throw UsageError("extract: -C needs a folder");
  const bool force = opts.Has("force");
  const std::vector<std::string>& operands = opts.operands();
  const std::string file = operands.empty() ? std::string() : operands[0];
  const std::vector<std::string> wanted(operands.size() > 1 ? operands.begin() + 1 : operands.end(), operands.end());
  if (file.empty()) throw UsageError("extract: no FILE given");
  Tree tree(dir);
  Selection selection(wanted);
  // Both passes read this one open file: one swapped in under its name in
  // between is never extracted.
  RefuseTerminalInput("extract", file);
  Progress progress("extract " + Shown(file), opts.quiet());
  const InputFile input(file, true, &progress);

  progress.SetLabel("extract " + input.name() + " (testing)");
  auto update = [&](int64_t count, int64_t stated) { progress.Update(count, stated); };
  Checker checker(tree, selection, input.name());
  const PayloadReport check = ScanPayload(input, &checker, update);
  progress.Clear();
  if (!check.sound()) {
    std::string more;
    const int64_t others = static_cast<int64_t>(check.problems.size()) - 1 + check.unlisted_problems;
    if (others > 0) more = " (and " + std::to_string(others) + " more)";
    throw InputError(input.name() + ": nothing extracted: " + check.problems[0] + more + "; 'veld test' tells all");
  }
  if (const std::optional<std::string> w = selection.Missing()) throw InputError(input.name() + ": no member named " + *w);
  if (!checker.problem.empty()) throw InputError(checker.problem + "; nothing extracted");
  if (checker.existing > 0 && !force) {
    std::string more;
    if (checker.existing > 1) more = " (and " + std::to_string(checker.existing - 1) + " more)";
    throw InputError(checker.first_existing + ": already exists" + more + "; nothing extracted, -f overwrites");
  }

  progress.SetLabel("extract " + input.name());
  Writer writer(tree, selection, force, progress, opts.verbose());
  // The first pass verified every member; this one checks each again
  // before it gets its final name, as the bytes written are these.
  const PayloadReport done = ScanPayload(input, &writer, update, ScanMode::kRefuseDamaged);
  progress.Clear();
  if (!done.sound() || writer.out) throw InputError(input.name() + ": changed while being extracted");
  if (opts.quiet()) return kExitOk;
  std::printf("Extracted %lld %s, %lld bytes, into %s\n", static_cast<long long>(writer.files),
              writer.files == 1 ? "file" : "files",
              static_cast<long long>(writer.bytes), Printable(dir).c_str());
  return kExitOk;
}

}  // namespace tools
