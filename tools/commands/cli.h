// What every command shares: the exit statuses of the two kinds of
// failure (tools/host/failures.h), and the option parser every command's
// arguments go through.
#pragma once
#include <cstddef>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host/failures.h"

namespace tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitUsage = 2;

// Control and non-ASCII bytes as \xNN, so a hostile name cannot move the
// cursor or garble the terminal.
std::string Printable(std::string_view text);

// One line on standard error: "veld: " and the message, made printable.
void Report(const std::string& message);

// The name a user gave for a file, as messages show it.
inline std::string Shown(std::string_view path) { return path == "-" ? "(standard input)" : std::string(path); }

// One option of a command: a short letter, a long name or both. The
// command asks for it by its key: the long name, or `key` for a
// shorthand that stands for another option with a fixed value (-9 and
// --best are --level=9).
struct OptionSpec {
  char letter;                 // -x; '\0' for none
  const char* name;            // --name; nullptr for none
  const char* value;           // how messages name its value; nullptr: a flag
  const char* key = nullptr;   // a shorthand's option
  const char* sets = nullptr;  // a shorthand's value
};

// -h, -q and -v, which every command has.
extern const OptionSpec kCommonOptions[3];
// -1 ... -9, each a shorthand for --level.
extern const OptionSpec kLevelDigits[9];

// A command's arguments once parsed: its options by key (the last one
// given wins) and its operands in order.
class Options {
 public:
  // GNU style: options and operands in any order, "--" ends the options,
  // short flags combine (-fC DIR, -CDIR), a long option's value follows
  // it or an '=' (--output OUT, --output=OUT). `-` alone is an operand.
  // Throws UsageError ("COMMAND: ...") for an unknown option, a missing
  // value or a value given to a flag, and for -q with -v.
  Options(std::string_view command, const std::vector<std::string>& args,
          std::initializer_list<std::span<const OptionSpec>> tables);

  bool Has(std::string_view key) const { return values_.count(std::string(key)) != 0; }
  // The value of the option last given for `key`, or `fallback`.
  const std::string& Value(std::string_view key, const std::string& fallback = kNone) const;
  const std::vector<std::string>& operands() const { return operands_; }
  bool help() const { return Has("help"); }
  bool quiet() const { return Has("quiet"); }
  bool verbose() const { return Has("verbose"); }

 private:
  static const std::string kNone;
  const OptionSpec* FindLong(std::string_view name) const;
  const OptionSpec* FindShort(char letter) const;
  void Set(const OptionSpec& o, const std::string& value);
  std::string command_;
  std::vector<const OptionSpec*> specs_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> operands_;
};

// The one of `candidates` closest to a mistyped `given` (a letter left
// out, added, changed, or two swapped, at most two such slips and fewer
// than half its length), or "" when none is that close.
std::string Closest(std::string_view given, std::span<const std::string_view> candidates);

struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  std::span<const OptionSpec> options;  // besides the common ones
  bool levels;                          // -1 ... -9 too
  int (*run)(const Options& options);
};

int RunPack(const Options& options);
int RunList(const Options& options);
int RunTest(const Options& options);
int RunExtract(const Options& options);
int RunCompress(const Options& options);
int RunDecompress(const Options& options);

// The compression level given (--level N, -1 ... -9, --best): 1 to 9, or
// `fallback` when none was. Throws UsageError for any other N.
int LevelOption(const Options& options, std::string_view command, int fallback);
// The thread count given (--threads N): 0 (one per core, also when none
// was given) to 256. Throws UsageError for any other N.
int ThreadsOption(const Options& options, std::string_view command);

}  // namespace tools
