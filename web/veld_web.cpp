// The page's WebAssembly side: the worker hands it the installer as a
// file it reads in pieces (FileReaderSync), and it answers in JSON.
// Everything it judges comes from the installer-file library and the
// codec; this file only carries bytes and words between them and the page.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle_header.h"
#include "bundle/bundle_walk.h"
#include "codec/lzhuf.h"
#include "web/json.h"

namespace {

// The worker's hooks (worker.js): reading the open file, taking member
// bytes, progress.
EM_JS(int, js_read, (int input, double offset, uint8_t* out, int size),
      { return self.veldRead(input, offset, HEAPU8.subarray(out, out + size)); });
EM_JS(void, js_member_begin, (int index, const char* name, double size),
      { self.veldMemberBegin(index, UTF8ToString(name), size); });
EM_JS(void, js_member_data, (const uint8_t* data, int size), { self.veldMemberData(HEAPU8.subarray(data, data + size)); });
EM_JS(void, js_member_end, (uint32_t crc, int kept), { self.veldMemberEnd(crc, kept); });
EM_JS(void, js_progress, (double done, double total), { self.veldProgress(done, total); });

// The open file from an offset, read in large pieces.
class JsByteSource {
 public:
  JsByteSource(int64_t start, int64_t size) : next_(start), size_(size), buf_(kPiece) {}
  int ReadHeader(uint8_t (&header)[4]) {
    int n = 0;
    while (n < 4) {
      const int b = FetchByte();
      if (b < 0) break;
      header[n++] = static_cast<uint8_t>(b);
    }
    return n;
  }
  int FetchByte() {
    if (pos_ == end_ && !Fill()) return -1;
    return buf_[pos_++];
  }
  size_t Peek(const uint8_t** data) {
    if (pos_ == end_) Fill();
    *data = buf_.data() + pos_;
    return end_ - pos_;
  }
  void Skip(size_t n) { pos_ += n; }
  int64_t read() const { return next_; }

 private:
  static constexpr size_t kPiece = 1 << 20;
  bool Fill() {
    const int64_t left = size_ - next_;
    if (left <= 0) return false;
    const int want = static_cast<int>(left < static_cast<int64_t>(kPiece) ? left : kPiece);
    const int got = js_read(0, static_cast<double>(next_), buf_.data(), want);
    if (got <= 0) return false;
    next_ += got;
    pos_ = 0;
    end_ = static_cast<size_t>(got);
    js_progress(static_cast<double>(next_), static_cast<double>(size_));
    return true;
  }
  int64_t next_;
  int64_t size_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

struct Member {
  std::string name;
  int64_t offset;
  int32_t size;
  bool whole = false;
};

class Collector : public bundle::BundleVisitor {
 public:
  explicit Collector(int wanted) : wanted_(wanted) {}
  void OnEntry(const bundle::BundleEntry& e) override {
    members.push_back({e.name, e.offset, e.size});
    if (Wanted()) js_member_begin(Index(), e.name.c_str(), e.size);
  }
  void OnMemberData(const bundle::BundleEntry&, const uint8_t* data, size_t size) override {
    if (Wanted()) js_member_data(data, static_cast<int>(size));
  }
  void OnMemberEnd(const bundle::BundleEntry&) override {
    members.back().whole = true;
    if (Wanted()) js_member_end(0, 1);
  }
  void OnProblem(const bundle::BundleProblem& p) override {
    if (first_problem.empty()) first_problem = p.detail;
  }
  std::vector<Member> members;
  std::string first_problem;

 private:
  int Index() const { return static_cast<int>(members.size()) - 1; }
  bool Wanted() const { return wanted_ == -2 || wanted_ == Index(); }
  int wanted_;  // -1 none, -2 all, else one index
};

std::string g_answer;

const char* Answer(std::string text) {
  g_answer = std::move(text);
  return g_answer.c_str();
}


// Tests the installer `name` of `size` bytes; with `wanted` >= 0 (one
// member) or -2 (all), also hands those members' bytes to the worker.
const char* Test(const char* name, double size, int wanted, bool salvage) {
  (void)salvage;
  const int64_t file_size = static_cast<int64_t>(size);
  web::Json out;
  out.Open();
  if (file_size < bundle::PayloadOffset + 4) {
    out.Key("ok").Bool(false);
    out.Key("lines").OpenList().String(std::string("veld: ") + name + ": not an installer (shorter than the program part)").Close();
    out.Key("members").OpenList().Close();
    out.Close();
    return Answer(out.Take());
  }
  JsByteSource source(bundle::PayloadOffset, file_size);
  Collector collector(wanted);
  lzhuf::DecodeOptions options;
  options.stop_past_end = true;
  bundle::BundleWalker walker(&collector);
  lzhuf::StreamDecoder decoder;
  const lzhuf::DecodeResult r = decoder.DecodeStream(source, walker, lzhuf::NoProgress{}, options);
  walker.Finish();
  const lzhuf::Status status = lzhuf::Judge(r, file_size - bundle::PayloadOffset);
  const bool ok = status == lzhuf::Status::kOk && walker.problem_count() == 0;
  out.Key("ok").Bool(ok);
  out.Key("zip").Bool(true);
  out.Key("lines").OpenList();
  if (ok) {
    out.String(std::string(name) + ": OK");
  } else {
    out.String(std::string("veld: ") + name + ": damaged: " +
               (walker.problem_count() ? collector.first_problem : lzhuf::StatusText(status)));
  }
  out.Close();
  out.Key("member_count").Number(static_cast<double>(collector.members.size()));
  out.Key("members").OpenList();
  int index = 0;
  for (const Member& m : collector.members) {
    out.Open();
    out.Key("index").Number(index++);
    out.Key("name").String(m.name);
    out.Key("size").Number(m.size);
    out.Key("status").String(m.whole ? "intact" : "not intact");
    out.Key("saved").Bool(m.whole);
    out.Close();
  }
  out.Close();
  out.Key("file_names").OpenList();
  index = 0;
  for (const Member& m : collector.members) {
    if (wanted == -2 || wanted == index) out.String(m.name);
    ++index;
  }
  out.Close();
  out.Close();
  return Answer(out.Take());
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* veld_web_test(const char* name, double size) {
  return Test(name, size, -1, false);
}

// The members' bytes: `member` >= 0 one of them, -1 all (with `salvage`,
// those veld extract --salvage would write).
EMSCRIPTEN_KEEPALIVE const char* veld_web_extract(const char* name, double size, int member, int salvage) {
  return Test(name, size, member >= 0 ? member : -2, salvage != 0);
}

EMSCRIPTEN_KEEPALIVE const char* veld_web_stub_file(const char* target) {
  web::Json out;
  out.Open();
  const std::string t = target;
  out.Key("file").String(t == "linux" ? "decomp" : t == "windows" ? "decomp-windows.exe" : "decomp-dos86.exe");
  out.Close();
  return Answer(out.Take());
}

EMSCRIPTEN_KEEPALIVE void veld_web_pack_reset() {}
EMSCRIPTEN_KEEPALIVE void veld_web_pack_add(const char*, double) {}
EMSCRIPTEN_KEEPALIVE const char* veld_web_pack(const char*, int, double) {
  web::Json out;
  out.Open();
  out.Key("ok").Bool(false);
  out.Key("lines").OpenList().String("not yet").Close();
  out.Close();
  return Answer(out.Take());
}

}  // extern "C"
