// veld pack: the Bundle of the given files, coded by our encoder, behind
// the installer stub padded to the Payload's offset.
//
// Sections: the targets and their stubs (kTargets, DefaultStub,
// ReadStub); the output sink; the members the arguments give (AddFolder,
// Gather) and their names settled; RunPack, which writes the installer
// through the installer-file library's writer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "bundle/bundle_walk.h"
#include "bundle/dos_names.h"
#include "codec/stream_encoder.h"
#include "installer_file/code_page.h"
#include "installer_file/digest.h"
#include "installer_file/member_names.h"
#include "installer_file/pack_plan.h"
#include "installer_file/payload.h"
#include "installer_file/pe_image.h"
#include "installer_file/signing.h"
#include "installer_file/trailer.h"
#include "installer_file/writer.h"
#include "tools/commands/cli.h"
#include "tools/commands/input_file.h"
#include "tools/commands/key_files.h"
#include "tools/commands/progress.h"
#include "tools/host/atomic_output.h"

namespace tools {

// The installer file's reading and writing, which the commands are made of.
using namespace installer_file;
namespace {

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && fs::IsSeparator(p.back())) p.pop_back();
  const size_t slash = p.find_last_of(fs::kSeparators);
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The installer stubs built beside veld, one per system an installer runs on.
using Target = PackTarget;
constexpr const auto& kTargets = kPackTargets;

// "linux, dos, dos386 or windows": the names --target takes.
std::string TargetNames() {
  std::string names;
  for (size_t i = 0; i < std::size(kTargets); ++i) {
    if (i > 0) names += i + 1 == std::size(kTargets) ? " or " : ", ";
    names += kTargets[i].name;
  }
  return names;
}

// Beside veld in the build tree; in ../libexec/veld/ once installed.
std::string DefaultStub(const Target& target) {
  std::string self;
  if (fs::ProgramPath(&self) != 0) {
    throw InputError("cannot find the veld program's own folder for the default stub (give --stub FILE)");
  }
  const std::string dir = self.substr(0, self.find_last_of(fs::kSeparators) + 1);
  const std::string places[] = {dir + target.stub, dir + "../libexec/veld/" + target.stub};
  for (const std::string& stub : places) {
    if (fs::Exists(stub)) return stub;
  }
  throw InputError(places[0] + ": no installer stub for --target " + target.name + " beside veld, nor in " + dir +
                   "../libexec/veld/; in veld's source folder, bash scripts/stub.sh " + target.name +
                   " installs the tools it needs and builds it (or --stub FILE names a stub)");
}

std::vector<uint8_t> ReadStub(const InputFile& f) {
  if (const std::string why = StubSizeProblem(f.name(), f.size()); !why.empty()) throw InputError(why);
  std::vector<uint8_t> stub(static_cast<size_t>(f.size()));
  Check(ReadAll(f, 0, stub.data(), stub.size()));
  return stub;
}

// The installer's bytes into the output file, which throws when it
// cannot take them.
class OutputSink : public Sink {
 public:
  explicit OutputSink(NamedOutput& output) : output_(output) {}
  const std::string& name() const override { return output_.name(); }
  Status Write(const uint8_t* data, size_t size) override {
    output_.Write(data, size);
    return {};
  }

 private:
  NamedOutput& output_;
};

struct Member {
  std::string path;
  std::string name;  // as given; the stored upper-case one once accepted
  bool named;        // from NAME=PATH: the user's own, never renamed
  int64_t size;
  FileId id;
  bool usable = false;  // the name is settled
};

// The regular files directly in `dir`, in byte order of their names;
// subfolders and other entries are skipped with a note.
// A name of the form veld's outputs are written under before they are
// renamed (".NAME.part-" and six letters or digits): only a run killed
// outright leaves one.
bool LeftByKilledRun(const std::string& name) {
  const size_t at = name.rfind(".part-");
  if (name.empty() || name[0] != '.' || at == std::string::npos || at == 0 || name.size() != at + 12) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + 6), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

void AddFolder(const std::string& dir, bool quiet, std::vector<Member>& members, std::vector<std::string>& problems) {
  fs::Handle h;
  std::vector<fs::Entry> listing;
  int err = fs::OpenFolder(dir, fs::FolderUse::kList, &h);
  if (err == 0) {
    err = fs::ListFolder(h, &listing);
    fs::Close(h);
  }
  if (err != 0) {
    problems.push_back(ErrnoText(dir, err));
    return;
  }
  std::vector<std::string> names;
  for (const fs::Entry& e : listing) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  const std::string prefix = fs::IsSeparator(dir.back()) ? dir : dir + "/";
  for (const std::string& n : names) {
    const std::string path = prefix + n;
    fs::Info st;
    if (const int e = fs::StatPath(path, &st); e != 0) {
      problems.push_back(ErrnoText(path, e));
    } else if (st.kind == fs::Kind::kFolder) {
      if (!quiet) Report("note: " + path + ": a subfolder, not packed (pack takes only the files directly in a folder)");
    } else if (st.kind != fs::Kind::kFile) {
      if (!quiet) Report("note: " + path + ": not a regular file, not packed");
    } else if (LeftByKilledRun(n)) {
      if (!quiet) {
        Report("note: " + path + ": the temporary file of a veld run that was killed, not packed; '" +
               "rm " + ShellQuoted(path) + "' removes it");
      }
    } else {
      members.push_back(Member{path, n, false, st.size, FileId{st.key, path}});
    }
  }
}

// The members the arguments give, in order. NAME=PATH splits at the first
// '=' unless a '/' comes before it, so a file whose own name holds '=' is
// given with a folder part (./a=b) or after a NAME= (A.TXT=a=b): the split
// depends on the text alone, never on which files exist.
std::vector<Member> Gather(const std::vector<std::string>& args, bool quiet, std::vector<std::string>& problems) {
  std::vector<Member> members;
  for (const std::string& arg : args) {
    const size_t eq = arg.find('=');
    const bool named = eq != std::string::npos && arg.find_first_of(fs::kSeparators) > eq;
    const std::string path = named ? arg.substr(eq + 1) : arg;
    if (path.empty()) {
      problems.push_back(arg + ": no file after the '='");
      continue;
    }
    fs::Info st;
    if (const int err = fs::StatPath(path, &st); err != 0) {
      problems.push_back(ErrnoText(path, err));
    } else if (st.kind == fs::Kind::kFolder && !named) {
      AddFolder(path, quiet, members, problems);
    } else if (st.kind == fs::Kind::kFolder) {
      problems.push_back(arg + ": a folder; NAME=PATH takes a file");
    } else if (st.kind != fs::Kind::kFile) {
      problems.push_back(path + ": not a regular file");
    } else {
      members.push_back(Member{path, named ? arg.substr(0, eq) : BaseName(path), named, st.size,
                               FileId{st.key, path}});
    }
  }
  return members;
}

}  // namespace

int RunPack(const Options& opts) {
  const std::string& out = opts.Value("output");
  std::string stub_path = opts.Value("stub");
  const Target* target = &kTargets[0];
  const bool target_given = opts.Has("target");
  if (target_given) {
    const std::string& t = opts.Value("target");
    target = nullptr;
    for (const Target& k : kTargets) {
      if (t == k.name) target = &k;
    }
    if (target == nullptr) throw UsageError("pack: unknown target " + t + " (" + TargetNames() + ")");
  }
  lzhuf::EncoderOptions options;
  options.level = LevelOption(opts, "pack", options.level);
  options.threads = ThreadsOption(opts, "pack");
  const std::vector<std::string>& files = opts.operands();
  const bool force = opts.Has("force");
  const bool check = !opts.Has("no-check");
  const bool rename = opts.Has("rename");
  if (out.empty()) throw UsageError("pack: no output given (-o OUT)");
  RefuseTerminalOutput("pack", out, force);
  if (opts.Has("stub") && stub_path.empty()) throw UsageError("pack: --stub needs a file name");
  if (files.empty()) throw UsageError("pack: no files to pack");
  if (target_given && !stub_path.empty()) throw UsageError("pack: --target and --stub name the stub twice");
  const bool sign = opts.Has("sign");
  if (sign && opts.Value("sign").empty()) throw UsageError("pack: --sign needs a secret key file");
  if (sign && !check) throw UsageError("pack: --sign puts the signature into the check trailer, which --no-check leaves out");
  if (opts.Has("password-file") && !sign) throw UsageError("pack: --password-file is for the key of --sign");

  // Every problem with the inputs is told in one run, before anything is
  // written.
  std::vector<std::string> problems;
  std::vector<Member> members = Gather(files, opts.quiet(), problems);
  std::vector<std::string> renamed;
  SettleNames(members, rename, renamed, problems);
  const int64_t total = CheckSizes(members, out, problems);
  if (!problems.empty()) {
    for (const std::string& p : problems) Report(p);
    return kExitBadInput;
  }
  if (!opts.quiet()) {
    for (const std::string& w : NameWarnings(members)) Report(w);
  }
  if (members.empty()) {
    throw InputError(files.size() == 1 ? files[0] + ": no regular files to pack in it"
                                       : "no regular files to pack in the folders given");
  }

  if (stub_path.empty()) stub_path = DefaultStub(*target);
  const InputFile stub_file(stub_path);
  Stub stub{ReadStub(stub_file), stub_file.name()};
  if (const std::string why = StubProblem(stub); !why.empty()) throw InputError(why);
  // Read before anything is written: a wrong password costs no packing.
  const std::unique_ptr<signing::SecretKey> key = sign ? ReadSecretKey(opts.Value("sign"), opts.Value("password-file")) : nullptr;

  // The installer never replaces one of the files it is made of.
  std::vector<FileId> inputs = {stub_file.id()};
  for (const Member& m : members) inputs.push_back(m.id);
  // A FIFO or device written into is no file anyone runs.
  fs::Info out_st;
  const bool out_is_file = out != "-" && (fs::StatEntry(out, &out_st) != 0 || out_st.kind == fs::Kind::kFile);
  NamedOutput output(out, 0777, force, inputs);
  OutputSink sink(output);
  WriterOptions writing;
  writing.encoder = options;
  writing.check = check;
  writing.key = key.get();
  Writer writer(sink, std::move(stub), total, writing);
  Check(writer.Begin());
  // Beside an installer on standard output, lines go to standard error.
  FILE* const lines = output.standard() ? stderr : stdout;
  Progress progress("pack " + output.name(), opts.quiet());
  int64_t fed = 0;
  const int64_t member_bytes = total - bundle::BundleHeaderSize * static_cast<int64_t>(members.size());
  std::vector<uint8_t> buf(size_t{1} << 16);
  for (const Member& m : members) {
    Check(writer.BeginMember(m.name, m.size));
    InputFile in(m.path);
    if (!(in.id().key == m.id.key) || in.size() != m.size) {
      throw InputError(m.path + ": changed while being packed");
    }
    int64_t left = m.size;
    while (left > 0) {
      size_t n = 0;
      const int err = fs::Read(in.handle(), buf.data(), static_cast<size_t>(std::min<int64_t>(left, buf.size())), &n);
      if (err != 0) throw InputError(ErrnoText(m.path, err));
      if (n == 0) throw InputError(m.path + ": changed while being packed");
      Check(writer.MemberData(buf.data(), n));
      left -= static_cast<int64_t>(n);
      fed += static_cast<int64_t>(n);
      progress.Update(fed, member_bytes);
    }
    char extra;
    size_t more = 0;
    if (fs::Read(in.handle(), &extra, 1, &more) == 0 && more > 0) throw InputError(m.path + ": changed while being packed");
    Check(writer.EndMember());
    if (opts.verbose()) {
      progress.Line(lines, Printable(m.name + ": " + std::to_string(m.size) + (m.size == 1 ? " byte" : " bytes") +
                                     " from " + m.path));
    }
  }
  progress.Clear();
  Check(writer.Finish());
  std::string with;
  if (check) {
    with = " with a " + std::to_string(writer.trailer_bytes()) + "-byte check trailer" +
           (key ? ", signed by key ID " + trailer::KeyIdText(key->id()) : std::string());
  }
  const int64_t payload = output.written() - bundle::PayloadOffset;
  output.Commit();
  // Told once the installer holds them: a run that fails renames nothing.
  for (const std::string& line : renamed) std::fprintf(lines, "%s\n", Printable(line).c_str());
  if (opts.quiet()) return kExitOk;
  std::fprintf(lines, "%s\n", Printable(PackedLine(output.name(), members.size(), member_bytes, payload, with)).c_str());
  if (out_is_file && !bundle::SameIgnoringCase(BaseName(out), "veld387.exe")) {
    Report("warning: " + out + ": the installer runs only under the name veld387.exe; rename it before running it");
  }
  return kExitOk;
}

}  // namespace tools
