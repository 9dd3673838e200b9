#include "log/log.hpp"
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
  for (std::size_t i = 0; i < perFile + 5; ++i) event(text);
  const auto current = std::filesystem::file_size(logDir / "desk.log");
  const auto older = std::filesystem::file_size(logDir / "desk.log.1");
  EXPECT_EQ(older, perFile * lineSize);
  EXPECT_EQ(current, 5 * lineSize);
  for (std::size_t i = 0; i < 2 * perFile; ++i) event(text);
  EXPECT_LE(std::filesystem::file_size(logDir / "desk.log"), rotateSize);
  EXPECT_LE(std::filesystem::file_size(logDir / "desk.log.1"), rotateSize);
  EXPECT_EQ(readAll(logDir / "desk.log").substr(0, lineSize).substr(24), " " + text + "\n");
  open("");
  event("nowhere");
  EXPECT_EQ(path(), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace desk::log
