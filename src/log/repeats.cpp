#include "log/repeats.hpp"

#include <algorithm>
#include <string>

namespace desk::log {
namespace {

constexpr std::string_view otherKinds = "other events";

// Lines of one kind repeat one another; a long text is told by its start.
std::string_view kindOf(std::string_view text) {
  return text.substr(0, 160);
}

}  // namespace

std::string Repeats::summaryOf(const Kind& kind) {
  return "left out " + std::to_string(kind.leftOut) + " more in the minute: " + kind.name;
}

Repeats::Verdict Repeats::admit(std::string_view text, Clock::time_point now) {
  Verdict verdict;
  std::erase_if(kinds_, [&](const Kind& kind) {
    if (now - kind.since < std::chrono::minutes(1)) return false;
    if (kind.leftOut > 0) verdict.summaries.push_back(summaryOf(kind));
    return true;
  });
  std::string_view name = kindOf(text);
  auto kind = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.name == name; });
  if (kind == kinds_.end() && kinds_.size() >= kindsCounted) {
    name = otherKinds;
    kind = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.name == name; });
  }
  if (kind == kinds_.end()) kind = kinds_.insert(kinds_.end(), Kind{std::string(name), now});
  if (kind->written < linesPerMinute) {
    ++kind->written;
    verdict.write = true;
  } else {
    ++kind->leftOut;
  }
  return verdict;
}

std::vector<std::string> Repeats::drain() {
  std::vector<std::string> summaries;
  for (auto& kind : kinds_) {
    if (kind.leftOut == 0) continue;
    summaries.push_back(summaryOf(kind));
    kind.leftOut = 0;
  }
  return summaries;
}

}  // namespace desk::log
