/*
 * Parses a command's arguments against tables of option specs, suggests a close name for an
 * unknown long option, and prints escaped messages on standard error. Constructing Options runs
 * the whole scan and throws UsageError on the first mistake, so a command holding an Options has
 * either well-formed arguments or a request for help that cut the scan short. Values stay raw
 * strings in the map; LevelOption and ThreadsOption check and convert them on request.
 */
#include "tools/commands/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bundle/dos_names.h"
#include "installer_file/code_page.h"

namespace tools {

// The installer file's reading and writing, which the commands are made of.
using namespace installer_file;

std::string Printable(std::string_view text) {
  return cp437::Utf8Locale() ? cp437::EscapeUtf8ForDisplay(text) : bundle::EscapeForDisplay(text);
}

// The message is an argument and not the format, so a '%' in a file name is printed as it stands.
void Report(const std::string& message) { std::fprintf(stderr, "veld: %s\n", Printable(message).c_str()); }

const OptionSpec kCommonOptions[3] = {
    {'h', "help", nullptr},
    {'q', "quiet", nullptr},
    {'v', "verbose", nullptr},
};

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
    // These point into the callers' tables and are not copies. When two specs share a letter or
    // name, the one from the earlier table wins, since the lookups return the first match.
    for (const OptionSpec& o : t) specs_.push_back(&o);
  }
  bool options_done = false;
  for (size_t i = 0; i < args.size() && !help(); ++i) {
    const std::string& a = args[i];
    // The size test makes "" and "-" operands and guarantees that a[1] exists in the branches
    // below.
    if (options_done || a.size() < 2 || a[0] != '-') {
      operands_.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a[1] == '-') {
      const size_t eq = a.find('=');
      const std::string given = a.substr(0, eq);
      const OptionSpec* o = FindLong(std::string_view(given).substr(2));
      if (o == nullptr) {
        std::vector<std::string_view> names;
        for (const OptionSpec* spec : specs_) {
          // Specs with only a letter, such as the level digits, have a null name, which must not
          // become a string_view.
          if (spec->name != nullptr) names.push_back(spec->name);
        }
        const std::string near = Closest(std::string_view(given).substr(2), names);
        throw UsageError(command_ + ": unknown option " + given + (near.empty() ? "" : "; did you mean --" + near + "?"));
      }
      if (o->value == nullptr && eq != std::string::npos) throw UsageError(command_ + ": " + given + " takes no value");
      if (o->value != nullptr && eq == std::string::npos && i + 1 == args.size()) {
        throw UsageError(command_ + ": " + given + " needs " + o->value);
      }
      // A following argument is taken as the value even if it starts with '-', so "--" there is a
      // value and does not end the options.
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
          // In -fC DIR, f is a flag and the loop moves on to C, which ends the cluster and takes
          // DIR.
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
        break;
      }
    }
  }
  // Checked after the scan because the two may come in either order; a request for help overrides
  // the conflict.
  if (!help() && quiet() && verbose()) throw UsageError(command_ + ": -q and -v together");
}

std::string Closest(std::string_view given, std::span<const std::string_view> candidates) {
  // Optimal string alignment distance: edits and swaps of neighbours.
  const auto distance = [](std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i bytes of a into the first j bytes of b; row and
    // column 0 are pure insertions and deletions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      for (size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
        // A swap of neighbours costs 1: for "ab" and "ba" the line above gives 2, and d[0][0] + 1
        // lowers it to 1.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
    return d[a.size()][b.size()];
  };
  std::string best;
  size_t best_distance = 3;
  for (const std::string_view c : candidates) {
    const size_t n = distance(given, c);
    // Starting from 3 limits the distance to 2, and the second test asks more of short names: two
    // slips need a name of at least 5 bytes. On a tie the earlier candidate stays.
    if (n < best_distance && 2 * n < c.size()) {
      best_distance = n;
      best = std::string(c);
    }
  }
  return best;
}

// Returns a reference, either into the map or to fallback itself, so a temporary passed as
// fallback must be copied from within the same expression.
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

void Options::Set(const OptionSpec& o, const std::string& value) {
  values_[o.key != nullptr ? o.key : o.name] = o.sets != nullptr ? o.sets : value;
}

int LevelOption(const Options& options, std::string_view command, int fallback) {
  if (!options.Has("level")) return fallback;
  const std::string& v = options.Value("level");
  // The size test comes first, so v[0] is read only when it exists; it also refuses "10" and "05".
  if (v.size() != 1 || v[0] < '1' || v[0] > '9') {
    throw UsageError(std::string(command) + ": the level is 1 to 9, not \"" + v + "\"");
  }
  return v[0] - '0';
}

int ThreadsOption(const Options& options, std::string_view command) {
  if (!options.Has("threads")) return 0;
  const std::string& v = options.Value("threads");
  int n = 0;
  // Multiplying only while n is at most 256 keeps it at 2569 or below, so a long run of digits
  // cannot overflow. Leading zeros are accepted: "008" is 8.
  for (const char c : v) n = c >= '0' && c <= '9' && n <= 256 ? 10 * n + (c - '0') : 1000;
  if (v.empty() || n > 256) {
    throw UsageError(std::string(command) + ": the thread count is 0 to 256, not \"" + v + "\"");
  }
  return n;
}

}  // namespace tools
