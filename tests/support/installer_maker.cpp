// Makes a test installer for the DOSBox and wine cases with the
// installer-file writer: any stub, zero bytes up to the Payload at 53950,
// then the Bundle coded by our encoder, without a check trailer. Each
// member is NAME=FILE, so a member name may hold a folder ("SUB\X.TXT").
//
//   installer_maker OUT STUB NAME=FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/installers.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 4) throw std::runtime_error("usage: installer_maker OUT STUB NAME=FILE...");
    support::InstallerOptions options;
    options.stub = ReadAll(argv[2]);
    std::vector<support::MemoryMember> members;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      const size_t eq = arg.find('=');
      if (eq == std::string::npos) throw std::runtime_error(arg + ": not NAME=FILE");
      members.push_back({arg.substr(0, eq), ReadAll(arg.substr(eq + 1))});
    }
    const std::vector<uint8_t> out = support::MakeInstaller(members, options);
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
