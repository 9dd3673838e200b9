#include "log/log.hpp"
#include "log/repeats.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace desk::log {
namespace {

using namespace std::chrono;

TEST(Log, LineHasUtcStampAndOneLine) {
  const auto when = sys_days{year{2026} / 12 / 5} + hours{7} + minutes{4} + seconds{9} + milliseconds{21};
  EXPECT_EQ(line(when, "start"), "2026-12-05T07:04:09.021Z start\n");
  EXPECT_EQ(line(when, "a\nb\rc\td"), "2026-12-05T07:04:09.021Z a b c d\n");
  EXPECT_EQ(line(when, "Ukončení"), "2026-12-05T07:04:09.021Z Ukončení\n");
  const std::string longText(5000, 'x');
  EXPECT_LT(line(when, longText).size(), 500u);
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file moves aside once it would pass the size, so the two together stay bounded.
TEST(Log, RotatesAtItsSize) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("desk-log-test-" + std::to_string(system_clock::now().time_since_epoch().count()));
  std::filesystem::remove_all(dir);
  const auto logDir = dir / "stav ščř";
  open(logDir.string());
  ASSERT_EQ(path(), (logDir / "desk.log").string());
  const std::string text(100, 'e');
  const std::size_t lineSize = line(system_clock::now(), text).size();
  const std::size_t perFile = rotateSize / lineSize;
  for (std::size_t i = 0; i < perFile + 5; ++i) write(text);
  const auto current = std::filesystem::file_size(logDir / "desk.log");
  const auto older = std::filesystem::file_size(logDir / "desk.log.1");
  EXPECT_EQ(older, perFile * lineSize);
  EXPECT_EQ(current, 5 * lineSize);
  for (std::size_t i = 0; i < 2 * perFile; ++i) write(text);
  EXPECT_LE(std::filesystem::file_size(logDir / "desk.log"), rotateSize);
  EXPECT_LE(std::filesystem::file_size(logDir / "desk.log.1"), rotateSize);
  EXPECT_EQ(readAll(logDir / "desk.log").substr(0, lineSize).substr(24), " " + text + "\n");
  open("");
  event("nowhere");
  EXPECT_EQ(path(), "");
  std::filesystem::remove_all(dir);
}

// A flood of one line: five a minute, then one count; other lines are
// written meanwhile.
TEST(Log, RepeatsAreSummarisedOncePerMinute) {
  Repeats repeats;
  const auto start = Repeats::Clock::now();
  struct Step {
    seconds at;
    const char* text;
    bool written;
    std::vector<std::string> summaries;
  };
  const std::vector<Step> steps = {
      {0s, "output socket closed: text message", true, {}},
      {1s, "output socket closed: unknown version", true, {}},
      {2s, "output socket closed: text message", true, {}},
      {3s, "output socket closed: text message", true, {}},
      {4s, "output socket closed: text message", true, {}},
      {5s, "output socket closed: text message", true, {}},
      {5s, "output socket closed: text message", false, {}},
      {6s, "start in the background", true, {}},
      {7s, "output socket closed: text message", false, {}},
      {59s, "output socket closed: text message", false, {}},
      // The socket kind's minute is over: its count comes before the next line.
      {60s,
       "listening on 127.0.0.1:47621",
       true,
       {"left out 3 more in the minute: output socket closed: text message"}},
      {61s, "output socket closed: text message", true, {}},
  };
  for (const auto& step : steps) {
    const auto verdict = repeats.admit(step.text, start + step.at);
    EXPECT_EQ(verdict.write, step.written) << step.at.count() << " s: " << step.text;
    EXPECT_EQ(verdict.summaries, step.summaries) << step.at.count() << " s: " << step.text;
  }
}

// A process that ends within the minute still writes its counts, once.
TEST(Log, DrainGivesTheCountsOfTheMinuteUnderWay) {
  Repeats repeats;
  const auto now = Repeats::Clock::now();
  for (int i = 0; i < 8; ++i) repeats.admit("answered 503: 8 output sockets are open", now);
  repeats.admit("quit: asked by /quit", now);
  EXPECT_EQ(repeats.drain(),
            (std::vector<std::string>{"left out 3 more in the minute: answered 503: 8 output sockets are open"}));
  EXPECT_TRUE(repeats.drain().empty());
  EXPECT_FALSE(repeats.admit("answered 503: 8 output sockets are open", now).write) << "the minute's limit holds";
}

// Texts that name a path are all different; past the counted kinds they share one count.
TEST(Log, KindsAreBounded) {
  Repeats repeats;
  const auto now = Repeats::Clock::now();
  std::size_t written = 0;
  for (int i = 0; i < 1000; ++i) written += repeats.admit("answered 503 to GET /x" + std::to_string(i), now).write;
  EXPECT_EQ(written, kindsCounted + linesPerMinute);
  const auto later = repeats.admit("quit: asked by /quit", now + minutes(1));
  EXPECT_TRUE(later.write);
  ASSERT_EQ(later.summaries.size(), 1u);
  EXPECT_EQ(later.summaries[0], "left out " + std::to_string(1000 - written) + " more in the minute: other events");
}

}  // namespace
}  // namespace desk::log
