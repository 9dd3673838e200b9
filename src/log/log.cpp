#include "log/log.hpp"

#include "log/repeats.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <mutex>

namespace desk::log {
namespace {

// Long enough for any event; a runaway text (an exception's message) is cut.
constexpr std::size_t maxTextLength = 400;

struct LogFile {
  std::mutex mu;
  std::string path;
  std::uint64_t size = 0;
  Repeats repeats;
};

LogFile& logFile() {
  static LogFile file;
  return file;
}

}  // namespace

void open(const std::string& directory) {
  auto& file = logFile();
  std::lock_guard lock(file.mu);
  file.path.clear();
  if (directory.empty() || !platform::makeDirectories(directory, 0700)) return;
  file.path = directory + platform::pathSeparator + "desk.log";
  file.size = platform::fileSize(file.path);
}

std::string path() {
  auto& file = logFile();
  std::lock_guard lock(file.mu);
  return file.path;
}

std::string line(std::chrono::system_clock::time_point when, std::string_view text) {
  using namespace std::chrono;
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<milliseconds>(when - day)};
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  std::string out = stamp;
  for (const char c : text.substr(0, maxTextLength)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  out += '\n';
  return out;
}

namespace {

// Appends one line; the caller holds the file's lock.
void append(LogFile& file, std::string_view text) {
  const std::string entry = line(std::chrono::system_clock::now(), text);
  if (file.size + entry.size() > rotateSize) {
    platform::replaceFile(file.path, file.path + ".1");
    file.size = 0;
  }
  if (platform::appendToFile(file.path, entry)) file.size += entry.size();
}

}  // namespace

void event(std::string_view text) noexcept {
  try {
    auto& file = logFile();
    std::lock_guard lock(file.mu);
    if (file.path.empty()) return;
    const auto verdict = file.repeats.admit(text, Repeats::Clock::now());
    for (const auto& summary : verdict.summaries) append(file, summary);
    if (verdict.write) append(file, text);
  } catch (...) {
    // Out of memory while logging: the event is lost, the service goes on.
  }
}

void flushSummaries() noexcept {
  try {
    auto& file = logFile();
    std::lock_guard lock(file.mu);
    if (file.path.empty()) return;
    for (const auto& summary : file.repeats.drain()) append(file, summary);
  } catch (...) {
    // As in event().
  }
}

void write(std::string_view text) noexcept {
  try {
    auto& file = logFile();
    std::lock_guard lock(file.mu);
    if (!file.path.empty()) append(file, text);
  } catch (...) {
    // As in event().
  }
}

}  // namespace desk::log
