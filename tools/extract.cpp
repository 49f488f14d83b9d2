// veld extract: the installer's name rules with a modern extractor's
// habits. A first pass checks the whole installer and every target before
// anything is written; the second writes each member under a temporary
// name and renames it when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "tools/atomic_output.h"
#include "tools/cli.h"
#include "tools/payload.h"

namespace tools {
namespace {

std::string Joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : "/") + p;
  return s;
}

// Keeps the entries of a sound Bundle; a damaged one is refused anyway, and
// its garbage headers are not worth the memory.
struct Collector : bundle::BundleVisitor {
  std::vector<bundle::BundleEntry> entries;
  bool damaged = false;
  void OnEntry(const bundle::BundleEntry& e) override {
    if (damaged) return;
    entries.push_back(e);
    entries.back().header.clear();
  }
  void OnProblem(const bundle::BundleProblem&) override {
    damaged = true;
    entries.clear();
    entries.shrink_to_fit();
  }
};

struct Target {
  bool selected = false;
  std::string path;
};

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

struct Writer : bundle::BundleVisitor {
  const std::vector<Target>& targets;
  size_t index = 0;  // of the next entry
  std::unique_ptr<AtomicOutput> out;
  int64_t files = 0;
  int64_t bytes = 0;
  explicit Writer(const std::vector<Target>& t) : targets(t) {}

  void OnEntry(const bundle::BundleEntry&) override {
    const size_t i = index++;
    if (i < targets.size() && targets[i].selected) out = std::make_unique<AtomicOutput>(targets[i].path, 0666);
  }
  void OnMemberData(const bundle::BundleEntry&, const uint8_t* data, size_t size) override {
    if (out) out->Write(data, size);
  }
  void OnMemberEnd(const bundle::BundleEntry& e) override {
    if (!out) return;
    out->Commit();
    out.reset();
    ++files;
    bytes += e.size > 0 ? e.size : 0;
  }
};

}  // namespace

int RunExtract(const std::vector<std::string>& args) {
  std::string dir = ".";
  bool force = false;
  std::string file;
  std::vector<std::string> wanted;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "-C") {
      if (i + 1 == args.size()) throw UsageError("extract: -C needs a folder");
      dir = args[++i];
    } else if (!options_done && a == "-f") {
      force = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      throw UsageError("extract: unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      wanted.push_back(a);
    }
  }
  if (file.empty()) throw UsageError("extract: no FILE given");
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) throw InputError(ErrnoText(dir, errno));
  if (!S_ISDIR(st.st_mode)) throw InputError(dir + ": not a folder");

  Collector collector;
  const PayloadReport check = ScanPayload(file, &collector);
  if (!check.sound()) {
    std::string more;
    const int64_t others = static_cast<int64_t>(check.problems.size()) - 1 + check.unlisted_problems;
    if (others > 0) more = " (and " + std::to_string(others) + " more)";
    throw InputError(file + ": nothing extracted: " + check.problems[0] + more + "; 'veld test' tells all");
  }

  // Members are matched the way DOS matches names: by their mapped form.
  std::vector<Target> targets(collector.entries.size());
  std::vector<std::vector<std::string>> mapped(collector.entries.size());
  for (size_t i = 0; i < collector.entries.size(); ++i) mapped[i] = platform::MapDosName(collector.entries[i].name).parts;
  if (wanted.empty()) {
    for (Target& t : targets) t.selected = true;
  }
  for (const std::string& w : wanted) {
    const platform::MappedName m = platform::MapDosName(w);
    bool found = false;
    for (size_t i = 0; i < mapped.size(); ++i) {
      if (m.error == 0 && mapped[i] == m.parts) targets[i].selected = found = true;
    }
    if (!found) throw InputError(file + ": no member named " + w);
  }

  std::map<std::string, std::string> claimed;  // mapped path -> member
  std::vector<std::string> existing;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].selected) continue;
    const std::string& name = collector.entries[i].name;
    const std::vector<std::string>& parts = mapped[i];
    if (auto [it, fresh] = claimed.emplace(Joined(parts), name); !fresh) {
      throw InputError(file + ": members " + it->second + " and " + name +
                       " name the same file; extract them one at a time");
    }
    const std::vector<std::string> folder(parts.begin(), parts.end() - 1);
    const std::optional<std::string> where = platform::FindOnDisk(dir, folder);
    if (!where) throw InputError(dir + "/" + Joined(folder) + ": no such folder for member " + name);
    if (const std::optional<std::string> on_disk = platform::FindOnDisk(dir, parts)) {
      struct stat t;
      if (::stat(on_disk->c_str(), &t) == 0 && S_ISDIR(t.st_mode)) {
        throw InputError(*on_disk + ": a folder is in the way of member " + name);
      }
      existing.push_back(*on_disk);
      targets[i].path = *on_disk;
    } else {
      targets[i].path = *where + "/" + parts.back();
    }
  }
  if (!existing.empty() && !force) {
    std::string more;
    if (existing.size() > 1) more = " (and " + std::to_string(existing.size() - 1) + " more)";
    throw InputError(existing[0] + ": already exists" + more + "; nothing extracted, -f overwrites");
  }

  ProgressBar bar(::isatty(STDOUT_FILENO) == 1);
  Writer writer(targets);
  PayloadReport done;
  try {
    done = ScanPayload(file, &writer, [&](int64_t count, int64_t stated) { bar.Show(count, stated); });
  } catch (...) {
    bar.Clear();
    throw;
  }
  bar.Show(1, 1);
  bar.Clear();
  if (!done.sound() || writer.out) throw InputError(file + ": changed while being extracted");
  std::printf("Extracted %lld %s, %lld bytes, into %s\n", static_cast<long long>(writer.files),
              writer.files == 1 ? "file" : "files",
              static_cast<long long>(writer.bytes), dir.c_str());
  return kExitOk;
}

}  // namespace tools
