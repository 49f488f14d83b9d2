// veld extract: the installer's name rules with a modern extractor's
// habits, in one decoding pass. Each member's target is checked as its
// header arrives, and its bytes go to a hidden staging folder inside its
// target folder; only when the whole installer has proved sound do the
// members get their final names, all of them. All writes go through
// handles on the target folders (tools/host/folder.h), so links in the
// tree never redirect one.
//
// Sections: Target and Tree, where each member goes; Stage, the hidden
// folder of one target folder; Extractor, the one pass over the Bundle;
// Naming, the final names given all or none; the leftovers of killed runs
// and the folders made; RunExtract, which puts them together.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/dos_names.h"
#include "installer_file/code_page.h"
#include "installer_file/member_names.h"
#include "installer_file/payload.h"
#include "installer_file/salvage.h"
#include "installer_file/signing.h"
#include "installer_file/wildcard.h"
#include "tools/commands/cli.h"
#include "tools/commands/input_file.h"
#include "tools/commands/key_files.h"
#include "tools/commands/progress.h"
#include "tools/host/file_system.h"
#include "tools/host/folder.h"

namespace tools {

// The installer file's reading and writing, which the commands are made of.
using namespace installer_file;
namespace {

std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (i == 0 ? "" : "/") + parts[i];
  return s;
}

// Where a member goes: its folder and its name there.
struct Target {
  Folder* folder = nullptr;
  std::string name;
  bool exists = false;
  std::string alias;  // the member's name when the file has another
  std::string shown() const { return folder->shown() + "/" + name + (alias.empty() ? "" : " (as " + alias + ")"); }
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
    if (t.exists && bundle::UpperAscii(t.name) != bundle::UpperAscii(parts.back())) t.alias = parts.back();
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

constexpr const char* kStagePrefix = ".veld-extract.part-";

// A hidden folder inside one target folder that holds the members bound
// for it until the run commits; a signal removes it with its contents, and
// so does its destructor when the run did not commit.
class Stage {
 public:
  explicit Stage(Folder& folder) : folder_(folder) {
    if (const int err = fs::CreateTemporaryFolder(folder.handle(), kStagePrefix, &name_, &handle_, &slot_)) {
      throw InputError(ErrnoText(folder.shown(), err));
    }
  }
  ~Stage() {
    if (kept_) return;
    fs::RemoveTemporaryFolder(folder_.handle(), name_, handle_, slot_);
  }
  // Left on disk with what it holds (files that could not be put back).
  void Keep() {
    if (kept_) return;
    kept_ = true;
    fs::KeepTemporaryFolder(handle_, slot_);
    handle_ = fs::kNoHandle;
  }
  std::string shown() const { return folder_.shown() + "/" + name_; }
  const std::string& name() const { return name_; }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  fs::Handle handle() const { return handle_; }
  Folder& folder() const { return folder_; }
  void NeedsFlush() { flush_ = true; }
  bool needs_flush() const { return flush_; }

  // Calls `each` with the name of every member held here.
  void ForEach(const std::function<bool(const std::string&)>& each) const {
    if (const int err = fs::EachEntry(handle_, each)) throw InputError(ErrnoText(folder_.shown(), err));
  }

 private:
  Folder& folder_;
  std::string name_;
  fs::Handle handle_ = fs::kNoHandle;
  fs::FolderSlot* slot_ = nullptr;
  bool flush_ = false;  // holds members not flushed one by one
  bool kept_ = false;
};

void NoteLeftovers(Folder& folder, const std::string& own, Progress& progress, bool quiet);

struct Settings {
  std::string dir = ".";
  bool force = false;
  bool skip_existing = false;
  bool salvage = false;
  bool raw_names = false;
  bool quiet = false;
  bool verbose = false;
};

// The one pass: checks each selected member's target as its header
// arrives and stages its bytes; what cannot be recovered is noted for
// --salvage.
class Extractor : public bundle::BundleVisitor {
 public:
  Extractor(const Settings& o, Tree& tree, Selection& selection, const std::string& file, Progress& progress)
      : o_(o), tree_(tree), selection_(selection), file_(file), progress_(progress) {}
  ~Extractor() override { CloseCurrent(true); }

  void OnEntry(const bundle::BundleEntry& e) override {
    const bundle::MappedName m = bundle::MapDosName(e.name);
    if (m.error != 0) return;  // a bad name is the walker's problem, reported next
    if (!selection_.Selects(m.Path())) return;
    if (!problem.empty() || (damaged_ && !o_.salvage)) return;
    std::vector<std::string> parts = m.parts;
    if (!o_.raw_names) {
      for (std::string& part : parts) part = cp437::ToUtf8(part);
    }
    Target t;
    if (std::string why = tree_.Resolve(parts, cp437::Shown(e.name), t); !why.empty()) {
      // Salvage names what it cannot place and goes on with the others.
      if (o_.salvage) {
        Unplaced(why);
        return;
      }
      problem = std::move(why);
      writing_ = false;
      CloseCurrent(true);
      return;
    }
    if (t.exists) {
      if (o_.skip_existing) {
        // Told at once: a list kept for the end would grow with the count.
        if (!o_.quiet) {
          progress_.Line(stderr, "veld: " + Printable("note: " + t.shown() + ": exists; kept, member " +
                                                      cp437::Shown(e.name) + " skipped"));
        }
        ++skipped;
        return;
      }
      if (!o_.force && o_.salvage) {
        Unplaced(t.shown() + ": already exists, member " + cp437::Shown(e.name) + " (-f overwrites, -n keeps it)");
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
    current_ = Current{&StageFor(*t.folder), t.name, t.shown(), fs::kNoHandle, e.offset, e.name};
    judge_.Begin();
    if (const int err = fs::CreateExclusive(current_->stage->handle(), t.name, &current_->file)) {
      current_.reset();
      // The staging folder is the record of the names claimed: memory stays
      // flat for millions of members, and a Bundle of millions named alike
      // is refused at the second.
      if (err == EEXIST) {
        throw InputError(file_ + ": member " + cp437::Shown(e.name) + " at Bundle offset " + std::to_string(e.offset) +
                         " names the same file as an earlier member; nothing extracted (extract them one at a time)");
      }
      throw InputError(ErrnoText(t.shown(), err));
    }
  }
  void OnMemberData(const bundle::BundleEntry&, const uint8_t* data, size_t size) override {
    if (!current_) return;
    if (const int err = fs::WriteAll(current_->file, data, size)) throw InputError(ErrnoText(current_->shown, err));
  }
  void Verdict(const bundle::BundleEntry& e, bool matches) {
    if (current_ && current_->offset == e.offset) judge_.Verdict(matches);
  }
  void OnMemberEnd(const bundle::BundleEntry& e) override {
    if (!current_) return;
    if (const std::string why = judge_.End(); !why.empty()) {
      Lose(e.offset, e.name, why);
      CloseCurrent(true);
      return;
    }
    const fs::Handle file = current_->file;
    current_->file = fs::kNoHandle;
    // On the disk before it has its name. One flush each for the first
    // members; past them a single flush of the file system before the
    // names are given is far cheaper than thousands.
    const bool flush = staged < kFlushedEach;
    int err = fs::SetMode(file, 0666);
    if (err == 0 && flush) err = fs::Sync(file);
    if (!flush) current_->stage->NeedsFlush();
    const int closed = fs::Close(file);
    if (err != 0 || closed != 0) throw InputError(ErrnoText(current_->shown, err != 0 ? err : closed));
    // Staged now; the name follows with the others once all is sound.
    if (o_.verbose) progress_.Line(stdout, Printable(current_->shown));
    current_.reset();
    ++staged;
    bytes += e.size > 0 ? e.size : 0;
  }
  void OnProblem(const bundle::BundleProblem&) override {
    damaged_ = true;
    judge_.Problem();
    if (!o_.salvage) writing_ = false;
    CloseCurrent(true);
    // The fault itself is told once, by the caller: a malformed header is
    // no member to name.
  }

  // The member whose bytes ran out, at the end of a cut pass.
  void EndCut() {
    if (!current_) return;
    Lose(current_->offset, current_->member, SalvageJudge::kCut);
    CloseCurrent(true);
  }
  const std::vector<std::unique_ptr<Stage>>& stages() const { return stages_; }

  std::string problem;         // the first target that cannot be written
  std::string first_existing;  // the first target that exists
  int64_t existing = 0;
  int64_t staged = 0;
  int64_t bytes = 0;
  int64_t skipped = 0;
  std::vector<std::string> lost;  // the first kKept of them
  int64_t lost_count = 0;
  std::vector<std::string> unplaced;  // --salvage: whole, but not placed
  int64_t unplaced_count = 0;
  static constexpr size_t kKept = 64;
  static constexpr int64_t kFlushedEach = 256;

 private:
  struct Current {
    Stage* stage;
    std::string name;
    std::string shown;
    fs::Handle file;
    int64_t offset;
    std::string member;
  };
  void Unplaced(const std::string& why) {
    if (unplaced.size() < kKept) unplaced.push_back(why + "; not saved");
    ++unplaced_count;
  }
  void Lose(int64_t offset, const std::string& member, const std::string& why) {
    if (lost.size() < kKept) lost.push_back(NotSavedLine(offset, member, why));
    ++lost_count;
  }
  void CloseCurrent(bool remove) {
    if (!current_) return;
    if (current_->file != fs::kNoHandle) fs::Close(current_->file);
    if (remove) fs::Remove(current_->stage->handle(), current_->name);
    current_.reset();
  }
  Stage& StageFor(Folder& folder) {
    for (const auto& s : stages_) {
      if (&s->folder() == &folder) return *s;
    }
    stages_.push_back(std::make_unique<Stage>(folder));
    NoteLeftovers(folder, stages_.back()->name(), progress_, o_.quiet);
    return *stages_.back();
  }

  const Settings& o_;
  Tree& tree_;
  Selection& selection_;
  const std::string& file_;
  Progress& progress_;
  bool writing_ = true;
  bool damaged_ = false;
  std::optional<Current> current_;
  SalvageJudge judge_;  // of the current member
  std::vector<std::unique_ptr<Stage>> stages_;
};

// Beside the staged members (named as their targets), a stage holds the
// record of each name given without a link: "=NAME" is the file -f
// replaced, kept until the run has succeeded; "+NAME" says that NAME was
// moved into place (the file system has no hard links). Neither character
// can stand in a member's name.
constexpr char kAside = '=';
constexpr char kMoved = '+';

bool IsRecord(const std::string& name) { return !name.empty() && (name[0] == kAside || name[0] == kMoved); }

// Gives every staged member its final name, all or none. A new name is
// taken by a hard link, which never replaces a file; with -f a file in
// the way is first linked into the stage, then replaced by a rename. On
// a file system without hard links, exclusive renames, with the record
// above. Interrupts wait meanwhile; one that comes, or any failure, has
// every name taken back and every replaced file put back.
class Naming {
 public:
  Naming(const std::vector<std::unique_ptr<Stage>>& stages, bool force) : stages_(stages), force_(force) {}

  // "" when every member has its name, else what stopped it.
  std::string Run() {
    for (const auto& s : stages_) {
      if (!s->needs_flush()) continue;
      if (const int err = fs::SyncFileSystem(s->handle())) return ErrnoText(s->folder().shown(), err);
    }
    for (const auto& s : stages_) {
      // Each folder may be on a file system of its own.
      bool linked = true;
      // Entries come and go while the stage is read: again until a reading
      // finds every member in place.
      for (bool gave = true; gave && failure_.empty();) {
        gave = false;
        s->ForEach([&](const std::string& name) {
          if (IsRecord(name)) return true;
          if (fs::InterruptPending()) {
            failure_ = "interrupted";
            interrupted = true;
            return false;
          }
          fs::Info ours, there;
          if (linked && fs::StatAt(s->handle(), name, &ours) == 0 &&
              fs::StatAt(s->folder().handle(), name, &there) == 0 && ours.key == there.key) {
            return true;  // linked already
          }
          gave = true;
          failure_ = Give(*s, name, linked);
          return failure_.empty();
        });
      }
      if (!failure_.empty()) break;
    }
    if (failure_.empty() && fs::InterruptPending()) {
      failure_ = "interrupted";
      interrupted = true;
    }
    if (!failure_.empty()) Undo();
    return failure_;
  }

  bool interrupted = false;
  int64_t not_undone = 0;
  std::string first_not_undone;

 private:
  std::string Give(Stage& s, const std::string& name, bool& linked) {
    const fs::Handle from = s.handle(), to = s.folder().handle();
    const std::string shown = s.folder().shown() + "/" + name;
    const std::string aside = std::string(1, kAside) + name;
    if (linked) {
      int err = fs::LinkExclusive(from, name, to, name);
      if (err == 0) return "";
      if (err == EEXIST && force_) {
        fs::Info there;
        err = fs::StatAt(to, name, &there);
        if (err == 0 && there.kind == fs::Kind::kFolder) return shown + ": a folder is in the way (it appeared while being extracted)";
        if (err == 0 && there.kind != fs::Kind::kFile) return shown + ": not a regular file (it appeared while being extracted)";
        if (err == 0) err = fs::LinkExclusive(to, name, from, aside);
        if (err == 0) err = fs::MoveReplacing(from, name, to, name);
        if (err == 0) return "";
      }
      if (err != ENOTSUP) return Failure(shown, err);
      linked = false;  // no hard links here: exclusive renames from now on
    }
    fs::Info there;
    if (force_ && fs::StatAt(to, name, &there) == 0) {
      if (there.kind == fs::Kind::kFolder) return shown + ": a folder is in the way (it appeared while being extracted)";
      if (there.kind != fs::Kind::kFile) return shown + ": not a regular file (it appeared while being extracted)";
      if (const int err = fs::MoveExclusive(to, name, from, aside); err != 0) return Failure(shown, err);
    }
    fs::Handle mark = fs::kNoHandle;
    int err = fs::CreateExclusive(from, std::string(1, kMoved) + name, &mark);
    if (err == 0) err = fs::Close(mark);
    if (err == 0) err = fs::MoveExclusive(from, name, to, name);
    return err == 0 ? "" : Failure(shown, err);
  }

  static std::string Failure(const std::string& shown, int err) {
    return err == EEXIST ? shown + ": appeared while being extracted; not replaced (-f overwrites)" : ErrnoText(shown, err);
  }

  // Every name given taken back, every replaced file put back; what cannot
  // be is counted, and its stage stays.
  void Undo() {
    for (const auto& s : stages_) {
      const fs::Handle from = s->handle(), to = s->folder().handle();
      bool keep = false;
      const auto fail = [&](const std::string& name) {
        if (not_undone++ == 0) first_not_undone = s->folder().shown() + "/" + name;
        keep = true;
      };
      // Links first: a name that holds our file.
      s->ForEach([&](const std::string& name) {
        if (IsRecord(name)) return true;
        fs::Info ours, there;
        if (fs::StatAt(from, name, &ours) == 0 && fs::StatAt(to, name, &there) == 0 && ours.key == there.key &&
            fs::Remove(to, name) != 0) {
          fail(name);
        }
        return true;
      });
      // Then names moved into place, then the files they replaced.
      for (const char record : {kMoved, kAside}) {
        s->ForEach([&](const std::string& entry) {
          if (entry.empty() || entry[0] != record) return true;
          const std::string name = entry.substr(1);
          if (record == kMoved) {
            const int err = fs::Remove(to, name);
            if (err != 0 && err != ENOENT) fail(name);
          } else if (fs::MoveReplacing(from, entry, to, name) != 0) {
            fail(name);
          }
          return true;
        });
      }
      if (keep) s->Keep();
    }
  }

  const std::vector<std::unique_ptr<Stage>>& stages_;
  bool force_;
  std::string failure_;
};

// The hidden folders of earlier runs that were killed, named once each.
void NoteLeftovers(Folder& folder, const std::string& own, Progress& progress, bool quiet) {
  if (quiet) return;
  folder.EachStartingWith(kStagePrefix, [&](const std::string& name) {
    if (name == own) return;
    const std::string path = folder.shown() + "/" + name;
    progress.Line(stderr, "veld: " + Printable("note: " + path +
                                               ": left by an extraction that was killed; files named =NAME in it "
                                               "are ones -f replaced, the others were never given a name; "
                                               "'rm -r " + ShellQuoted(path) + "' removes it"));
  });
}

// -C DIR, made with its missing parents; unless the run keeps them, the
// folders it made go again (innermost first, each only when empty).
class MadeFolder {
 public:
  explicit MadeFolder(const std::string& dir) {
    const int err = fs::MakeFolders(dir, &made_);
    if (err != 0) Remove();
    if (err == ENOTDIR) throw InputError(dir + ": not a folder");
    if (err != 0) throw InputError(ErrnoText(dir, err));
  }
  ~MadeFolder() { Remove(); }
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;
  void Keep() { made_.clear(); }

 private:
  void Remove() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::RemoveFolder(*it);
    made_.clear();
  }
  std::vector<std::string> made_;
};

}  // namespace

int RunExtract(const Options& opts) {
  // Last to go: an interrupt held for the naming step acts after every
  // other clean-up.
  struct ReleaseAtEnd {
    bool on = false;
    ~ReleaseAtEnd() {
      if (on) fs::ReleaseInterrupts();
    }
  } release;
  Settings o;
  o.dir = opts.Value("directory", ".");
  o.force = opts.Has("force");
  o.skip_existing = opts.Has("skip-existing");
  o.salvage = opts.Has("salvage");
  o.raw_names = opts.Has("raw-names");
  o.quiet = opts.quiet();
  o.verbose = opts.verbose();
  const std::vector<std::string>& operands = opts.operands();
  const std::string file = operands.empty() ? std::string() : operands[0];
  const std::vector<std::string> wanted(operands.size() > 1 ? operands.begin() + 1 : operands.end(), operands.end());
  if (file.empty()) throw UsageError("extract: no FILE given");
  if (o.dir.empty()) throw UsageError("extract: -C needs a folder");
  if (o.force && o.skip_existing) throw UsageError("extract: -f and -n exclude each other");
  if (opts.Has("key") && opts.Value("key").empty()) throw UsageError("extract: --key needs a public key");
  // CRC-32s are no defence against a forger: a signature vouches for the
  // whole installer only.
  if (opts.Has("key") && o.salvage) {
    throw UsageError("extract: --key and --salvage exclude each other (a signature vouches only for a whole installer)");
  }
  const std::optional<signing::PublicKey> key =
      opts.Has("key") ? std::optional(ReadPublicKey(opts.Value("key"))) : std::nullopt;
  // Read before anything is made: a missing installer leaves no folder.
  RefuseTerminalInput("extract", file);
  Progress progress("extract " + Shown(file), opts.quiet());
  const InputFile input(file, true, &progress);
  // A signature that is not the key's is told before any folder is made;
  // one that is binds the trailer, which the whole pass then holds the
  // installer to.
  auto signature_problem = [&](bool trailer, int64_t start, int64_t length,
                               const std::optional<trailer::Signature>& signature) {
    std::string problem;
    Check(signing::Problem(*key, input, trailer, start, length, signature, problem));
    if (!problem.empty()) throw InputError(input.name() + ": nothing extracted: " + problem);
  };
  if (key) {
    trailer::Found f;
    Check(FindTrailer(input, f));
    if (f.intact) signature_problem(true, f.start, f.length, f.signature);
  }
  MadeFolder made(o.dir);
  Tree tree(o.dir);
  Selection selection(wanted);

  progress.SetLabel("extract " + input.name());
  Extractor x(o, tree, selection, input.name(), progress);
  PayloadReport report;
  try {
    Check(ScanPayload(
        input, &x, report, [&](int64_t count, int64_t stated) { progress.Update(count, stated); },
        [&](const bundle::BundleEntry& e, bool matches) { x.Verdict(e, matches); }));
  } catch (const InputError& e) {
    // No member has its name before the pass is over.
    const std::string what = e.what();
    if (what.find("nothing extracted") != std::string::npos) throw;
    throw InputError(what + "; nothing extracted");
  }
  progress.Clear();
  x.EndCut();
  if (!report.sound() && !o.salvage) {
    std::string rest;
    if (report.rest_lost && report.intact > 0) {
      rest = "; " + report.IntactLine() + "; --salvage writes " + (report.intact == 1 ? "it" : "them");
    }
    throw InputError(input.name() + ": nothing extracted: " + report.fault + rest);
  }
  if (key && report.sound()) {
    signature_problem(report.checked, report.trailer_start, report.trailer_bytes, report.signature);
  }
  if (const std::optional<std::string> w = selection.Missing()) throw InputError(input.name() + ": no member named " + *w);
  if (!x.problem.empty()) throw InputError(x.problem + "; nothing extracted");
  if (x.existing > 0 && !o.force) {
    std::string more;
    if (x.existing > 1) more = " (and " + std::to_string(x.existing - 1) + " more)";
    throw InputError(x.first_existing + ": already exists" + more +
                     "; nothing extracted, -f overwrites, -n skips existing files");
  }
  // The naming step finishes or is undone whole; an interrupt that comes
  // meanwhile waits for it, and ends the run once the targets are as they were.
  fs::HoldInterrupts();
  Naming naming(x.stages(), o.force);
  if (const std::string failure = naming.Run(); !failure.empty()) {
    std::string what = "nothing extracted, every file as it was";
    if (naming.not_undone > 0) {
      what = "undone but for " + std::to_string(naming.not_undone) + (naming.not_undone == 1 ? " name" : " names") +
             " (the first " + naming.first_not_undone + "); what it replaced is kept in the hidden folder beside it";
    }
    if (naming.interrupted) {
      // The interrupt acts once everything this run made is gone.
      Report(input.name() + ": interrupted while giving names; " + what);
      release.on = true;
    }
    throw InputError(failure + "; " + what);
  }
  made.Keep();
  const std::string skipped =
      x.skipped > 0 ? ", " + std::to_string(x.skipped) + " existing " + (x.skipped == 1 ? "file" : "files") + " kept"
                    : std::string();
  if (report.sound() && x.unplaced_count == 0) {
    if (opts.quiet()) return kExitOk;
    const std::string signature = key ? "; good signature by key ID " + trailer::KeyIdText(key->id) : std::string();
    std::printf("Extracted %lld %s, %lld bytes, into %s%s%s\n", static_cast<long long>(x.staged),
                x.staged == 1 ? "file" : "files", static_cast<long long>(x.bytes), Printable(o.dir).c_str(), skipped.c_str(),
                signature.c_str());
    return kExitOk;
  }
  // --salvage: what was whole and could be placed is written; the rest is
  // named, one line each, and a summary says what was saved and what not.
  std::fflush(stdout);
  if (!report.sound()) Report(input.name() + ": " + report.fault);
  for (const std::string& l : x.unplaced) Report(input.name() + ": " + l);
  for (const std::string& l : x.lost) Report(input.name() + ": " + l);
  const int64_t more = x.lost_count - static_cast<int64_t>(x.lost.size()) + x.unplaced_count -
                       static_cast<int64_t>(x.unplaced.size());
  if (more > 0) Report(input.name() + ": and " + std::to_string(more) + " more not saved");
  // Members after the fault: counted by the trailer, or only the bytes.
  int64_t unseen = 0;
  if (const std::string line = UnseenLine(report, x.lost_count, &unseen); !line.empty()) {
    Report(input.name() + ": " + line);
  }
  if (!opts.quiet()) {
    const int64_t not_saved = x.lost_count + x.unplaced_count + unseen;
    std::string rest;
    if (not_saved > 0) {
      rest = "; " + std::to_string(not_saved) + (not_saved == 1 ? " member" : " members") + " not saved";
    } else if (report.rest_lost && report.decode.DecodedCount < report.decode.StreamLength) {
      rest = "; the Bundle after the fault not saved";
    }
    std::printf("Salvaged %lld %s, %lld bytes, into %s%s%s\n", static_cast<long long>(x.staged),
                x.staged == 1 ? "file" : "files", static_cast<long long>(x.bytes), Printable(o.dir).c_str(),
                skipped.c_str(), rest.c_str());
  }
  return kExitBadInput;
}

}  // namespace tools
