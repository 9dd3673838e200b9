#pragma once
// The service's own small log: one line per event with a UTC time stamp, in
// one file per user that is kept below a fixed size. Events only: never the
// contents of packets or files.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace desk::log {

// Past this size the file is moved to "desk.log.1" (replacing the older one)
// and a fresh one begins, so both together stay under twice this.
inline constexpr std::uint64_t rotateSize = 256 * 1024;

// Writes from now on to "desk.log" in `directory`, which is created when
// missing. With an empty directory nothing is written.
void open(const std::string& directory);

// The path of the log file; empty before open().
std::string path();

// Appends one line, unless lines of its kind come too often (see
// repeats.hpp). Never throws; a log that cannot be written is skipped.
void event(std::string_view text) noexcept;

// Writes the counts of the lines the rate limit has left out so far: the
// last lines of a process that ends.
void flushSummaries() noexcept;

// Appends one line without the rate limit.
void write(std::string_view text) noexcept;

// "2026-12-15T21:40:19.123Z <text>\n", the text on one line of bounded length.
std::string line(std::chrono::system_clock::time_point when, std::string_view text);

}  // namespace desk::log
