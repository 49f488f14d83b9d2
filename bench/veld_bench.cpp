// veld_bench: speed and ratio of the codec on generated corpora, and the
// single-shot commands the side-by-side script and callgrind runs use.
//
//   veld_bench -b [-s SIZE] [-c text,binary,random] [-l 1,6,9] [-r ROUNDS] [-T 1,8] [-f FILE]...
//   veld_bench gen text|binary|random SIZE OUT
//   veld_bench encode [-v] [-l LEVEL] [-T THREADS] [--no-prewindow] IN OUT
//   veld_bench lzh [-l LEVEL] IN OUT.lzh [STREAM]  (an -lh1- archive of IN,
//                                                  and the same code bits as a stream)
//   veld_bench decode [-v] IN [OUT]           (OUT defaults to /dev/null)
//   veld_bench bundle DIR                     (an installer folder and the
//                                              same members as an LZH archive)
//   veld_bench floor IN                       (the stream's counts and the
//                                              decoder's floor they imply)
//
// -v reports the peak resident memory on standard error.
//
// SIZE takes a k, m or g suffix (powers of 1024). MB/s are 10^6 bytes per
// second of the uncompressed size, best of the rounds.
//
// Sections: sizes, corpora and whole files; the decoder's file source and
// sinks; the clock and peak memory; BenchMode (-b); EncodeFile (encode);
// MakeBundle (bundle); Floor with its CountingModel (floor); Usage; main,
// which picks the command and runs gen, lzh and decode itself.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/lzhuf.h"
#include "tests/support/installers.h"
#include "tests/support/lzh_archive.h"
#include "tests/support/sample_corpus.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "veld_bench: %s\n", what.c_str());
  std::exit(1);
}

size_t ParseSize(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  double mul = 1;
  if (*end == 'k' || *end == 'K') mul = 1024.0, ++end;
  else if (*end == 'm' || *end == 'M') mul = 1024.0 * 1024, ++end;
  else if (*end == 'g' || *end == 'G') mul = 1024.0 * 1024 * 1024, ++end;
  if (end == s.c_str() || *end != '\0' || v <= 0) Fail("bad size: " + s);
  return static_cast<size_t>(v * mul);
}

std::vector<uint8_t> Generate(const std::string& kind, size_t n) {
  if (kind == "text") return support::TextCorpus(n);
  if (kind == "binary") return support::BinaryCorpus(n);
  if (kind == "random") return support::RandomCorpus(n);
  Fail("unknown corpus: " + kind + " (text, binary or random)");
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail(path + ": " + std::strerror(errno));
  std::vector<uint8_t> v;
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) Fail(path + ": " + std::strerror(errno));
    if (n == 0) break;
    v.insert(v.end(), buf, buf + n);
  }
  ::close(fd);
  return v;
}

// Writes under a temporary name and renames, so a failed run leaves no
// half-written file under the final name.
void WriteWhole(const std::string& path, const std::vector<uint8_t>& data) {
  const std::string tmp = path + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) Fail(tmp + ": " + std::strerror(errno));
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) != 0 || !ok) {
    std::remove(tmp.c_str());
    Fail(path + ": write failed");
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) Fail(path + ": " + std::strerror(errno));
}

// The stream file read in large chunks: the decoder's byte source.
class FileSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  int ReadHeader(uint8_t (&header)[4]) {
    int n = 0;
    while (n < 4) {
      if (p_ == end_ && !Fill()) break;
      header[n++] = *p_++;
    }
    return n;
  }
  int FetchByte() {
    if (p_ == end_ && !Fill()) return -1;
    return *p_++;
  }
  // Bulk access for the bit reader: the bytes buffered now, refilled when
  // used up. Returns the count available at *data (0 at the end).
  size_t Peek(const uint8_t** data) {
    if (p_ == end_) Fill();
    *data = p_;
    return static_cast<size_t>(end_ - p_);
  }
  void Skip(size_t n) { p_ += n; }

 private:
  bool Fill() {
    const ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n < 0) Fail(std::string("read: ") + std::strerror(errno));
    p_ = buf_;
    end_ = buf_ + (n > 0 ? n : 0);
    return n > 0;
  }
  int fd_;
  uint8_t buf_[1 << 16];
  const uint8_t* p_ = buf_;
  const uint8_t* end_ = buf_;
};

class FdSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  ~FdSink() { Flush(); }
  void WriteBlock(const uint8_t* data, int count) {
    if (fill_ + static_cast<size_t>(count) > sizeof buf_) Flush();
    std::memcpy(buf_ + fill_, data, static_cast<size_t>(count));
    fill_ += static_cast<size_t>(count);
  }
  void Flush() {
    size_t done = 0;
    while (done < fill_) {
      const ssize_t n = ::write(fd_, buf_ + done, fill_ - done);
      if (n <= 0) Fail(std::string("write: ") + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    fill_ = 0;
  }

 private:
  int fd_;
  uint8_t buf_[1 << 18];
  size_t fill_ = 0;
};

struct CountingSink {
  uint64_t bytes = 0;
  uint32_t check = 0;
  void WriteBlock(const uint8_t* data, int count) {
    bytes += static_cast<uint64_t>(count);
    check = check * 31 + data[count - 1];
  }
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long PeakRssKb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::vector<int> ParseLevels(const std::string& s) {
  std::vector<int> v;
  size_t start = 0;
  while (start < s.size()) {
    const size_t end = std::min(s.find(',', start), s.size());
    v.push_back(std::atoi(s.substr(start, end - start).c_str()));
    start = end + 1;
  }
  return v;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start < s.size()) {
    const size_t end = std::min(s.find(',', start), s.size());
    v.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return v;
}

int BenchMode(int argc, char** argv) {
  size_t size = 32u << 20;
  std::vector<std::string> corpora = {"text", "binary", "random"};
  std::vector<int> levels = {1, 6, 9};
  std::vector<std::string> files;
  int rounds = 3;
  std::vector<int> thread_counts = {1};
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "-s") size = ParseSize(next());
    else if (a == "-c") corpora = Split(next());
    else if (a == "-l") levels = ParseLevels(next());
    else if (a == "-r") rounds = std::max(1, std::atoi(next().c_str()));
    else if (a == "-f") files.push_back(next());
    else if (a == "-T") thread_counts = ParseLevels(next());
    else Fail("unknown option: " + a);
  }
  std::printf("%-10s %10s %5s %7s %9s %11s %11s\n", "corpus", "bytes", "level", "threads", "ratio", "enc MB/s",
              "dec MB/s");
  struct Input {
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<Input> inputs;
  for (const auto& c : corpora) inputs.push_back({c, Generate(c, size)});
  for (const auto& f : files) {
    const size_t slash = f.rfind('/');
    inputs.push_back({slash == std::string::npos ? f : f.substr(slash + 1), ReadWhole(f)});
  }
  for (const Input& in : inputs) {
    for (int level : levels) {
      // Rounds alternate between the thread counts, so that load from
      // elsewhere falls on all of them alike.
      std::vector<double> enc(thread_counts.size(), 1e30);
      std::vector<uint8_t> stream;
      for (int r = 0; r < rounds; ++r) {
        for (size_t t = 0; t < thread_counts.size(); ++t) {
          lzhuf::EncoderOptions o;
          o.level = level;
          o.threads = thread_counts[t];
          const double t0 = Now();
          std::vector<uint8_t> s = lzhuf::Compress(in.data.data(), in.data.size(), o);
          enc[t] = std::min(enc[t], Now() - t0);
          if (stream.empty()) stream = std::move(s);
          else if (s != stream) Fail(in.name + ": another stream with " + std::to_string(thread_counts[t]) + " threads");
        }
      }
      double dec = 1e30;
      for (int r = 0; r < rounds; ++r) {
        lzhuf::MemorySource src(stream.data(), stream.size());
        CountingSink sink;
        lzhuf::StreamDecoder decoder;
        const double t0 = Now();
        const auto res = decoder.DecodeStream(src, sink);
        dec = std::min(dec, Now() - t0);
        if (sink.bytes != in.data.size() || res.DecodedCount != static_cast<int64_t>(in.data.size()))
          Fail(in.name + ": decoded size differs");
      }
      std::vector<uint8_t> check;
      lzhuf::DecodeToVector(stream.data(), stream.size(), check);
      if (check != in.data) Fail(in.name + ": round trip differs at level " + std::to_string(level));
      const double mb = static_cast<double>(in.data.size()) / 1e6;
      for (size_t t = 0; t < thread_counts.size(); ++t) {
        std::printf("%-10s %10zu %5d %7d %8.2f%% %11.1f %11.1f\n", in.name.c_str(), in.data.size(), level,
                    thread_counts[t],
                    100.0 * static_cast<double>(stream.size()) / static_cast<double>(in.data.size()), mb / enc[t],
                    mb / dec);
      }
      std::fflush(stdout);
    }
  }
  std::printf("peak RSS %ld KiB\n", PeakRssKb());
  return 0;
}

// Streams the input through the encoder in chunks, so memory stays the
// same for any input size.
int EncodeFile(const std::string& in_name, const std::string& out_name,
               const lzhuf::EncoderOptions& o, bool verbose) {
  const int in = ::open(in_name.c_str(), O_RDONLY);
  if (in < 0) Fail(in_name + ": " + std::strerror(errno));
  const off_t size = ::lseek(in, 0, SEEK_END);
  ::lseek(in, 0, SEEK_SET);
  if (size <= 0) Fail(in_name + ": empty input");
  const std::string tmp = out_name + ".part";
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) Fail(tmp + ": " + std::strerror(errno));
  lzhuf::StreamEncoder enc(size, o);
  std::vector<uint8_t> buf(1 << 16), code;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) Fail(in_name + ": " + std::strerror(errno));
    if (n == 0) break;
    enc.Feed(buf.data(), static_cast<size_t>(n), code);
    ok = ok && ::write(out, code.data(), code.size()) == static_cast<ssize_t>(code.size());
    code.clear();
  }
  enc.Finish(code);
  ok = ok && ::write(out, code.data(), code.size()) == static_cast<ssize_t>(code.size());
  if (::close(out) != 0 || !ok) {
    std::remove(tmp.c_str());
    Fail(out_name + ": write failed");
  }
  ::close(in);
  if (std::rename(tmp.c_str(), out_name.c_str()) != 0) Fail(out_name + ": " + std::strerror(errno));
  if (verbose)
    std::fprintf(stderr, "encoded %lld bytes, peak RSS %ld KiB\n", static_cast<long long>(size),
                 PeakRssKb());
  return 0;
}

// An installer folder: veld387.exe (a 53950-byte load image, then our
// stream of a Bundle of a few dozen members, about 600 KB in all) and the
// same members as an LZH archive of -lh1- members, for lhasa.
int MakeBundle(const std::string& dir) {
  std::vector<support::MemoryMember> members;
  std::vector<uint8_t> archive;
  support::Rng r(11);
  for (int i = 0; i < 36; ++i) {
    const size_t size = 2000 + r.Below(30000);
    const int kind = static_cast<int>(r.Below(3));
    const std::vector<uint8_t> data = kind == 0   ? support::TextCorpus(size, 100 + i)
                                      : kind == 1 ? support::BinaryCorpus(size, 200 + i)
                                                  : support::RandomCorpus(size, 300 + i);
    char name[13];
    std::snprintf(name, sizeof name, "%s%02d.%s", kind == 0 ? "README" : kind == 1 ? "PROG" : "DATA", i,
                  kind == 0 ? "TXT" : kind == 1 ? "EXE" : "DAT");
    members.push_back({name, data});
    lzhuf::EncoderOptions o;
    o.prewindow_matches = false;
    const std::vector<uint8_t> stream = lzhuf::Compress(data.data(), data.size(), o);
    std::vector<uint8_t> member = support::LzhArchive(name, stream.data() + 4, stream.size() - 4, data);
    archive.insert(archive.end(), member.begin(), member.end() - 1);  // without the end mark
  }
  archive.push_back(0);
  const std::vector<uint8_t> exe = support::MakeInstaller(members);
  ::mkdir(dir.c_str(), 0755);
  WriteWhole(dir + "/veld387.exe", exe);
  WriteWhole(dir + "/members.lzh", archive);
  std::printf("bundle %lld bytes, payload %zu bytes, archive %zu bytes\n",
              static_cast<long long>(installer_file::BundleLength(members)), exe.size() - 53950, archive.size());
  return 0;
}

// The work a stream asks of any decoder of this format, counted: symbols
// and matches per byte, nodes climbed, exchanges and the nodes their search
// looks at. The floor prices each at what the decoder's loop can at best
// spend on it (instructions, x86-64): one table lookup and the item's
// branch and store per symbol, a position code and one wide copy per
// match, an increment, compare and parent link per node climbed, the swap
// and one compare per node searched per exchange, the refills and rebuilds.
struct CountingModel : lzhuf::HuffmanModel {
  int64_t nodes = 0, exchanges = 0, searched = 0;
  template <class Bits>
  int Decode(Bits& bits) {
    intptr_t c = child[lzhuf::RootIndex];
    while (c < lzhuf::TableSize) c = child[c + bits.ReadBit()];
    const int symbol = static_cast<int>(c - lzhuf::TableSize);
    if (frequency[lzhuf::RootIndex] == lzhuf::MaxFreq) RebuildTree();
    c = parent[lzhuf::TableSize + symbol];
    do {
      ++nodes;
      const int32_t k = ++frequency[c];
      if (k > frequency[c + 1]) {
        ++exchanges;
        intptr_t l = c + 1;
        while (k > frequency[l + 1]) ++l;
        searched += l - c;
        frequency[c] = frequency[l];
        frequency[l] = k;
        const int i = child[c];
        parent[i] = static_cast<int16_t>(l);
        if (i < lzhuf::TableSize) parent[i + 1] = static_cast<int16_t>(l);
        const int j = child[l];
        child[l] = static_cast<int16_t>(i);
        parent[j] = static_cast<int16_t>(c);
        if (j < lzhuf::TableSize) parent[j + 1] = static_cast<int16_t>(c);
        child[c] = static_cast<int16_t>(j);
        c = l;
      }
      c = parent[c];
    } while (c != 0);
    return symbol;
  }
};

// Memory without bulk access, for the byte-at-a-time reader.
struct NarrowMemory {
  lzhuf::MemorySource memory;
  int ReadHeader(uint8_t (&header)[4]) { return memory.ReadHeader(header); }
  int FetchByte() { return memory.FetchByte(); }
};

int Floor(const std::string& path) {
  const std::vector<uint8_t> stream = ReadWhole(path);
  NarrowMemory source{lzhuf::MemorySource(stream.data(), stream.size())};
  uint8_t h[4] = {0, 0, 0, 0};
  source.ReadHeader(h);
  const int64_t length = static_cast<int32_t>(static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 |
                                              static_cast<uint32_t>(h[2]) << 16 | static_cast<uint32_t>(h[3]) << 24);
  if (length < 1) Fail(path + ": bad stream length");
  lzhuf::BitReader<NarrowMemory> bits(source);
  auto model = std::make_unique<CountingModel>();
  model->InitModel();
  int64_t symbols = 0, matches = 0, produced = 0;
  while (produced < length) {
    const int s = model->Decode(bits);
    ++symbols;
    if (s < 256) {
      ++produced;
    } else {
      lzhuf::DecodePosition(bits);
      ++matches;
      produced += s - 253;
    }
  }
  const double n = static_cast<double>(produced);
  const double per_symbol = 6 + 4 + 1;        // lookup; item branch, store, end test; refill share
  const double per_match = 6 + 4;             // position code; one wide copy
  const double per_node = 7;                  // load, add, store, compare, branch, parent, loop
  const double per_exchange = 16;             // the swap of counts, children and parents
  const double per_searched = 2;              // one compare and step per node looked at
  const double rebuild = 30.0 * lzhuf::TableSize;  // per rebuild, about one per 16384 symbols
  const double floor = (per_symbol * static_cast<double>(symbols) + per_match * static_cast<double>(matches) +
                        per_node * static_cast<double>(model->nodes) +
                        per_exchange * static_cast<double>(model->exchanges) +
                        per_searched * static_cast<double>(model->searched) +
                        rebuild * static_cast<double>(symbols) / 16384) / n;
  std::printf("symbols/byte %.3f matches/byte %.3f nodes/symbol %.2f exchanges/symbol %.3f "
              "searched/exchange %.2f floor %.1f\n",
              static_cast<double>(symbols) / n, static_cast<double>(matches) / n,
              static_cast<double>(model->nodes) / static_cast<double>(symbols),
              static_cast<double>(model->exchanges) / static_cast<double>(symbols),
              model->exchanges ? static_cast<double>(model->searched) / static_cast<double>(model->exchanges) : 0.0,
              floor);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: veld_bench -b [-s SIZE] [-c text,binary,random] [-l 1,6,9] [-r ROUNDS] [-T 1,8] [-f FILE]...\n"
               "       veld_bench gen text|binary|random SIZE OUT\n"
               "       veld_bench encode [-v] [-l LEVEL] [-T THREADS] [--no-prewindow] IN OUT\n"
               "       veld_bench lzh [-l LEVEL] IN OUT.lzh [STREAM_OUT]\n"
               "       veld_bench decode [-v] IN [OUT]\n"
               "       veld_bench bundle DIR\n"
               "       veld_bench floor IN\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  try {
    if (cmd == "-b") return BenchMode(argc, argv);
    if (cmd == "bundle" && argc == 3) return MakeBundle(argv[2]);
    if (cmd == "floor" && argc == 3) return Floor(argv[2]);
    if (cmd == "gen") {
      if (argc != 5) return Usage();
      WriteWhole(argv[4], Generate(argv[2], ParseSize(argv[3])));
      return 0;
    }
    if (cmd == "encode" || cmd == "lzh") {
      lzhuf::EncoderOptions o;
      o.prewindow_matches = cmd == "encode";
      std::vector<std::string> pos;
      bool verbose = false;
      for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-v") verbose = true;
        else if (a == "-l" && i + 1 < argc) o.level = std::atoi(argv[++i]);
        else if (a == "-T" && i + 1 < argc) o.threads = std::atoi(argv[++i]);
        else if (a == "--no-prewindow") o.prewindow_matches = false;
        else pos.push_back(a);
      }
      if (cmd == "encode" && pos.size() == 2) return EncodeFile(pos[0], pos[1], o, verbose);
      if (cmd != "lzh" || (pos.size() != 2 && pos.size() != 3)) return Usage();
      const std::vector<uint8_t> in = ReadWhole(pos[0]);
      if (in.empty()) Fail(pos[0] + ": empty input");
      const std::vector<uint8_t> stream = lzhuf::Compress(in.data(), in.size(), o);
      const size_t slash = pos[0].rfind('/');
      const std::string name = slash == std::string::npos ? pos[0] : pos[0].substr(slash + 1);
      WriteWhole(pos[1], support::LzhArchive(name.substr(0, 60), stream.data() + 4,
                                                stream.size() - 4, in));
      if (pos.size() == 3) WriteWhole(pos[2], stream);
      return 0;
    }
    if (cmd == "decode") {
      bool verbose = false;
      std::vector<std::string> pos;
      for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) verbose = true;
        else pos.push_back(argv[i]);
      }
      if (pos.empty() || pos.size() > 2) return Usage();
      const int in = ::open(pos[0].c_str(), O_RDONLY);
      if (in < 0) Fail(pos[0] + ": " + std::strerror(errno));
      const std::string out_name = pos.size() == 2 ? pos[1] : "/dev/null";
      const int out = out_name == "-" ? 1 : ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) Fail(out_name + ": " + std::strerror(errno));
      FileSource src(in);
      lzhuf::DecodeResult r;
      {
        FdSink sink(out);
        lzhuf::StreamDecoder decoder;
        r = decoder.DecodeStream(src, sink);
      }
      if (r.bad_length) Fail(pos[0] + ": bad stream length");
      if (verbose)
        std::fprintf(stderr, "decoded %lld bytes, peak RSS %ld KiB\n",
                     static_cast<long long>(r.DecodedCount), PeakRssKb());
      return 0;
    }
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  return Usage();
}
