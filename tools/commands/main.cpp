// veld: the command-line front door to the installer format.
//
// Sections: the pieces of help text several commands share (macros); each
// command's options; kCommands, each command's synopsis, help and entry
// point; the tool's own help and the lookup of a command; main, which
// turns each kind of failure into its exit status. docs/veld.1 and the
// README tell the same (tests/tools/help_sources.sh holds them to it).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/commands/cli.h"
#include "tools/host/file_system.h"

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

// The options every command has, told at the end of each help with what
// -q and -v mean there.
#define VELD_COMMON_OPTIONS(QUIET, VERBOSE) \
  "  -q, --quiet          " QUIET           \
  "  -v, --verbose        " VERBOSE         \
  "  -h, --help           this help\n"

// The progress line of the commands that decode or encode an installer.
#define VELD_PROGRESS                                                         \
  "When standard error is a terminal, a run that lasts over a second shows\n" \
  "a progress line there (bytes, percentage, speed), cleared at the end;\n"   \
  "VELD_PROGRESS_DELAY_MS sets that delay in milliseconds.\n"

// test and extract: the signature a distributor's public key must make.
#define VELD_KEY_OPTION                                                        \
  "  --key PUBKEY         the installer must be signed by this minisign\n"    \
  "                       public key: its file (minisign -G writes it) or\n" \
  "                       its base64 line; a wrong key, a bad signature or\n" \
  "                       none is one line and exit status 1\n"

// Standard input as the installer.
#define VELD_INSTALLER_INPUT                                                   \
  "FILE must be a regular file (a FIFO or device is refused), or \"-\" for\n"  \
  "standard input, a pipe too: one that is not a regular file is copied\n"     \
  "first to an unnamed temporary file in /tmp, which nothing can leave\n"     \
  "behind. Standard input that is a terminal is refused.\n"

// Each command's options besides -h, -q and -v; the help text beside
// tells them.
constexpr OptionSpec kPackOptions[] = {
    {'o', "output", "OUT"},
    {'f', "force", nullptr},
    {'t', "target", "TARGET"},
    {'\0', "stub", "FILE"},
    {'l', "level", "N"},
    {'\0', "best", nullptr, "level", "9"},
    {'T', "threads", "N"},
    {'\0', "no-check", nullptr},
    {'\0', "rename", nullptr},
    {'\0', "sign", "KEYFILE"},
    {'\0', "password-file", "FILE"},
};
// The '\0' in the short-letter place means --key has no one-letter form, and "PUBKEY" says that it
// takes a value. This row and the --key row of kExtractOptions share one help text,
// VELD_KEY_OPTION, so a change to either row has to keep that text true for both commands.
constexpr OptionSpec kTestOptions[] = {
    {'\0', "key", "PUBKEY"},
};
// A row gives an option's spellings and, when its third place is not null, the name of the value
// it takes. It does not say which options exclude each other: the help's rules that -n does not go
// with -f, nor --key with --salvage, are not expressed here, so an edit to this table alone
// neither adds nor lifts such a rule.
constexpr OptionSpec kExtractOptions[] = {
    {'C', "directory", "DIR"},
    {'f', "force", nullptr},
    {'n', "skip-existing", nullptr},
    {'\0', "salvage", nullptr},
    {'\0', "raw-names", nullptr},
    {'\0', "key", "PUBKEY"},
};
// --best takes no value of its own; its last two places name the option it stands for and the
// value it gives, so --best reads as --level 9. The short forms -1 to -9 are not rows here: main
// adds them from kLevelDigits for commands whose levels flag is true. The level, best and threads
// rows repeat those of kPackOptions and are kept in step by hand.
constexpr OptionSpec kCompressOptions[] = {
    {'f', "force", nullptr},
    {'l', "level", "N"},
    {'\0', "best", nullptr, "level", "9"},
    {'T', "threads", "N"},
};
// There is no level or thread count here, as decoding takes neither from the user. The entry in
// kCommands has its levels flag false to match, so -9 is not among the options main hands to the
// parser for decompress.
constexpr OptionSpec kDecompressOptions[] = {
    {'f', "force", nullptr},
};

// One row is enough to make a command known: FindCommand, the list in the tool's help and the
// spelling suggestions all walk this table, and the help shows the commands in its order. The name
// stands twice in a row, alone for the lookup and again at the start of the synopsis, because the
// usage lines print only the synopsis; a renamed command needs both changed. The flag before the
// entry point is levels, true for pack and compress. A row called help or version would not be
// reached, since main answers those words before it looks here.
constexpr Command kCommands[] = {
    {"pack",
     "pack -o OUT [-f] [-t linux|dos|dos386|windows|--stub FILE] [-1..-9|-l N|--best] [-T N] [--no-check] [--rename] "
     "[--sign KEYFILE [--password-file FILE]] "
     "FILE|DIR|NAME=FILE...",
     "Builds a self-extracting installer OUT from the files given. Each file\n"
     "becomes a member under its own name, which must be an 8.3 DOS name\n"
     "(upper or lower case; it is stored in upper case), unique without\n"
     "regard to case and none of the installer's own files (VELD387.EXE,\n"
     "VELD.TMP, TEMPVELD.TMP). A UTF-8 name is stored in DOS code page 437\n"
     "(an E with an acute accent as the byte 0x90); a character the code\n"
     "page lacks is refused. NAME=FILE stores FILE under the member name\n"
     "NAME, checked by the same rules; NAME has no folder part, as the\n"
     "installer writes into its own folder. An argument splits at its first\n"
     "'=' unless a folder separator ('/'; on Windows '\\' too) comes before\n"
     "it, whatever files exist: a file whose\n"
     "name holds '=' is given after a NAME= (A.TXT=a=b) or, as its own name\n"
     "is no DOS name, as ./a=b with --rename. A folder DIR packs the\n"
     "regular files directly in it, in byte order of their names; its\n"
     "subfolders are not entered (a note names each one). Every unusable name is reported, each with a\n"
     "free 8.3 name to use instead, and nothing is written.\n"
     "OUT is the installer stub padded with zero bytes to 53950 bytes,\n"
     "followed by the compressed Bundle and a check trailer (a CRC-32 of each\n"
     "member, SHA-256 digests of the program, the stream and the Bundle),\n"
     "which veld test, list and extract verify and the installer never\n"
     "reads; a new OUT gets permissions 0777 less the umask.\n"
     VELD_OUTPUT_RULES
     "The installer runs only under the name veld387.exe: another OUT name\n"
     "gets a warning. Members and the stub must be regular files.\n"
     "\n"
     "  -o, --output OUT     the installer to write; \"-\" is standard output\n"
     "                       (not a terminal, unless -f), and the summary\n"
     "                       line then goes to standard error\n"
     "  -f, --force          replace an existing OUT, or write to a terminal\n"
     "  -t, --target TARGET  the system the installer runs on:\n"
     "                       linux (the default: the decomp beside veld),\n"
     "                       dos (decomp-dos86.exe, a 16-bit MS-DOS program\n"
     "                       for any PC from the 8088 on, DOS 3.0 or later),\n"
     "                       dos386 (decomp-dos.exe, the C++ build of the\n"
     "                       same installer, for a 386 or later) or windows\n"
     "                       (decomp-windows.exe, an x86-64 console program);\n"
     "                       an installed veld\n"
     "                       finds them in ../libexec/veld/\n"
     "  --stub FILE          the installer program to put in front instead; at\n"
     "                       most 53950 bytes\n"
     "  -l, --level N        compression level (default 6), 1 to 9; -1 ... -9\n"
     "                       for short, -9 (or --best) the smallest output\n"
     "  -T, --threads N      threads to compress with (default 0: one per\n"
     "                       core); the output is the same for any N\n"
     "  --no-check           no check trailer (the default writes one): the\n"
     "                       installer ends with the stream, as the original\n"
     "                       layout does\n"
     "  --sign KEYFILE       sign the check trailer with the minisign secret key\n"
     "                       KEYFILE (Ed25519; minisign -G makes one); a key\n"
     "                       with a password asks for it on the terminal\n"
     "  --password-file FILE the password of --sign's key: the first line of\n"
     "                       FILE, for builds without a terminal\n"
     "  --rename             give each file whose own name is unusable the\n"
     "                       suggested 8.3 name, and print \"FILE -> NAME\" for\n"
     "                       each; a NAME given with NAME=FILE is never changed\n"
     VELD_COMMON_OPTIONS("no progress line, notes, warning or summary line;\n"
                         "                       errors only\n",
                         "a line per member: its name, size and file\n"),
     kPackOptions, true, RunPack},
    {"list", "list FILE|-",
     "Decodes the Payload of installer FILE in memory and prints each member's\n"
     "size and name, then the totals, what the program part is (this\n"
     "project's stub for Linux, DOS or Windows with its version, another DOS\n"
     "or Windows program, or unknown) and whether a check trailer vouches for\n"
     "it. Writes nothing. Names are DOS code page 437: on a UTF-8 locale\n"
     "their bytes from 0x80 up show as the code page's characters, elsewhere\n"
     "as \\xNN.\n"
     VELD_INSTALLER_INPUT
     VELD_PROGRESS
     "\n"
     VELD_COMMON_OPTIONS("no progress line; the listing stays\n",
                         "each member's Bundle offset too, and a line about\n"
                         "                       the stream\n"),
     {}, false, RunList},
    {"test", "test [--key PUBKEY] FILE|-",
     "Decodes everything in installer FILE and checks that the stream needs no\n"
     "bits beyond the end of the file and uses all of it, that it produces\n"
     "exactly its stated length, that every header is well formed and every\n"
     "name one the installer accepts and can write (not its own files, no\n"
     "control characters), and that the Bundle ends exactly at its end. With\n"
     "a check trailer after the stream, every member, the stream and the\n"
     "program must match it, and a damaged member is named; bytes after the\n"
     "stream that are not this installer's trailer are a problem.\n"
     "Prints one line and exits 0 when sound; otherwise stops at the first\n"
     "fault and says on standard error where it lies, what is intact before\n"
     "it and that the rest cannot be read, and exits 1. A file that is no\n"
     "installer at all gets \"FILE: not an installer (why)\".\n"
     "A signed trailer's key ID is told (\"signed by key ID ..., not\n"
     "verified\"); with --key the installer must be signed by that key.\n"
     "An Authenticode signature after the trailer is passed over.\n"
     VELD_INSTALLER_INPUT
     VELD_PROGRESS
     "\n"
     VELD_KEY_OPTION
     VELD_COMMON_OPTIONS("no progress or success line: the exit status tells\n",
                         "a line per member checked\n"),
     kTestOptions, false, RunTest},
    {"extract", "extract [-C DIR] [-f|-n] [--salvage] [--raw-names] [--key PUBKEY] FILE|- [MEMBER...]",
     "Extracts the members of installer FILE (all, or those the MEMBER\n"
     "patterns match) into DIR, under the names the installer would use, in\n"
     "one decoding pass. Each member's target is checked as its header\n"
     "arrives and its bytes go to a hidden folder inside its target folder;\n"
     "only when the whole installer has proved sound (the stream exact, the\n"
     "Bundle well formed, every member matching its check trailer, if it has\n"
     "one) do all of them get their final names. Otherwise nothing is left:\n"
     "not for an unsound installer, two members that name the same file, a\n"
     "target or one of its folders that is a symbolic link (in any case of\n"
     "its name), a file where a folder is due, anything but a regular file,\n"
     "or a full disk. Existing files are not overwritten without -f: they are\n"
     "named and nothing is written. Without -f a file that appears meanwhile\n"
     "under a member's name is never replaced, and the run then takes back\n"
     "every name it gave. SIGINT, SIGTERM and SIGHUP remove what was written\n"
     "before the program ends.\n"
     "A MEMBER is a name or a shell-style pattern (*, ?, [...], [!...]),\n"
     "matched without regard to case against the member names, folder parts\n"
     "joined by \\ or /; one that matches nothing is an error. Member names\n"
     "are DOS code page 437: file names get their UTF-8 form (the byte 0x90\n"
     "becomes an E with an acute accent), or with --raw-names the bytes as\n"
     "they are.\n"
     VELD_INSTALLER_INPUT
     VELD_PROGRESS
     "\n"
     "  -C, --directory DIR  the folder to extract into, made with its missing\n"
     "                       parents (default: the current folder)\n"
     "  -f, --force          overwrite existing files (replaced, never written\n"
     "                       into)\n"
     "  -n, --skip-existing  keep existing files and skip their members, with a\n"
     "                       note each (not with -f)\n"
     "  --salvage            from a damaged or truncated installer, write every\n"
     "                       member that lies wholly before the first fault\n"
     "                       (with a check trailer, its CRC-32 matching), skip\n"
     "                       and name each one that cannot be placed, and end\n"
     "                       with what was saved and what not; exit status 1\n"
     "                       when the installer is not sound or anything was\n"
     "                       not saved\n"
     "  --raw-names          file names are the members' code-page bytes\n"
     VELD_KEY_OPTION
     "                       (not with --salvage)\n"
     VELD_COMMON_OPTIONS("no progress, note or summary line\n",
                         "a line per file written (as it is staged)\n"),
     kExtractOptions, false, RunExtract},
    {"compress", "compress [-f] [-1..-9|-l N|--best] [-T N] IN OUT",
     "Compresses IN into a bare stream OUT: a 4-byte length and the code bits.\n"
     "IN holds 1 to 2147483647 bytes. \"-\" is standard input or output; a\n"
     "pipe or device is read only that way (a named FIFO or device as IN is\n"
     "refused), and reading stops past 2147483647 bytes. A new OUT gets the\n"
     "permissions of IN (0666 for standard input), less the umask. The stream\n"
     "is not written to a terminal without -f.\n"
     VELD_OUTPUT_RULES
     "\n"
     "  -f, --force          replace an existing OUT, or write to a terminal\n"
     "  -l, --level N        compression level (default 6), 1 to 9; -1 ... -9\n"
     "                       for short, -9 (or --best) the smallest output\n"
     "  -T, --threads N      threads to compress with (default 0: one per\n"
     "                       core); the output is the same for any N\n"
     VELD_COMMON_OPTIONS("errors only (as without it)\n",
                         "both sizes, on standard error\n"),
     kCompressOptions, true, RunCompress},
    {"decompress", "decompress [-f] IN OUT",
     "Decompresses the bare stream IN into OUT, refusing a stream that is cut\n"
     "short, decodes to another length than it states or has bytes after its\n"
     "end (as veld test does). \"-\" is standard\n"
     "input or output; a pipe or device is read only that way. A new OUT\n"
     "gets the permissions of IN (0666 for standard input), less the umask.\n"
     "Data is not written to a terminal without -f, and a stream is not read\n"
     "from one.\n"
     "IN is not a stream, and is refused as such before anything is decoded\n"
     "when its size is known, when its length field is below 1 or states\n"
     "more than 48 bytes for each code byte after it (the most the code can\n"
     "yield: a 60-byte match in 10 bits); the message names a DOS, Windows\n"
     "or ELF program's header, as an installer starts with one.\n"
     VELD_OUTPUT_RULES
     "\n"
     "  -f, --force          replace an existing OUT, or write to a terminal\n"
     VELD_COMMON_OPTIONS("errors only (as without it)\n",
                         "both sizes, on standard error\n"),
     kDecompressOptions, false, RunDecompress},
};

// The caller picks the stream by why the help is shown: main passes stdout when it was asked for,
// so it can be piped to a pager, and stderr when veld was run without arguments, so that a script
// reading its output does not take the help for a result.
void PrintToolHelp(FILE* to) {
  // The text is itself the format string here and in the second call below, so a '%' added to
  // either must be written as "%%".
  std::fprintf(to,
               "usage: veld COMMAND [ARGS]\n"
               "\n"
               "Packs files into a self-extracting installer (veld387.exe) and lists,\n"
               "tests or extracts any installer without running it.\n"
               "\n"
               "commands:\n");
  // The synopsis already begins with the command's name, so nothing but "veld" is put before it:
  // the row for list comes out as "  veld list FILE|-".
  for (const Command& c : kCommands) std::fprintf(to, "  veld %s\n", c.synopsis);
  // The exit statuses are spelled out as digits in this text and do not follow the kExit constants
  // that main returns; changing one of those means changing the last sentence here too.
  std::fprintf(to,
               "\n"
               "Options and operands come in any order; short flags combine (-fC DIR,\n"
               "-CDIR), a long option takes its value as --opt VALUE or --opt=VALUE,\n"
               "and \"--\" ends the options. Every command takes -q (errors only) and\n"
               "-v (more detail). \"-\" is standard input or output wherever a file is\n"
               "read or written; binary data is not written to a terminal without -f.\n"
               "veld help COMMAND (or veld COMMAND --help) tells more; veld version\n"
               "gives the version. Exit status: 0 success, 1 bad input,\n"
               "2 bad usage.\n");
}

// Only the two exact spellings count, and main asks this only of the first two words of the
// command line. A combined flag such as "veld -hq" is not matched and ends up as an unknown
// command, while the -h in "veld pack -h" is found by the option parser instead. The bare word
// help is tested separately, because only that form can be followed by a command's name.
bool IsHelp(std::string_view a) { return a == "--help" || a == "-h"; }

// "unknown command 'pakc'; did you mean pack? veld help lists them"
std::string UnknownCommand(std::string_view name) {
  // These two have no row in kCommands, as main answers them itself, so they are put in by hand;
  // without them a mistyped "versoin" could not lead to version.
  std::vector<std::string_view> names = {"help", "version"};
  for (const Command& c : kCommands) names.push_back(c.name);
  // An empty result stands for no name being near enough, and the message then leaves out its
  // question.
  const std::string near = Closest(name, names);
  // The parentheses around the choice are needed, as ?: binds more loosely than +. With an empty
  // `near` the line reads "veld: unknown command 'NAME'; veld help lists them". The typed word
  // goes through Printable because it comes straight from the command line, and the newline is
  // part of the result, so callers print it as it is.
  return "veld: unknown command '" + Printable(name) + "'; " + (near.empty() ? "" : "did you mean " + near + "? ") +
         "veld help lists them\n";
}

// Names must match whole and in the same case: neither "pac" nor "PACK" finds pack. Close misses
// are left to UnknownCommand, which only suggests a name and never runs it.
const Command* FindCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    // The address is that of the table's own row, which lasts as long as the program, so main can
    // keep the pointer while the command runs. The loop variable has to stay a reference: with a
    // copy, this would return a pointer to a local that is gone.
    if (name == c.name) return &c;
  }
  // Null is the ordinary answer for a word that names no command; both callers test for it before
  // they use the pointer.
  return nullptr;
}

// The help text is passed as an argument and not as the format, so a '%' in it would print as
// itself. No newline is added after it because each help ends with VELD_COMMON_OPTIONS, whose last
// line brings its own.
void PrintCommandHelp(const Command& c) { std::printf("usage: veld %s\n\n%s", c.synopsis, c.help); }

}  // namespace

}  // namespace tools

// The first word decides the path: none at all, help, version, or a command from kCommands. Only
// the last of these parses options and can reach a Run function, and whatever that throws is
// turned into an exit status by the handlers at the end. The order counts, as each test relies on
// the ones before it having returned.
int main(int argc, char** argv) {
  using namespace tools;
  fs::PrepareProcess();
  // The list starts after the program's own name, unlike argv: args[0] is the command word in all
  // that follows.
  std::vector<std::string> args = fs::Arguments(argc, argv);
  // This comes first because every later test reads args[0], which an empty list does not have.
  if (args.empty()) {
    PrintToolHelp(stderr);
    return kExitUsage;
  }
  // Three forms come in here: help alone, help with one command name, and anything else, which is
  // a usage error. Every path through this block returns, so the code after it need not think of
  // help as a first word.
  if (IsHelp(args[0]) || args[0] == "help") {
    // "veld help --help" and "veld --help help" ask for the tool's help too.
    if (args.size() == 1 || (args.size() == 2 && (IsHelp(args[1]) || args[1] == "help"))) {
      PrintToolHelp(stdout);
      return kExitOk;
    }
    // Only the form "veld help NAME" looks up a name. "veld --help pack" and "veld help pack list"
    // both leave the pointer null and fall into the usage error below, although pack exists.
    const Command* command = args[0] == "help" && args.size() == 2 ? FindCommand(args[1]) : nullptr;
    if (!command) {
      // A null pointer has two causes, and the same condition as above tells them apart: "veld
      // help pakc" had the right form but a wrong name and gets the suggestion, while a wrong form
      // is told what help takes.
      if (args[0] == "help" && args.size() == 2) {
        std::fputs(UnknownCommand(args[1]).c_str(), stderr);
      } else {
        std::fprintf(stderr, "veld: help takes one command name; veld help lists them\n");
      }
      return kExitUsage;
    }
    PrintCommandHelp(*command);
    return kExitOk;
  }
  // Words after version are not looked at: "veld version x" prints the version and succeeds.
  if (args[0] == "--version" || args[0] == "version") {
    std::printf("veld %s\n", VELD_VERSION);
    return kExitOk;
  }
  const Command* command = FindCommand(args[0]);
  if (!command) {
    // The message goes out through fputs and not as a format string, because it contains the word
    // the user typed, in which a '%' could be read as a conversion.
    std::fputs(UnknownCommand(args[0]).c_str(), stderr);
    return kExitUsage;
  }
  // The option parser is to see only options and operands: {"pack", "-o", "OUT", "a.txt"} becomes
  // {"-o", "OUT", "a.txt"}. From here on args[0] is no longer the command, and may not exist at
  // all, so the messages below take the name from command->name, which points into the table and
  // is not touched by the erase.
  args.erase(args.begin());
  // Parsing stands inside the try together with the run, so that an error thrown for a bad option
  // gets the same handling as one the command throws later.
  try {
    // The accepted options are three lists together: the common ones, the command's own, and the
    // level digits. For a command without levels the third is an empty span, so the list keeps its
    // shape and -1 to -9 are simply not offered to it.
    const Options options(command->name, args,
                          {kCommonOptions, command->options, command->levels ? kLevelDigits : std::span<const OptionSpec>()});
    // This is asked after parsing but before the command runs, so "veld pack -o OUT a.txt --help"
    // prints the help and does not create OUT.
    if (options.help()) {
      PrintCommandHelp(*command);
      return kExitOk;
    }
    // The command's result is the exit status itself. A command may also report problems and
    // return a failure without throwing, as RunPack does when it has listed every unusable input,
    // so not every failure passes through the handlers below.
    return command->run(options);
  } catch (const UsageError& e) {
    // The command line itself was wrong, so the message ends by pointing to that command's help: a
    // pack without -o gives "veld: pack: no output given (-o OUT) (veld pack --help)". This is the
    // failure that returns the usage status instead of the one for bad input.
    std::fprintf(stderr, "veld: %s (veld %s --help)\n", e.what(), command->name);
    return kExitUsage;
  } catch (const InputError& e) {
    // The command line was well formed and the fault lies with a file or its contents, so no
    // pointer to the help is added; the message brings the file's name where there is one, as in
    // "a.txt: changed while being packed".
    Report(e.what());
    return kExitBadInput;
  } catch (const std::bad_alloc&) {
    // The text is fixed, so no string has to be built when memory has just run out. This handler
    // must stay ahead of the one for std::exception, from which std::bad_alloc derives: handlers
    // are tried in order, and the general one would print the library's own wording instead.
    std::fprintf(stderr, "veld: out of memory\n");
    return kExitBadInput;
  } catch (const std::exception& e) {
    // The last net, for standard exceptions that none of the handlers above takes. Without it such
    // an exception would leave main and end the process through std::terminate, with neither this
    // message nor one of the exit statuses the help promises.
    std::fprintf(stderr, "veld: %s\n", e.what());
    return kExitBadInput;
  }
}
