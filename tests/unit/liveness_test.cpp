#include "liveness/liveness.hpp"

#include <gtest/gtest.h>

namespace desk::liveness {
namespace {

using std::chrono::milliseconds;

TEST(Watchdog, LimitsAreStrict) {
  const Clock::time_point start{};
  struct Case {
    const char* name;
    milliseconds lastBeat;  // after start
    bool seenBeat;
    milliseconds now;  // after start
    bool exits;
  };
  const Case cases[] = {
      {"no beat, exactly 15 s", milliseconds(0), false, milliseconds(15000), false},
      {"no beat, just past 15 s", milliseconds(0), false, milliseconds(15001), true},
      {"no beat, 10 s", milliseconds(0), false, milliseconds(10000), false},
      {"beat at 10 s, checked at 15.5 s", milliseconds(10000), true, milliseconds(15500), false},
      {"beat at 10 s, exactly 6 s later", milliseconds(10000), true, milliseconds(16000), false},
      {"beat at 10 s, just past 6 s", milliseconds(10000), true, milliseconds(16001), true},
      {"beat at 1 s, checked at 7.5 s, before grace ends", milliseconds(1000), true, milliseconds(7500), true},
      {"beat 5 s ago", milliseconds(30000), true, milliseconds(35000), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shouldExit(start, start + c.lastBeat, c.seenBeat, start + c.now), c.exits) << c.name;
  }
}

}  // namespace
}  // namespace desk::liveness
