// Makes the inputs of the fault drills and the scale check, streaming, so a
// member of a gigabyte never sits in memory.
//
//   drill_payload gen SIZE KIND SEED          member bytes to stdout
//   drill_payload pack OUT FILE...            installer: 53950 zero bytes
//                                             + stream of the Bundle
//   drill_payload scale OUT SIZE KIND SEED    installer whose Bundle is one
//                                             generated member BIG.DAT
//   drill_payload claim OUT LENGTH [HEX]      installer whose stream header
//                                             states LENGTH, then HEX bytes
//   drill_payload claim-stream OUT LENGTH [HEX]   the same, stream only
//
// KIND: text (compressible), random, zero.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "installer_file/writer.h"

namespace {

constexpr int64_t kPayloadOffset = bundle::PayloadOffset;

// A repeatable source of bytes: kind and seed fix the sequence, and the state carries on from one
// Fill to the next, so a large member can be made piece by piece.
class Generator {
 public:
  // The added 7 keeps seed 0 from giving a zero state, which the shifts in Next could never leave.
  // The check reads kind_, as kind has been moved from by then.
  Generator(std::string kind, uint64_t seed) : kind_(std::move(kind)), x_(seed * 0x9E3779B97F4A7C15ull + 7) {
    if (kind_ != "text" && kind_ != "random" && kind_ != "zero")
      throw std::runtime_error("unknown kind " + kind_);
  }
  void Fill(uint8_t* out, size_t n) {
    if (kind_ == "zero") {
      std::memset(out, 0, n);
      return;
    }
    // i advances inside the body, by one byte for random and by up to a whole word for text.
    for (size_t i = 0; i < n;) {
      const uint64_t r = Next();
      if (kind_ == "random") {
        out[i++] = static_cast<uint8_t>(r >> 24);
        continue;
      }
      // Text: words of a small vocabulary, now and then a number.
      static const char* const words[] = {"disk ",   "member ", "window ", "bundle ", "the ",
                                          "decode ", "file ",   "of ",     "byte ",   "stream\n"};
      const char* w = words[(r >> 32) % 10];
      char number[24];
      // About one word in 64 is a number, taken from the top 24 bits: at most 16777215 and a
      // blank, which fits the buffer easily.
      if ((r & 63) == 0) {
        std::snprintf(number, sizeof number, "%u ", static_cast<unsigned>(r >> 40));
        w = number;
      }
      // A word that meets the end of the buffer is cut and its rest dropped, so text depends on
      // the chunk size as well as the seed. Gen and Scale both fill 65536 bytes at a time and so
      // make the same bytes from the same arguments.
      for (; *w && i < n; ++w) out[i++] = static_cast<uint8_t>(*w);
    }
  }

 private:
  uint64_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }
  std::string kind_;
  uint64_t x_;
};

// Installers and streams go to a file; the installers by the installer-file
// writer, without a check trailer.
class Output : public installer_file::Sink {
 public:
  explicit Output(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) throw std::runtime_error(path + ": " + std::strerror(errno));
  }
  // Closes the file when an exception skipped Close; after Close f_ is null and nothing is left to
  // do.
  ~Output() {
    if (f_) std::fclose(f_);
  }
  const std::string& name() const override { return path_; }
  // A failed write throws, so the returned status is never a failure. With n at 0 fwrite is not
  // called, as an empty vector's data may be null.
  installer_file::Status Write(const uint8_t* data, size_t n) override {
    if (n && std::fwrite(data, 1, n, f_) != n) throw std::runtime_error(path_ + ": write failed");
    return {};
  }
  // Empties the vector once written, so the caller can fill it again.
  void Write(std::vector<uint8_t>& v) {
    Write(v.data(), v.size());
    v.clear();
  }
  void Prefix() {
    const std::vector<uint8_t> zeros(kPayloadOffset, 0);
    Write(zeros.data(), zeros.size());
  }
  // Comes last, after every write. Buffered bytes may reach the disk only in fclose, so its result
  // counts as a write error. f_ is cleared before the throw, or the destructor would close the
  // file a second time.
  void Close() {
    const bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    if (!ok) throw std::runtime_error(path_ + ": close failed");
  }

 private:
  std::string path_;
  FILE* f_;
};

// Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8. Trailing characters, negative
// numbers and values outside 64 bits are refused. Seeds are read this way too.
int64_t ToSize(const char* s) {
  char* end;
  errno = 0;
  const long long v = std::strtoll(s, &end, 0);
  if (errno || *end || v < 0) throw std::runtime_error(std::string("bad size ") + s);
  return v;
}

// Turns a writer's failed status into an exception, which main prints before it returns 1.
void Check(const installer_file::Status& s) {
  if (!s.ok()) throw std::runtime_error(s.line);
}

installer_file::WriterOptions NoTrailer() {
  installer_file::WriterOptions o;
  o.check = false;
  return o;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Gen(int64_t size, const std::string& kind, uint64_t seed) {
  Generator g(kind, seed);
  std::vector<uint8_t> buf(1 << 16);
  for (int64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
    g.Fill(buf.data(), n);
    if (std::fwrite(buf.data(), 1, n, stdout) != n) throw std::runtime_error("stdout: write failed");
    left -= static_cast<int64_t>(n);
  }
  // Output still buffered can fail here, after each fwrite succeeded, so the flush decides the
  // exit code.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Goes over the files twice, because the writer is given the Bundle's total length before the
// first member. Each member counts its 30-byte header and its data: files of 10 and 20 bytes make
// 90. The files must not change between the passes, as the sizes from the first are what the
// second announces.
int Pack(const std::string& out_path, const std::vector<std::string>& files) {
  struct Member {
    std::string path;
    int64_t size;
  };
  std::vector<Member> members;
  int64_t total = 0;
  for (const std::string& path : files) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error(path + ": " + std::strerror(errno));
    std::fseek(f, 0, SEEK_END);
    const int64_t size = std::ftell(f);
    std::fclose(f);
    members.push_back({path, size});
    total += bundle::BundleHeaderSize + size;
  }
  Output out(out_path);
  installer_file::Writer w(out, {}, total, NoTrailer());
  Check(w.Begin());
  std::vector<uint8_t> buf(1 << 16);
  for (const Member& m : members) {
    // The member is named by the last part of its path, so dir/A.TXT goes in as A.TXT.
    Check(w.BeginMember(BaseName(m.path), m.size));
    FILE* f = std::fopen(m.path.c_str(), "rb");
    if (!f) throw std::runtime_error(m.path + ": " + std::strerror(errno));
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) Check(w.MemberData(buf.data(), n));
    std::fclose(f);
    Check(w.EndMember());
  }
  Check(w.Finish());
  out.Close();
  return 0;
}

// Needs no first pass: the one member's size is known, so the total is its header plus size.
int Scale(const std::string& out_path, int64_t size, const std::string& kind, uint64_t seed) {
  Output out(out_path);
  installer_file::Writer w(out, {}, bundle::BundleHeaderSize + size, NoTrailer());
  Check(w.Begin());
  Check(w.BeginMember("BIG.DAT", size));
  std::vector<uint8_t> buf(1 << 16);
  Generator g(kind, seed);
  for (int64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
    g.Fill(buf.data(), n);
    Check(w.MemberData(buf.data(), n));
    left -= static_cast<int64_t>(n);
  }
  Check(w.EndMember());
  Check(w.Finish());
  out.Close();
  return 0;
}

// Writes the header by hand instead of through the writer, so the stated length need not match the
// bytes that follow. The length goes out as four bytes, lowest first: 1000 becomes E8 03 00 00.
int Claim(const std::string& out_path, bool prefix, int64_t length, const std::string& hex) {
  Output out(out_path);
  if (prefix) out.Prefix();
  std::vector<uint8_t> v = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  if (hex.size() % 2) throw std::runtime_error("odd hex length");
  // Two digits make one byte, so 0aFF adds 0A and FF; an odd digit at the end would have no
  // partner.
  for (size_t i = 0; i < hex.size(); i += 2)
    v.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  out.Write(v);
  out.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // a leaves out the program name, so a[n] is argv[n + 1]; both are used below, as ToSize takes
    // a C string.
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "gen") return Gen(ToSize(argv[2]), a[2], ToSize(argv[4]));
    if (a.size() >= 2 && a[0] == "pack") return Pack(a[1], {a.begin() + 2, a.end()});
    if (a.size() == 5 && a[0] == "scale") return Scale(a[1], ToSize(argv[3]), a[3], ToSize(argv[5]));
    if ((a.size() == 3 || a.size() == 4) && (a[0] == "claim" || a[0] == "claim-stream"))
      return Claim(a[1], a[0] == "claim", ToSize(argv[3]), a.size() == 4 ? a[3] : "");
    std::fprintf(stderr, "drill_payload: bad usage (see the comment at the top of the source)\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drill_payload: %s\n", e.what());
    return 1;
  }
}
