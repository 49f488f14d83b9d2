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

// What every writing command does with its output, told once per help.
#define VELD_OUTPUT_RULES                                                      \
  "An existing file is not overwritten without -f, and never when it is one\n" \
  "of the inputs. A symbolic link under the output name is refused, with or\n" \
  "without -f: name the file it points to. An existing FIFO or device is\n"    \
  "written into as it is. A new file is written under a hidden temporary\n"   \
  "name and renamed when complete; SIGINT, SIGTERM and SIGHUP remove the\n"   \
  "temporary file before the program ends.\n"

// Each row gives, in order, the word matched against the first argument, the synopsis, the long
// help and the function that runs the command. The synopsis starts with the command's own name
// because it is printed straight after "veld ". The long help has to end in a newline, since the
// printing code adds none. VELD_OUTPUT_RULES is a string literal, so it joins its neighbours at
// compile time and must stand between two literals without a comma; a comma there would shift the
// fields of the row.
constexpr Command kCommands[] = {
    {"pack", "pack -o OUT [-f] [--target linux|dos|windows|--stub FILE] [-1..-9|--best] [--no-check] FILE...",
     "Builds a self-extracting installer OUT from the files given. Each file\n"
     "becomes a member under its own name, which must be an 8.3 DOS name\n"
     "(upper or lower case; it is stored in upper case) and none of the\n"
     "installer's own files (VELD387.EXE, VELD.TMP, TEMPVELD.TMP). OUT is the\n"
     "installer stub padded with zero bytes to 53950 bytes, followed by the\n"
     "compressed Bundle and a check trailer (a CRC-32 of each member, SHA-256\n"
     "digests of the program, the stream and the Bundle), which veld test,\n"
     "list and extract verify and the installer never reads; a new OUT gets\n"
     "permissions 0777 less the umask.\n"
     VELD_OUTPUT_RULES
     "The installer runs only under the name veld387.exe. Members and the\n"
     "stub must be regular files.\n"
     "\n"
     "  -o OUT       the installer to write\n"
     "  -f, --force  replace an existing OUT\n"
     "  --target T   the system the installer runs on: linux (default, the\n"
     "               decomp beside veld), dos (decomp-dos.exe, a 16-bit\n"
     "               MS-DOS program for a 386 or later) or windows\n"
     "               (decomp-windows.exe, an x86-64 console program); an\n"
     "               installed veld finds them in ../libexec/veld/\n"
     "  --stub FILE  the installer program to put in front instead; at most\n"
     "               53950 bytes\n"
     "  -1 ... -9    compression level, -9 (or --best) the smallest output\n"
     "  --no-check   no check trailer: the installer ends with the stream, as\n"
     "               the original layout does\n",
     RunPack},
    {"list", "list FILE",
     "Decodes the Payload of installer FILE in memory and prints each member's\n"
     "size and name, then the totals and whether a check trailer vouches for\n"
     "it. Writes nothing. FILE must be a regular file (a FIFO or device is\n"
     "refused).\n",
     RunList},
    {"test", "test FILE",
     "Decodes everything in installer FILE and checks that the stream needs no\n"
     "bits beyond the end of the file and uses all of it, that it produces\n"
     "exactly its stated length, that every header is well formed and every\n"
     "name one the installer accepts and can write (not its own files, no\n"
     "control characters), and that the Bundle ends exactly at its end. With\n"
     "a check trailer after the stream, every member, the stream and the\n"
     "program must match it, and a damaged member is named; bytes after the\n"
     "stream that are not this installer's trailer are a problem.\n"
     "Prints one line and exits 0 when sound; otherwise says what is wrong\n"
     "and where, on standard error, and exits 1. FILE must be a regular file.\n",
     RunTest},
    {"extract", "extract [-C DIR] [-f] FILE [MEMBER...]",
     "Extracts the members of installer FILE (all, or those named) into DIR,\n"
     "under the names the installer would use. The installer is tested\n"
     "first (against its check trailer, if it has one; each member is checked\n"
     "again before it gets its final name), and every target checked;\n"
     "nothing is written from an unsound\n"
     "installer, for two members that name the same file, or when a target\n"
     "or one of its folders is a symbolic link (in any case of its name), a\n"
     "file where a folder is due, or anything but a regular file. Existing\n"
     "files are not overwritten without -f: they are named and nothing is\n"
     "written. Each member is written under a hidden temporary name in its\n"
     "folder and renamed when complete; without -f that rename never\n"
     "replaces a file that appeared meanwhile (that is reported, and the\n"
     "members already written stay). SIGINT, SIGTERM and SIGHUP remove the\n"
     "temporary file before the program ends.\n"
     "\n"
     "  -C DIR       the folder to extract into (default: the current folder)\n"
     "  -f, --force  overwrite existing files (replaced, never written into)\n",
     RunExtract},
    {"compress", "compress [-f] [-1..-9|--best] IN OUT",
     "Compresses IN into a bare stream OUT: a 4-byte length and the code bits.\n"
     "IN holds 1 to 2147483647 bytes. \"-\" is standard input or output; a\n"
     "pipe or device is read only that way (a named FIFO or device as IN is\n"
     "refused), and reading stops past 2147483647 bytes. A new OUT gets the\n"
     "permissions of IN (0666 for standard input), less the umask.\n"
     VELD_OUTPUT_RULES
     "\n"
     "  -f, --force  replace an existing OUT\n",
     RunCompress},
    {"decompress", "decompress [-f] IN OUT",
     "Decompresses the bare stream IN into OUT, refusing a stream that is cut\n"
     "short, decodes to another length than it states or has bytes after its\n"
     "end (as veld test does). \"-\" is standard\n"
     "input or output; a pipe or device is read only that way. A new OUT\n"
     "gets the permissions of IN (0666 for standard input), less the umask.\n"
     VELD_OUTPUT_RULES
     "\n"
     "  -f, --force  replace an existing OUT\n",
     RunDecompress},
};

// Writes the general help to the stream given: standard output when it was asked for, standard
// error when the program was started without a command. The command list is built from kCommands,
// so a new row appears here with no further change, in table order.
void PrintToolHelp(FILE* to) {
  std::fprintf(to,
               "usage: veld COMMAND [ARGS]\n"
               "\n"
               "Packs files into a self-extracting installer (veld387.exe) and lists,\n"
               "tests or extracts any installer without running it.\n"
               "\n"
               "commands:\n");
  // Only the synopsis is shown here; the long text of a command appears with veld COMMAND --help.
  for (const Command& c : kCommands) std::fprintf(to, "  veld %s\n", c.synopsis);
  std::fprintf(to,
               "\n"
               "veld COMMAND --help tells more. Exit status: 0 success, 1 bad input,\n"
               "2 bad usage.\n");
}

// Used twice: on the first argument, where it means the general help, and on the arguments after a
// command, where it means that command's help.
bool IsHelp(std::string_view a) { return a == "--help" || a == "-h"; }

}  // namespace

}  // namespace tools

// Picks the command from the first argument, hands it the rest and turns its result or exception
// into the exit status. The signal setup comes first, so it is in force before a command can
// create a temporary file. The default action of SIGXFSZ would end the process at once, bypassing
// the catch blocks below that report errors.
int main(int argc, char** argv) {
  using namespace tools;
  std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails (EFBIG) and is reported
  InstallInterruptCleanup();
  std::vector<std::string> args(argv + 1, argv + argc);
  // A missing command is a usage error, so the help goes to standard error and the status is 2;
  // asking for the same text with --help gives status 0 on standard output.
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
    // The match is exact and case-sensitive: neither "Pack" nor the abbreviation "pa" finds pack.
    // The names in the table differ, so at most one row matches and going on to the end of the
    // table changes nothing.
    if (args[0] == c.name) command = &c;
  }
  if (!command) {
    std::fprintf(stderr, "veld: unknown command '%s'; veld --help lists them\n", args[0].c_str());
    return kExitUsage;
  }
  // The commands expect only their own arguments. From here on args[0] is the first word after the
  // command, so "veld list A.EXE" passes the single string "A.EXE".
  args.erase(args.begin());
  // Help is looked for before the command parses anything, so it works even when the other
  // arguments are incomplete or wrong. The scan knows nothing of option values: "veld pack -o -h"
  // prints the help and does not take "-h" as the output name.
  for (const std::string& a : args) {
    // After "--" the words are operands. "veld list -- -h" therefore reaches RunList with both
    // words still in args, and the command handles the "--" itself.
    if (a == "--") break;
    if (IsHelp(a)) {
      std::printf("usage: veld %s\n\n%s", command->synopsis, command->help);
      return kExitOk;
    }
  }
  try {
    // Commands report failure by throwing, and the handlers below are the one place where those
    // exceptions become a message and a status. Unwinding to here also runs the destructors of
    // whatever the command had open.
    return command->run(args);
  } catch (const UsageError& e) {
    // A usage error points to the help of the command in hand, and its status 2 lets a script tell
    // a wrong call from bad input, which gives 1.
    std::fprintf(stderr, "veld: %s (veld %s --help)\n", e.what(), command->name);
    return kExitUsage;
  } catch (const InputError& e) {
    // Input messages can quote file and member names, so the text goes through Printable before it
    // is shown.
    std::fprintf(stderr, "veld: %s\n", Printable(e.what()).c_str());
    return kExitBadInput;
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the one for std::exception, the base class of
    // std::bad_alloc, or it would not be reached. The message is a fixed literal, so no string has
    // to be built when memory is short.
    std::fprintf(stderr, "veld: out of memory\n");
    return kExitBadInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veld: %s\n", e.what());
    return kExitBadInput;
  }
}
