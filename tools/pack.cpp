// veld pack: the Bundle of the given files, coded by our encoder, behind
// the installer stub padded to the Payload's offset.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "bundle/bundle_walk.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "lzhuf/encoder.h"
#include "tools/atomic_output.h"
#include "tools/cli.h"
#include "tools/digest.h"
#include "tools/payload.h"
#include "tools/trailer.h"

namespace tools {
namespace {

// Limits a single member as well as the whole Bundle, headers included, because the Bundle is
// coded as one stream with one length field.
constexpr int64_t kMaxLength = lzhuf::MaxStreamLength;

using platform::UpperAscii;

// An 8.3 name close to `name`, made only of characters every DOS name may
// hold.
std::string Suggest83(const std::string& name) {
  // The last dot separates the extension; a dot at position 0 does not count. "photo.backup.jpeg"
  // splits into "photo.backup" and "jpeg" and becomes PHOTOBAC.JPE, while ".profile" is all stem
  // and becomes PROFILE.
  const size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
  auto clean = [](const std::string& s, size_t width) {
    std::string out;
    for (const char c : s) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
      // Characters that are not allowed are dropped before the width is counted, so they use up
      // none of the 8 or 3 places. An inner dot goes the same way.
      if (ok && out.size() < width) out += UpperAscii(c);
    }
    return out;
  };
  stem = clean(stem, 8);
  ext = clean(ext, 3);
  // A name made only of dropped characters, such as one wholly in a non-Latin script, leaves
  // nothing, and a DOS name needs a stem.
  if (stem.empty()) stem = "FILE";
  return ext.empty() ? stem : stem + "." + ext;
}

// Returns the part after the last slash. Slashes at the end are removed first, since otherwise
// "dir/" would give an empty name; the size test keeps a lone "/" from being emptied.
std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The member name a file goes in under: its own name, which must already
// be the 8.3 name the installer will create, in any case.
std::string MemberNameFor(const std::string& path) {
  // The tests run from the plainest fault to the most specific, so that the message names the
  // actual cause. The suggestion is worked out up front because nearly all of the messages end
  // with it.
  const std::string name = BaseName(path);
  const std::string fix = "; rename it to an 8.3 name such as " + Suggest83(name);
  if (name.size() > static_cast<size_t>(bundle::kNameWidth)) {
    throw InputError(path + ": member name \"" + name + "\" has " + std::to_string(name.size()) +
                     " characters, more than the 12 of a member name" + fix);
  }
  if (name.find('\x7F') != std::string::npos) {
    throw InputError(path + ": member name \"" + name + "\" holds the control character DEL (127)" + fix);
  }
  const platform::MappedName mapped = platform::MapDosName(name);
  if (mapped.error != 0) {
    throw InputError(path + ": member name \"" + name + "\" is not a DOS name (" +
                     platform::ErrorMessage(mapped.error) + ")" + fix);
  }
  // MapDosName can accept a name and still change it, by shortening it or splitting it into
  // folders. Comparing its single part with the upper-cased original finds any such change, so a
  // file is refused here instead of being installed under another name.
  if (mapped.parts.size() != 1 || mapped.parts[0] != UpperAscii(name)) {
    std::string as;
    for (const std::string& p : mapped.parts) as += (as.empty() ? "" : "\\") + p;
    throw InputError(path + ": member name \"" + name + "\" is not an 8.3 name: the installer would write it as " +
                     as + fix);
  }
  if (name.front() == ' ' || name.back() == ' ') {
    throw InputError(path + ": member name \"" + name + "\" has blanks at its ends" + fix);
  }
  if (bundle::IsInstallerFileName(mapped.parts[0])) {
    // The installer has this file open itself while it extracts.
    const std::string& n = mapped.parts[0];
    // The digit goes after at most 7 characters so that the stem stays within 8: VELD.TMP gives
    // VELD1.TMP, VELD387.EXE gives VELD3871.EXE and TEMPVELD.TMP gives TEMPVEL1.TMP.
    const size_t dot = n.find('.');
    throw InputError(path + ": member name \"" + name + "\" is the installer's own file name; it cannot write it" +
                     "; rename it, for example to " + n.substr(0, std::min<size_t>(dot, 7)) + "1" + n.substr(dot));
  }
  return mapped.parts[0];
}

// The installer stubs built beside veld, one per system an installer runs on.
struct Target {
  const char* name;
  const char* stub;
};
constexpr Target kTargets[] = {
    {"linux", "decomp"},
    {"dos", "decomp-dos.exe"},
    {"windows", "decomp-windows.exe"},
};

// Beside veld in the build tree; in ../libexec/veld/ once installed.
std::string DefaultStub(const Target& target) {
  // readlink does not end its result with a zero byte, so the string below is built from the
  // returned length.
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw InputError("/proc/self/exe: cannot find the veld program's folder for the default stub");
  std::string self(buf, static_cast<size_t>(n));
  // The slash stays in dir, so the stub names can be appended directly.
  const std::string dir = self.substr(0, self.rfind('/') + 1);
  const std::string places[] = {dir + target.stub, dir + "../libexec/veld/" + target.stub};
  for (const std::string& stub : places) {
    // The first place that exists wins, so a build tree uses its own stub even when an installed
    // one is also present. Only existence is tested here; opening the file and checking its size
    // come later.
    if (::access(stub.c_str(), F_OK) == 0) return stub;
  }
  throw InputError(places[0] + ": no installer stub for --target " + target.name + " beside veld, nor in " +
                   dir + "../libexec/veld/ (was it built?); --stub FILE names one");
}

std::vector<uint8_t> ReadStub(const InputFile& f) {
  const std::string& path = f.name();
  // The Payload starts at a fixed offset, so a longer stub would reach into it. A stub of exactly
  // 53950 bytes is accepted and needs no padding.
  if (f.size() > bundle::PayloadOffset) {
    throw InputError(path + ": the stub is " + std::to_string(f.size()) + " bytes, larger than the " +
                     std::to_string(bundle::PayloadOffset) + " bytes before the Payload");
  }
  std::vector<uint8_t> stub(static_cast<size_t>(f.size()));
  size_t got = 0;
  while (got < stub.size()) {
    const ssize_t n = ::pread(f.fd(), stub.data() + got, stub.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(ErrnoText(path, errno));
    // The end of the file before the measured size means that it shrank after it was opened; going
    // on would leave zeros in place of program code.
    if (n == 0) throw InputError(path + ": changed while being read");
    got += static_cast<size_t>(n);
  }
  return stub;
}

// What the first pass over the files learned about each one. The second pass reopens path and
// compares the file with id and size, because the header and the total length are already settled
// by then.
struct Member {
  std::string path;
  std::string name;
  int64_t size;
  FileId id;
};

}  // namespace

// Works in two passes. The first checks each file and adds up the Bundle's length, which the
// encoder needs before its first byte; the output is opened only after that. The second reads the
// files again, coding and hashing as it goes, and Commit comes last, once the trailer is written.
int RunPack(const std::vector<std::string>& args) {
  std::string out;
  std::string stub_path;
  const Target* target = &kTargets[0];
  bool target_given = false;
  lzhuf::EncoderOptions options;
  std::vector<std::string> files;
  bool force = false;
  bool check = true;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" counts as a file name here, and so does an empty argument, which then fails in
    // stat with a message about that name.
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      files.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "-o" || a == "--stub") {
      if (i + 1 == args.size()) throw UsageError("pack: " + a + " needs a file name");
      (a == "-o" ? out : stub_path) = args[++i];
    } else if (a == "--target") {
      if (i + 1 == args.size()) throw UsageError("pack: --target needs linux, dos or windows");
      const std::string& t = args[++i];
      // Cleared so that an unknown name can be told from the default target set above. With
      // several --target options the last one holds.
      target = nullptr;
      for (const Target& k : kTargets) {
        if (t == k.name) target = &k;
      }
      if (target == nullptr) throw UsageError("pack: unknown target " + t + " (linux, dos or windows)");
      target_given = true;
    } else if (a == "-f" || a == "--force") {
      force = true;
    } else if (a == "--no-check") {
      check = false;
    } else if (const int level = LevelOption(a)) {
      options.level = level;
    } else {
      throw UsageError("pack: unknown option " + a);
    }
  }
  if (out.empty()) throw UsageError("pack: no output given (-o OUT)");
  if (files.empty()) throw UsageError("pack: no files to pack");
  if (target_given && !stub_path.empty()) throw UsageError("pack: --target and --stub name the stub twice");

  std::vector<Member> members;
  std::map<std::string, std::string> seen;  // member name -> file
  int64_t total = 0;
  for (const std::string& path : files) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw InputError(ErrnoText(path, errno));
    if (!S_ISREG(st.st_mode)) throw InputError(path + ": not a regular file");
    const std::string name = MemberNameFor(path);
    // The key is the upper-case member name, so "a/readme.txt" and "b/README.TXT" collide. Both
    // would be written to the same file by the installer.
    if (auto [it, fresh] = seen.emplace(name, path); !fresh) {
      throw InputError(path + ": same member name as " + it->second +
                       " (DOS names do not tell upper from lower case)");
    }
    const int64_t size = st.st_size;
    if (size > kMaxLength || !bundle::FormatBundleHeader(name, size)) {
      throw InputError(path + ": " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(kMaxLength) + " a member can hold");
    }
    // The total cannot overflow: before each addition it is at most kMaxLength, and so is the size
    // being added.
    total += bundle::BundleHeaderSize + size;
    if (total > kMaxLength) {
      throw InputError(out + ": the Bundle would exceed the " + std::to_string(kMaxLength) +
                       " bytes a stream can hold");
    }
    members.push_back(Member{path, name, size, FileId{st.st_dev, st.st_ino, path}});
  }

  if (stub_path.empty()) stub_path = DefaultStub(*target);
  const InputFile stub_file(stub_path);
  std::vector<uint8_t> stub = ReadStub(stub_file);
  // Zero bytes fill the stub up to the Payload's offset. The program digest below is taken after
  // this step, so it covers the padding too.
  stub.resize(static_cast<size_t>(bundle::PayloadOffset), 0);

  // The installer never replaces one of the files it is made of.
  std::vector<FileId> inputs = {stub_file.id()};
  for (const Member& m : members) inputs.push_back(m.id);
  AtomicOutput output(out, 0777, force, inputs);
  output.Write(stub.data(), stub.size());
  lzhuf::StreamEncoder encoder(total, options);
  std::vector<uint8_t> coded;
  Sha256 stream_digest;
  auto flush = [&](bool always) {
    // Coded bytes collect until there is 1 MiB of them, which keeps writes few and memory bounded.
    // The digest is updated from the same buffer that is written, so it covers the stream and not
    // the stub.
    if (always || coded.size() >= (size_t{1} << 20)) {
      if (check) stream_digest.Update(coded.data(), coded.size());
      output.Write(coded.data(), coded.size());
      coded.clear();
    }
  };
  trailer::Contents sums;
  if (check) {
    Sha256 program;
    program.Update(stub.data(), stub.size());
    sums.program = program.Final();
    sums.entry_crcs.reserve(members.size());
  }
  Sha256 bundle_digest;
  Crc32 entry_crc;
  // Every Bundle byte reaches the encoder through here, so the check
  // values cover exactly what the installer decodes.
  auto feed = [&](const uint8_t* data, size_t size) {
    if (check) {
      entry_crc.Update(data, size);
      bundle_digest.Update(data, size);
    }
    encoder.Feed(data, size, coded);
  };
  std::vector<uint8_t> buf(size_t{1} << 16);
  for (const Member& m : members) {
    // The optional can be read without a test because the first pass made a header from the same
    // name and size and refused the file if that failed.
    const std::string header = *bundle::FormatBundleHeader(m.name, m.size);
    // Reset before the header is fed, so each record covers one header and the member behind it.
    // ScanPayload's check computes the value over the same bytes.
    entry_crc = Crc32();
    feed(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    InputFile in(m.path);
    // The path is opened a second time, so another file may stand there by now. The device, inode
    // and size must match the first pass, or the header just fed would be wrong.
    if (in.id().dev != m.id.dev || in.id().ino != m.id.ino || in.size() != m.size) {
      throw InputError(m.path + ": changed while being packed");
    }
    int64_t left = m.size;
    while (left > 0) {
      const ssize_t n = ::read(in.fd(), buf.data(), static_cast<size_t>(std::min<int64_t>(left, buf.size())));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw InputError(ErrnoText(m.path, errno));
      if (n == 0) throw InputError(m.path + ": changed while being packed");
      feed(buf.data(), static_cast<size_t>(n));
      left -= n;
      flush(false);
    }
    char extra;
    // The loop stops at the recorded size, so one more byte can be read only if the file grew in
    // the meantime.
    if (::read(in.fd(), &extra, 1) > 0) throw InputError(m.path + ": changed while being packed");
    if (check) sums.entry_crcs.push_back(entry_crc.value());
  }
  if (const lzhuf::Status st = encoder.Finish(coded); st != lzhuf::Status::kOk) {
    throw InputError(out + ": " + lzhuf::StatusText(st));
  }
  flush(true);
  std::string with;
  if (check) {
    sums.bundle = bundle_digest.Final();
    sums.stream = stream_digest.Final();
    // Has to be taken before the trailer is written, while the output holds only the stub and the
    // stream. The Payload size printed below is taken afterwards and so includes the trailer.
    sums.stream_bytes = output.written() - bundle::PayloadOffset;
    sums.bundle_length = total;
    const std::vector<uint8_t> t = trailer::Encode(sums);
    output.Write(t.data(), t.size());
    with = " with a " + std::to_string(t.size()) + "-byte check trailer";
  }
  const int64_t payload = output.written() - bundle::PayloadOffset;
  output.Commit();
  // The headers are taken off the total again, so two files of 10 and 20 bytes are reported as 30
  // bytes.
  std::printf("%s: %zu %s, %lld bytes, packed into a %lld-byte Payload%s\n", out.c_str(), members.size(),
              members.size() == 1 ? "member" : "members",
              static_cast<long long>(total - bundle::BundleHeaderSize * static_cast<int64_t>(members.size())),
              static_cast<long long>(payload), with.c_str());
  return kExitOk;
}

}  // namespace tools
