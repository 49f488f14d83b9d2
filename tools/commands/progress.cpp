/*
 * Update drops calls that come before next_ and passes the rest to Draw, which rewrites one row on
 * standard error and sets shown_. Clear acts only while shown_ is set, so a run that never drew
 * writes no escape codes. Line clears the row before other output, and a later Update may draw it
 * again.
 */
#include "tools/commands/progress.h"

#include <cstdlib>

#include "tools/commands/cli.h"
#include "tools/host/file_system.h"

namespace tools {
namespace {

constexpr std::chrono::milliseconds kRedraw{200};

// Only a whole non-negative decimal number is taken: "250" gives 250 ms, while "250ms", "-1" or an
// empty value gives the default second.
std::chrono::milliseconds Delay() {
  if (const char* env = std::getenv("VELD_PROGRESS_DELAY_MS")) {
    char* end = nullptr;
    const long ms = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && ms >= 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(1000);
}

}  // namespace

std::string HumanBytes(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  // 1536 becomes 1.5 KiB; past TiB the number just grows.
  while (bytes >= 1024 && u < 4) {
    bytes /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[u]);
  return buf;
}

Progress::Progress(std::string label, bool quiet)
    : label_(std::move(label)), on_(!quiet && fs::TakesTerminalSequences(fs::StandardError())), start_(Clock::now()), stage_(start_) {
  delay_ = Delay();
  next_ = start_ + delay_;
  if (const int columns = on_ ? fs::TerminalColumns(fs::StandardError()) : 0; columns > 20) width_ = columns;
}

void Progress::Update(int64_t done, int64_t total) {
  if (!on_) return;
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + kRedraw;
  Draw(done, total, now);
}

void Progress::Draw(int64_t done, int64_t total, Clock::time_point now) {
  // The speed divides all of done by the stage's time, so done must count from the stage's start.
  const double seconds = std::chrono::duration<double>(now - stage_).count();
  std::string figures = HumanBytes(static_cast<double>(done));
  if (total > 0) {
    const int64_t percent = done >= total ? 100 : done * 100 / total;
    figures += " of " + HumanBytes(static_cast<double>(total)) + " (" + std::to_string(percent) + "%)";
  } else {
    figures += " so far";
  }
  if (seconds > 0) figures += ", " + HumanBytes(static_cast<double>(done) / seconds) + "/s";
  // One row only: a line that wraps could not be redrawn in place, so a
  // long label gives way from its start.
  std::string label = Printable(label_);
  // The 8 is "veld: " plus ": ", and the last column stays free: width 80 with 40 characters of
  // figures leaves 31 for the label.
  const size_t room = static_cast<size_t>(width_ - 1) > figures.size() + 8 ? width_ - 1 - figures.size() - 8 : 0;
  if (label.size() > room) label = room > 3 ? "..." + label.substr(label.size() - (room - 3)) : "";
  std::fprintf(stderr, "\rveld: %s: %s\033[K", label.c_str(), figures.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

void Progress::Line(std::FILE* to, const std::string& text) {
  Clear();
  // Keeps buffered standard output ahead of text sent to standard error.
  std::fflush(stdout);
  std::fprintf(to, "%s\n", text.c_str());
  std::fflush(to);
}

}  // namespace tools
