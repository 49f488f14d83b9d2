// The progress line of a long run: on a terminal (standard error is one)
// and not quiet, a labelled line with the bytes done, the percentage and
// the speed, redrawn in place. It appears only once the run has taken
// longer than a delay (a second; VELD_PROGRESS_DELAY_MS sets another), so
// quick runs print nothing extra. Anything else written while the line
// shows goes through Line (or follows Clear), so it never lands in the
// middle of it; the line is cleared at the end, however the run ends.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tools {

class Progress {
 public:
  // `label` says what runs ("test veld387.exe"); `quiet` keeps the line off.
  Progress(std::string label, bool quiet);
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `total` 0 or below: unknown, no percentage.
  void Update(int64_t done, int64_t total);
  // A new stage, with a speed of its own: drawn at its first update once
  // the delay has passed.
  void SetLabel(std::string label) {
    label_ = std::move(label);
    next_ = start_ + delay_;
    stage_ = Clock::now();
  }
  // Removes the line; the next Update draws it again.
  void Clear();
  // A whole line of other output to `to`, with the progress line out of
  // its way.
  void Line(std::FILE* to, const std::string& text);

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(int64_t done, int64_t total, Clock::time_point now);
  std::string label_;
  bool on_;
  bool shown_ = false;
  int width_ = 80;
  Clock::time_point start_;
  Clock::time_point stage_;  // where the speed is counted from
  Clock::duration delay_;
  Clock::time_point next_;  // no drawing before this
};

// "12.3 MiB", "512 B": a byte count as the progress line shows it.
std::string HumanBytes(double bytes);

}  // namespace tools
