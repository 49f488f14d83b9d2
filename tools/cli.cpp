/*
 * Prints messages on standard error with their bytes escaped, and turns a command's arguments into
 * a map of option values and a list of operands. The Options constructor does the whole scan: it
 * gathers pointers to the option specs, looks each option up through FindLong or FindShort and
 * stores it through Set, under a key that shorthands share with the option they stand for.
 * LevelOption and ThreadsOption read that map later, so a bad number is reported only when a
 * command asks for it.
 */
#include "tools/cli.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_names.h"
#include "tools/code_page.h"

namespace tools {

// strerror may reuse its buffer on a later call; the concatenation copies the text at once.
std::string ErrnoText(const std::string& name, int err) { return name + ": " + std::strerror(err); }

std::string Printable(std::string_view text) {
  return cp437::Utf8Locale() ? cp437::EscapeUtf8ForDisplay(text) : platform::EscapeForDisplay(text);
}

void Report(const std::string& message) { std::fprintf(stderr, "veld: %s\n", Printable(message).c_str()); }

const OptionSpec kCommonOptions[3] = {
    {'h', "help", nullptr},
    {'q', "quiet", nullptr},
    {'v', "verbose", nullptr},
};

// With a null value field these are flags, so a digit does not end a cluster: -19 stores level 1,
// then 9, and 9 stays.
const OptionSpec kLevelDigits[9] = {
    {'1', nullptr, nullptr, "level", "1"}, {'2', nullptr, nullptr, "level", "2"},
    {'3', nullptr, nullptr, "level", "3"}, {'4', nullptr, nullptr, "level", "4"},
    {'5', nullptr, nullptr, "level", "5"}, {'6', nullptr, nullptr, "level", "6"},
    {'7', nullptr, nullptr, "level", "7"}, {'8', nullptr, nullptr, "level", "8"},
    {'9', nullptr, nullptr, "level", "9"},
};

const std::string Options::kNone;

Options::Options(std::string_view command, const std::vector<std::string>& args,
                 std::initializer_list<std::span<const OptionSpec>> tables)
    : command_(command) {
  for (const std::span<const OptionSpec>& t : tables) {
    for (const OptionSpec& o : t) specs_.push_back(&o);
  }
  bool options_done = false;
  // The scan ends after the argument that asks for help, so mistakes in later arguments go
  // unreported.
  for (size_t i = 0; i < args.size() && !help(); ++i) {
    const std::string& a = args[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      operands_.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a[1] == '-') {
      // Without an '=', eq is npos and substr keeps the whole argument; --output=OUT gives
      // --output here and OUT as the value below.
      const size_t eq = a.find('=');
      const std::string given = a.substr(0, eq);
      const OptionSpec* o = FindLong(std::string_view(given).substr(2));
      if (o == nullptr) throw UsageError(command_ + ": unknown option " + given);
      if (o->value == nullptr && eq != std::string::npos) throw UsageError(command_ + ": " + given + " takes no value");
      if (o->value != nullptr && eq == std::string::npos && i + 1 == args.size()) {
        throw UsageError(command_ + ": " + given + " needs " + o->value);
      }
      // Only the last case advances i, and the check above has made sure that an argument follows.
      Set(*o, o->value == nullptr ? "" : eq != std::string::npos ? a.substr(eq + 1) : args[++i]);
    } else {
      for (size_t j = 1; j < a.size(); ++j) {
        const OptionSpec* o = FindShort(a[j]);
        const std::string given = std::string("-") + a[j];
        if (o == nullptr) {
          throw UsageError(command_ + ": unknown option " + given + (a.size() > 2 ? " (in " + a + ")" : ""));
        }
        if (o->value == nullptr) {
          Set(*o, "");
          continue;
        }
        // The rest of the cluster is the value (-CDIR), else the next argument.
        if (j + 1 < a.size()) {
          Set(*o, a.substr(j + 1));
        } else if (i + 1 < args.size()) {
          Set(*o, args[++i]);
        } else {
          throw UsageError(command_ + ": " + given + " needs " + o->value);
        }
        // The value used up the rest of the cluster, so none of its letters may be read as
        // options.
        break;
      }
    }
  }
  if (!help() && quiet() && verbose()) throw UsageError(command_ + ": -q and -v together");
}

const std::string& Options::Value(std::string_view key, const std::string& fallback) const {
  const auto it = values_.find(std::string(key));
  return it == values_.end() ? fallback : it->second;
}

const OptionSpec* Options::FindLong(std::string_view name) const {
  for (const OptionSpec* o : specs_) {
    if (o->name != nullptr && name == o->name) return o;
  }
  return nullptr;
}

const OptionSpec* Options::FindShort(char letter) const {
  for (const OptionSpec* o : specs_) {
    if (o->letter != '\0' && o->letter == letter) return o;
  }
  return nullptr;
}

// For -9 the key is "level" and sets is "9", so the value passed in is ignored. A spec without a
// key must have a name, as a null pointer cannot become a map key.
void Options::Set(const OptionSpec& o, const std::string& value) {
  values_[o.key != nullptr ? o.key : o.name] = o.sets != nullptr ? o.sets : value;
}

int LevelOption(const Options& options, std::string_view command, int fallback) {
  if (!options.Has("level")) return fallback;
  const std::string& v = options.Value("level");
  if (v.size() != 1 || v[0] < '1' || v[0] > '9') {
    throw UsageError(std::string(command) + ": the level is 1 to 9, not \"" + v + "\"");
  }
  return v[0] - '0';
}

int ThreadsOption(const Options& options, std::string_view command) {
  if (!options.Has("threads")) return 0;
  const std::string& v = options.Value("threads");
  int n = 0;
  // Any character that is not a digit makes n 1000, and being above 256 it stays there: "1x2" goes
  // 1, 1000, 1000 and is refused. An empty string would leave n at 0, hence its own test below.
  for (const char c : v) n = c >= '0' && c <= '9' && n <= 256 ? 10 * n + (c - '0') : 1000;
  if (v.empty() || n > 256) {
    throw UsageError(std::string(command) + ": the thread count is 0 to 256, not \"" + v + "\"");
  }
  return n;
}

}  // namespace tools
