#pragma once
// The log's rate limit: a flood of one event must neither fill the log nor
// push the start lines out of it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace desk::log {

// Lines of one kind (the same text) in one minute, at most.
inline constexpr std::size_t linesPerMinute = 5;
// Kinds counted at once; texts of further kinds share one count.
inline constexpr std::size_t kindsCounted = 64;

// Decides which lines are written. A kind's minute starts with its first
// line; past `linesPerMinute` its lines are counted instead, and once its
// minute is over the count is written as a line of its own, before the next
// line of any kind, or as the process ends.
class Repeats {
 public:
  using Clock = std::chrono::steady_clock;

  struct Verdict {
    std::vector<std::string> summaries;  // to write first
    bool write = false;                  // whether the text itself is written
  };

  Verdict admit(std::string_view text, Clock::time_point now);

  // The counts of every kind with lines left out, its minute over or not,
  // for the last lines before the log ends; the counts start again.
  std::vector<std::string> drain();

 private:
  struct Kind {
    std::string name;
    Clock::time_point since;
    std::size_t written = 0;
    std::size_t leftOut = 0;
  };
  static std::string summaryOf(const Kind& kind);

  std::vector<Kind> kinds_;
};

}  // namespace desk::log
