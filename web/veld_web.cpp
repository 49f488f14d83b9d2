// The page's WebAssembly side: the worker hands it the installer as a
// file it reads in pieces (FileReaderSync), and it answers in JSON.
// Everything it judges and every word it says comes from the
// installer-file library, as veld's own commands use it; this file only
// carries bytes and words between the library and the page.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bundle/dos_names.h"
#include "installer_file/code_page.h"
#include "installer_file/digest.h"
#include "installer_file/pack_plan.h"
#include "installer_file/payload.h"
#include "installer_file/salvage.h"
#include "installer_file/same_file.h"
#include "installer_file/source.h"
#include "installer_file/test_words.h"
#include "installer_file/writer.h"
#include "web/json.h"

namespace {

using namespace installer_file;

// The worker's hooks (worker.js): the file being read, the member bytes
// taken, progress. Views of the module's memory are made here, as the
// call comes: memory that grows moves.
EM_JS(int, js_read, (int input, double offset, uint8_t* out, int size),
      { return self.veldRead(input, offset, HEAPU8.subarray(out, out + size)); });
EM_JS(void, js_member_begin, (int index, double size), { self.veldMemberBegin(index, size); });
EM_JS(void, js_member_data, (const uint8_t* data, int size), { self.veldMemberData(HEAPU8.subarray(data, data + size)); });
EM_JS(void, js_member_end, (uint32_t crc, int kept), { self.veldMemberEnd(crc, kept); });
EM_JS(void, js_progress, (double done, double total), { self.veldProgress(done, total); });
EM_JS(void, js_digest_stream, (double from, double to), { self.veldDigestStream(from, to); });
EM_JS(void, js_digest_bundle, (const uint8_t* data, int size), { self.veldDigestBundle(HEAPU8.subarray(data, data + size)); });

// An input of the worker's, read through js_read in pieces of 4 MiB: each
// read of the browser's file costs a slice and a copy, whatever its size.
class JsSource : public Source {
 public:
  JsSource(int input, std::string name, int64_t size) : input_(input), name_(std::move(name)), size_(size) {}
  const std::string& name() const override { return name_; }
  bool random_access() const override { return true; }
  int64_t size() const override { return size_; }
  int Read(int64_t offset, uint8_t* out, size_t size, size_t* got) const override {
    *got = 0;
    if (offset >= size_ || size == 0) return 0;
    if (offset < piece_at_ || offset >= piece_at_ + static_cast<int64_t>(piece_.size())) {
      const int64_t want = std::min<int64_t>(kPiece, size_ - offset);
      piece_.resize(static_cast<size_t>(want));
      const int n = js_read(input_, static_cast<double>(offset), piece_.data(), static_cast<int>(want));
      if (n < 0) return 1;
      piece_.resize(static_cast<size_t>(n));
      piece_at_ = offset;
      if (n == 0) return 0;
    }
    const size_t from = static_cast<size_t>(offset - piece_at_);
    *got = std::min(size, piece_.size() - from);
    std::copy_n(piece_.data() + from, *got, out);
    return 0;
  }
  std::string ErrorLine(int) const override { return name_ + ": the browser could not read the file"; }

 private:
  static constexpr int64_t kPiece = int64_t{4} << 20;
  int input_;
  std::string name_;
  int64_t size_;
  mutable std::vector<uint8_t> piece_;
  mutable int64_t piece_at_ = 0;
};

// Progress for the worker, at most once a MiB.
void Progress(int64_t done, int64_t total) {
  static int64_t last = 0;
  if (done < last || done - last >= (int64_t{1} << 20) || done == total) {
    last = done;
    js_progress(static_cast<double>(done), static_cast<double>(total));
  }
}

// Lines as veld shows them on a UTF-8 terminal.
std::string Shown(const std::string& line) { return cp437::EscapeUtf8ForDisplay(line); }

struct Member {
  std::string name;      // as the listing shows it
  std::string file;      // the UTF-8 file name extract makes, folder parts joined by '/'
  int64_t offset = 0;
  int32_t size = 0;
  std::string not_saved;  // why --salvage would not write it; "" when it would
  bool ended = false;
};

// The pass's members, and the bytes of those `wanted` (-1: none, -2:
// all, else one index) handed to the worker, each with its CRC-32.
class Members : public bundle::BundleVisitor {
 public:
  explicit Members(int wanted) : wanted_(wanted) {}
  void OnEntry(const bundle::BundleEntry& e) override {
    Member m;
    m.name = Shown(cp437::Shown(e.name));
    const bundle::MappedName mapped = bundle::MapDosName(e.name);
    for (size_t i = 0; i < mapped.parts.size(); ++i) m.file += (i ? "/" : "") + cp437::ToUtf8(mapped.parts[i]);
    m.offset = e.offset;
    m.size = e.size;
    list.push_back(std::move(m));
    judge.Begin();
    crc_ = Crc32();
    if (Wanted()) js_member_begin(Index(), e.size > 0 ? e.size : 0);
  }
  void OnMemberData(const bundle::BundleEntry&, const uint8_t* data, size_t size) override {
    if (!Wanted()) return;
    crc_.Update(data, size);
    js_member_data(data, static_cast<int>(size));
  }
  void Verdict(const bundle::BundleEntry& e, bool matches) {
    if (!list.empty() && list.back().offset == e.offset) judge.Verdict(matches);
  }
  void OnMemberEnd(const bundle::BundleEntry&) override {
    Member& m = list.back();
    m.ended = true;
    m.not_saved = judge.End();
    if (Wanted()) js_member_end(crc_.value(), m.not_saved.empty());
  }
  void OnProblem(const bundle::BundleProblem&) override { judge.Problem(); }
  // After the pass: a member whose end never came.
  void EndCut() {
    if (list.empty() || list.back().ended) return;
    list.back().not_saved = SalvageJudge::kCut;
    if (Wanted()) js_member_end(0, 0);
  }

  std::vector<Member> list;
  SalvageJudge judge;

 private:
  int Index() const { return static_cast<int>(list.size()) - 1; }
  bool Wanted() const { return wanted_ == -2 || wanted_ == Index(); }
  int wanted_;
  Crc32 crc_;
};

// The check trailer's large digests go to the worker's digest workers,
// which run beside this one; the pass's verdict then waits for them. The
// Bundle's bytes go in pieces of 1 MiB: a call out of the module for each
// decoded block would cost more than the copy.
class JsBeside : public DigestsBeside {
 public:
  void Stream(int64_t from, int64_t to) override {
    js_digest_stream(static_cast<double>(from), static_cast<double>(to));
  }
  void Bundle(const uint8_t* data, size_t size) override {
    while (size > 0) {
      const size_t n = std::min(size, kPiece - used_);
      std::copy_n(data, n, piece_.data() + used_);
      used_ += n;
      data += n;
      size -= n;
      if (used_ == kPiece) Flush();
    }
  }
  void Flush() {
    if (used_ > 0) js_digest_bundle(piece_.data(), static_cast<int>(used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 20;
  std::vector<uint8_t> piece_ = std::vector<uint8_t>(kPiece);
  size_t used_ = 0;
};

std::string g_answer;

const char* Answer(web::Json& out) {
  g_answer = out.Take();
  return g_answer.c_str();
}

// One pass over the installer `name` of `size` bytes, kept from its
// decoding to its verdict, which may wait for the digests made beside it.
// With `wanted` (see Members) the worker also gets those members' bytes.
struct Pass {
  Pass(const std::string& name_, double size, int wanted_)
      : name(name_),
        source(0, name_, static_cast<int64_t>(size)),
        members(wanted_),
        same(&members,
             [this](const bundle::BundleEntry& later, const std::string& first, int64_t first_offset,
                    const std::string& target) {
               lines.push_back("veld: " + Shown(SameFileLine(name, later, first, first_offset, target)));
             }),
        wanted(wanted_) {}
  std::string name;
  JsSource source;
  Members members;
  std::vector<std::string> lines;
  SameFileCheck same;
  PayloadReport r;
  int64_t pairs = 0;
  int wanted;
};
std::unique_ptr<Pass> g_pass;

// What veld test says of the pass, its members, and what veld extract
// --salvage would save.
const char* Verdict() {
  Pass& p = *g_pass;
  const std::string& name = p.name;
  const PayloadReport& r = p.r;
  Members& members = p.members;
  std::vector<std::string>& lines = p.lines;
  const int64_t pairs = p.pairs;
  const int wanted = p.wanted;
  web::Json out;
  out.Open();
  members.EndCut();
  // veld test: the fault first, then the pairs' summary; or the one line
  // of a sound installer.
  if (!r.sound()) {
    for (const std::string& l : FaultLines(r)) lines.push_back("veld: " + Shown(name + ": " + l));
  }
  if (pairs > 0) lines.push_back("veld: " + Shown(SameFileSummary(name, pairs)));
  const bool ok = r.sound() && pairs == 0;
  if (ok) lines.push_back(Shown(SoundLine(name, r, r.signature ? ", " + UnverifiedSignature(r) : std::string())));

  // veld extract --salvage: the members it writes, and a line for each
  // one it does not. A sound installer's members are all written, unless
  // two go to one file, which extract refuses.
  int64_t saved = 0;
  int64_t lost = 0;
  std::vector<std::string> salvage;
  if (!r.sound()) {
    salvage.push_back("veld: " + Shown(name + ": " + r.fault));
    for (const Member& m : members.list) {
      if (m.not_saved.empty()) continue;
      ++lost;
      salvage.push_back("veld: " + Shown(name + ": " + NotSavedLine(m.offset, m.name, m.not_saved)));
    }
    int64_t unseen = 0;
    if (const std::string l = UnseenLine(r, lost, &unseen); !l.empty()) salvage.push_back("veld: " + Shown(name + ": " + l));
  }
  for (const Member& m : members.list) saved += m.not_saved.empty() ? 1 : 0;

  out.Key("ok").Bool(ok);
  out.Key("zip").Bool(pairs == 0 && saved > 0);
  out.Key("lines").OpenList();
  for (const std::string& l : lines) out.String(l);
  out.Close();
  if (!r.sound()) {
    out.Key("salvage").OpenList();
    for (const std::string& l : salvage) out.String(l);
    out.Close();
  }
  out.Key("member_count").Number(static_cast<double>(members.list.size()));
  out.Key("members").OpenList();
  int index = 0;
  for (const Member& m : members.list) {
    out.Open();
    out.Key("index").Number(index++);
    out.Key("name").String(m.name);
    out.Key("size").Number(m.size);
    out.Key("status").String(m.not_saved.empty() ? (r.checked ? "verified" : "intact")
                                                 : "not saved: " + m.not_saved);
    out.Key("saved").Bool(m.not_saved.empty() && pairs == 0);
    out.Close();
  }
  out.Close();
  // The file names of the members whose bytes went to the worker.
  out.Key("file_names").OpenList();
  index = 0;
  for (const Member& m : members.list) {
    if (wanted == -2 || wanted == index) out.String(m.file);
    ++index;
  }
  out.Close();
  out.Close();
  g_pass.reset();
  return Answer(out);
}

// The pass's decoding; its verdict, or {"awaiting": true} when it waits
// for the digests (veld_web_settle).
const char* Scan(const std::string& name, double size, int wanted) {
  g_pass = std::make_unique<Pass>(name, size, wanted);
  Pass& p = *g_pass;
  JsBeside beside;
  Status s = ScanPayload(
      p.source, &p.same, p.r, [](int64_t done, int64_t stated) { Progress(done, stated); },
      [&](const bundle::BundleEntry& e, bool matches) { p.members.Verdict(e, matches); }, &beside);
  beside.Flush();
  if (s.ok()) s = p.same.Finish(p.source, p.pairs);
  web::Json out;
  out.Open();
  if (!s.ok()) {
    out.Key("ok").Bool(false);
    out.Key("zip").Bool(false);
    out.Key("lines").OpenList().String("veld: " + Shown(s.line)).Close();
    out.Key("member_count").Number(0);
    out.Key("members").OpenList().Close();
    out.Close();
    g_pass.reset();
    return Answer(out);
  }
  if (p.r.awaiting) {
    out.Key("awaiting").Bool(true);
    out.Close();
    return Answer(out);
  }
  return Verdict();
}

Sha256::Digest DigestAt(const uint8_t* bytes) {
  Sha256::Digest d;
  std::copy_n(bytes, d.size(), d.begin());
  return d;
}

// The installer being made goes to the worker as the bytes of member 0.
class JsSink : public Sink {
 public:
  const std::string& name() const override { return name_; }
  Status Write(const uint8_t* data, size_t size) override {
    js_member_data(data, static_cast<int>(size));
    return {};
  }

 private:
  std::string name_ = "veld387.exe";
};

// The files to pack: the worker's inputs 1, 2, ... (input 0 is the stub).
std::vector<PackMember> g_pack;

const char* Refused(web::Json& out, const std::vector<std::string>& problems) {
  out.Key("ok").Bool(false);
  out.Key("lines").OpenList();
  for (const std::string& p : problems) out.String("veld: " + Shown(p));
  out.Close();
  out.Close();
  return Answer(out);
}

// veld pack -o veld387.exe -t TARGET -LEVEL FILE...: the same checks,
// words and bytes.
const char* Pack(const std::string& target, int level, double stub_size) {
  web::Json out;
  out.Open();
  std::vector<std::string> problems;
  std::vector<std::string> renamed;
  std::vector<PackMember> members = g_pack;
  const std::string output = "veld387.exe";
  SettleNames(members, false, renamed, problems);
  const int64_t total = CheckSizes(members, output, problems);
  if (!problems.empty()) return Refused(out, problems);
  const PackTarget* t = FindPackTarget(target);
  Stub stub{std::vector<uint8_t>(static_cast<size_t>(stub_size)), t ? t->stub : target};
  if (const Status s = ReadAll(JsSource(0, stub.name, static_cast<int64_t>(stub_size)), 0, stub.bytes.data(),
                               stub.bytes.size());
      !s.ok()) {
    return Refused(out, {s.line});
  }
  if (const std::string why = StubProblem(stub); !why.empty()) return Refused(out, {why});
  JsSink sink;
  WriterOptions writing;
  writing.encoder.level = level;
  js_member_begin(0, 0);
  Writer writer(sink, std::move(stub), total, writing);
  Status s = writer.Begin();
  int64_t member_bytes = 0;
  for (const PackMember& m : members) member_bytes += m.size;
  std::vector<uint8_t> buf(size_t{1} << 20);
  int64_t fed = 0;
  for (size_t i = 0; s.ok() && i < members.size(); ++i) {
    const PackMember& m = members[i];
    const JsSource file(static_cast<int>(i + 1), m.path, m.size);
    s = writer.BeginMember(m.name, m.size);
    for (int64_t at = 0; s.ok() && at < m.size;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(m.size - at, static_cast<int64_t>(buf.size())));
      s = ReadAll(file, at, buf.data(), n);
      if (s.ok()) s = writer.MemberData(buf.data(), n);
      at += static_cast<int64_t>(n);
      fed += static_cast<int64_t>(n);
      Progress(fed, member_bytes);
    }
    if (s.ok()) s = writer.EndMember();
  }
  if (s.ok()) s = writer.Finish();
  js_member_end(0, s.ok());
  if (!s.ok()) return Refused(out, {s.line});
  out.Key("ok").Bool(true);
  out.Key("output").String(output);
  out.Key("lines").OpenList();
  for (const std::string& w : NameWarnings(members)) out.String("veld: " + Shown(w));
  out.String(Shown(PackedLine(output, members.size(), member_bytes, writer.payload_bytes(),
                              " with a " + std::to_string(writer.trailer_bytes()) + "-byte check trailer")));
  out.Close();
  out.Close();
  return Answer(out);
}

}  // namespace

extern "C" {

// The names and lines as on a UTF-8 terminal.
EMSCRIPTEN_KEEPALIVE int veld_web_init() { return setenv("LC_ALL", "C.UTF-8", 1); }

EMSCRIPTEN_KEEPALIVE const char* veld_web_test(const char* name, double size) { return Scan(name, size, -1); }

// The members' bytes: `member` >= 0 that one, -1 all.
EMSCRIPTEN_KEEPALIVE const char* veld_web_extract(const char* name, double size, int member) {
  return Scan(name, size, member >= 0 ? member : -2);
}

// The verdict of the pass that awaits its digests, given them (32 bytes
// each): the stream's and the Bundle's.
EMSCRIPTEN_KEEPALIVE const char* veld_web_settle(const uint8_t* stream, const uint8_t* bundle) {
  SettleDigests(g_pass->r, DigestAt(stream), DigestAt(bundle));
  return Verdict();
}

// The stub file veld pack --target takes, in the page's stubs/.
EMSCRIPTEN_KEEPALIVE const char* veld_web_stub_file(const char* target) {
  const PackTarget* t = FindPackTarget(target);
  web::Json out;
  out.Open();
  out.Key("file").String(t ? t->stub : "");
  out.Close();
  return Answer(out);
}

EMSCRIPTEN_KEEPALIVE void veld_web_pack_reset() { g_pack.clear(); }
// A file to pack, under its own name, as veld pack takes a file.
EMSCRIPTEN_KEEPALIVE void veld_web_pack_add(const char* name, double size) {
  g_pack.push_back(PackMember{name, name, false, static_cast<int64_t>(size)});
}
EMSCRIPTEN_KEEPALIVE const char* veld_web_pack(const char* target, int level, double stub_size) {
  return Pack(target, level, stub_size);
}

}  // extern "C"
