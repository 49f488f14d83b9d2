// Makes a test installer for the DOSBox and wine cases: any stub, zero
// bytes up to the Payload at 53950, then the Bundle coded by our encoder.
// Each member is NAME=FILE, so a member name may hold a folder
// ("SUB\X.TXT").
//
//   installer_maker OUT STUB NAME=FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "codec/lzhuf.h"

namespace {

constexpr size_t kPayloadOffset = 53950;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 4) throw std::runtime_error("usage: installer_maker OUT STUB NAME=FILE...");
    std::vector<uint8_t> out = ReadAll(argv[2]);
    if (out.size() > kPayloadOffset) throw std::runtime_error("stub too large");
    out.resize(kPayloadOffset, 0);
    std::vector<uint8_t> bundle;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      const size_t eq = arg.find('=');
      if (eq == std::string::npos) throw std::runtime_error(arg + ": not NAME=FILE");
      const std::vector<uint8_t> data = ReadAll(arg.substr(eq + 1));
      const auto header =
          bundle::FormatBundleHeader(arg.substr(0, eq), static_cast<int64_t>(data.size()));
      if (!header) throw std::runtime_error(arg + ": no header for this name");
      bundle.insert(bundle.end(), header->begin(), header->end());
      bundle.insert(bundle.end(), data.begin(), data.end());
    }
    lzhuf::StreamEncoder encoder(static_cast<int64_t>(bundle.size()));
    encoder.Feed(bundle.data(), bundle.size(), out);
    encoder.Finish(out);
    std::ofstream f(argv[1], std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    f.close();
    if (!f) throw std::runtime_error(std::string(argv[1]) + ": write failed");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "installer_maker: %s\n", e.what());
    return 1;
  }
}
