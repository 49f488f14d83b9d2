// veld: the command-line front door to the installer format.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli.h"
#include "tools/interrupt.h"

namespace tools {
namespace {

constexpr Command kCommands[] = {
    {"pack", "pack -o OUT [--stub FILE] [-1..-9|--best] FILE...",
     "Builds a self-extracting installer OUT from the files given. Each file\n"
     "becomes a member under its own name, which must be an 8.3 DOS name\n"
     "(upper or lower case; it is stored in upper case). OUT is the installer\n"
     "stub padded with zero bytes to 53950 bytes, followed by the compressed\n"
     "Bundle; it is written under a temporary name and renamed when complete.\n"
     "The installer runs only under the name veld387.exe.\n"
     "\n"
     "  -o OUT       the installer to write\n"
     "  --stub FILE  the installer program to put in front (default: the\n"
     "               decomp beside veld); at most 53950 bytes\n"
     "  -1 ... -9    compression level, -9 (or --best) the smallest output\n",
     RunPack},
    {"list", "list FILE",
     "Decodes the Payload of installer FILE in memory and prints each member's\n"
     "size and name, then the totals. Writes nothing.\n",
     RunList},
    {"test", "test FILE",
     "Decodes everything in installer FILE and checks that the stream needs no\n"
     "bits beyond the end of the file and uses all of it, that it produces\n"
     "exactly its stated length, that every header is well formed and every\n"
     "name one the installer accepts, and that the Bundle ends exactly at its\n"
     "end. Prints one line and exits 0 when sound; otherwise says what is\n"
     "wrong and where, on standard error, and exits 1.\n",
     RunTest},
    {"extract", "extract [-C DIR] [-f] FILE [MEMBER...]",
     "Extracts the members of installer FILE (all, or those named) into DIR,\n"
     "under the names the installer would use. The installer is tested\n"
     "first; nothing is written from an unsound one. Existing files are not\n"
     "overwritten without -f: they are named and nothing is written. Each\n"
     "member is written under a temporary name and renamed when complete.\n"
     "\n"
     "  -C DIR  the folder to extract into (default: the current folder)\n"
     "  -f      overwrite existing files\n",
     RunExtract},
    {"compress", "compress [-1..-9|--best] IN OUT",
     "Compresses IN into a bare stream OUT: a 4-byte length and the code bits.\n"
     "IN holds 1 to 2147483647 bytes. \"-\" is standard input or output.\n",
     RunCompress},
    {"decompress", "decompress IN OUT",
     "Decompresses the bare stream IN into OUT, refusing a stream that is cut\n"
     "short or decodes to another length than it states. \"-\" is standard\n"
     "input or output.\n",
     RunDecompress},
};

void PrintToolHelp(FILE* to) {
  std::fprintf(to,
               "usage: veld COMMAND [ARGS]\n"
               "\n"
               "Packs files into a self-extracting installer (veld387.exe) and lists,\n"
               "tests or extracts any installer without running it.\n"
               "\n"
               "commands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  veld %s\n", c.synopsis);
  std::fprintf(to,
               "\n"
               "veld COMMAND --help tells more. Exit status: 0 success, 1 bad input,\n"
               "2 bad usage.\n");
}

bool IsHelp(std::string_view a) { return a == "--help" || a == "-h"; }

}  // namespace

}  // namespace tools

int main(int argc, char** argv) {
  using namespace tools;
  std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails (EFBIG) and is reported
  InstallInterruptCleanup();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintToolHelp(stderr);
    return kExitUsage;
  }
  if (IsHelp(args[0])) {
    PrintToolHelp(stdout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("veld %s\n", VELD_VERSION);
    return kExitOk;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (args[0] == c.name) command = &c;
  }
  if (!command) {
    std::fprintf(stderr, "veld: unknown command '%s'; veld --help lists them\n", args[0].c_str());
    return kExitUsage;
  }
  args.erase(args.begin());
  for (const std::string& a : args) {
    if (a == "--") break;
    if (IsHelp(a)) {
      std::printf("usage: veld %s\n\n%s", command->synopsis, command->help);
      return kExitOk;
    }
  }
  try {
    return command->run(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "veld: %s (veld %s --help)\n", e.what(), command->name);
    return kExitUsage;
  } catch (const InputError& e) {
    std::fprintf(stderr, "veld: %s\n", Printable(e.what()).c_str());
    return kExitBadInput;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "veld: out of memory\n");
    return kExitBadInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veld: %s\n", e.what());
    return kExitBadInput;
  }
}
