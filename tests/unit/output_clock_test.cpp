// The frame clock on a clock of the test's own, and the one output built on
// it: frames at start + n/fps, skipped frames, stop with its goodbye, owners.
#include "output/clock.hpp"
#include "output/counters.hpp"
#include "output/output.hpp"
#include "output/ownership.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace desk::output {
namespace {

using namespace std::chrono_literals;

// Time moves only when the clock waits: each wait ends exactly at its
// deadline, plus `late` once when set (a stalled machine).
class StepWaiter final : public Waiter {
 public:
  Clock::time_point now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void waitUntil(Clock::time_point deadline) override {
    std::unique_lock lock(mu_);
    // Holds the clock once enough frames were seen, so the test can look.
    moved_.wait(lock, [this] { return !held_; });
    now_ = std::max(now_, deadline) + late_;
    late_ = {};
  }
  void lateBy(Clock::duration late) {
    std::lock_guard lock(mu_);
    late_ = late;
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mu_);
      held_ = held;
    }
    moved_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable moved_;
  Clock::time_point now_ = Clock::time_point{} + 1h;
  Clock::duration late_{};
  bool held_ = false;
};

// Frame times as the clock called them, until `count` were seen.
struct Recorder {
  Recorder(StepWaiter& w, std::size_t n) : waiter(w), count(n) {}
  StepWaiter& waiter;
  std::size_t count;
  std::mutex mu;
  std::condition_variable enough;
  std::vector<Clock::time_point> frames;
  std::uint64_t skipped = 0;

  void frame() {
    std::lock_guard lock(mu);
    frames.push_back(waiter.now());
    if (frames.size() == count) {
      waiter.hold(true);
      enough.notify_all();
    }
  }
  void wait() {
    std::unique_lock lock(mu);
    ASSERT_TRUE(enough.wait_for(lock, 10s, [this] { return frames.size() >= count; }));
  }
};

TEST(FrameClock, FramesAtStartPlusNOverFpsExactlyAndTheFirstAtOnce) {
  StepWaiter waiter;
  Recorder seen(waiter, 45);
  FrameClock clock(
      waiter, [&] { seen.frame(); }, [&](std::uint64_t n) { seen.skipped += n; });
  const auto started = waiter.now();
  clock.start(44);
  seen.wait();
  clock.stop();
  waiter.hold(false);
  ASSERT_GE(seen.frames.size(), 45u);
  EXPECT_EQ(seen.frames[0], started);
  // 44 frames a second exactly: frame 44 a whole second after frame 0.
  EXPECT_EQ(seen.frames[44] - started, 1s);
  EXPECT_EQ(seen.frames[1] - started, std::chrono::nanoseconds(22'727'272));
  EXPECT_EQ(seen.skipped, 0u);
}

// At 40 fps frames are due every 25 ms; the wait for frame 1 ends late.
TEST(FrameClock, LateFramesGoAtOnceUpToTwoPeriodsAndAreSkippedBeyond) {
  struct Case {
    const char* name;
    std::chrono::milliseconds late;
    std::array<std::chrono::milliseconds, 3> frames;  // when frames 1 to 3 go
    std::uint64_t skipped;
  };
  const Case cases[] = {
      // Frame 1 at 55 ms, frame 2 (due at 50 ms) right after it, then the grid.
      {"30 ms late", 30ms, {55ms, 55ms, 75ms}, 0},
      // Only the latest due frame goes at once; 1, 2 and 3 are left out.
      {"80 ms late", 80ms, {105ms, 125ms, 150ms}, 3},
  };
  for (const auto& c : cases) {
    StepWaiter waiter;
    Recorder seen(waiter, 4);
    FrameClock clock(
        waiter, [&] { seen.frame(); }, [&](std::uint64_t n) { seen.skipped += n; });
    const auto started = waiter.now();
    waiter.lateBy(c.late);
    clock.start(40);
    seen.wait();
    clock.stop();
    waiter.hold(false);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(seen.frames[i + 1] - started, c.frames[i]) << c.name << ", frame " << i + 1;
    }
    EXPECT_EQ(seen.skipped, c.skipped) << c.name;
  }
}

// Every datagram the output sends, in order.
struct Wire {
  std::mutex mu;
  std::vector<Datagram> sent;
  std::string_view failure;
  std::string_view send(const Datagram& d) {
    std::lock_guard lock(mu);
    sent.push_back(d);
    return failure;
  }
};

wire::OutputUpdate sacnUniverses(std::vector<std::uint8_t> active) {
  wire::OutputUpdate update;
  std::vector<wire::RouteEntry> routes;
  for (std::uint32_t u = 1; u <= 99; ++u) routes.push_back({wire::RouteProtocol::sacn, u});
  update.routes = routes;
  update.active = std::move(active);
  return update;
}

TEST(Output, StopSendsTheTerminatingPacketsAfterTheLastFrameAndNothingFollows) {
  StepWaiter waiter;
  Wire sink;
  Output output(waiter, [&](std::span<const Datagram* const> frame, const wire::SourceSetting&,
                            std::span<std::string_view> failures) {
    for (std::size_t i = 0; i < frame.size(); ++i) failures[i] = sink.send(*frame[i]);
  });
  output.apply(sacnUniverses({1, 2}));
  output.start();
  for (int i = 0; i < 1000; ++i) {
    if (output.stats().framesSent >= 3) break;
    std::this_thread::sleep_for(1ms);
  }
  output.stop();
  std::size_t stoppedAt;
  {
    std::lock_guard lock(sink.mu);
    stoppedAt = sink.sent.size();
  }
  std::this_thread::sleep_for(20ms);
  std::lock_guard lock(sink.mu);
  EXPECT_EQ(sink.sent.size(), stoppedAt) << "no frame after the stop";
  ASSERT_GE(sink.sent.size(), 7u);
  // Discovery first, then per universe data numbered 1, 2, ..., then three
  // terminating packets each, continuing the numbers without a gap.
  std::map<std::uint8_t, std::vector<std::uint8_t>> numbers;
  for (const auto& d : sink.sent) {
    if (d.announcement) continue;
    numbers[d.bytes[wire::e131At::universe + 1]].push_back(d.bytes[wire::e131At::sequence]);
  }
  for (const auto& [universe, list] : numbers) {
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], i % 255 + 1) << "universe " << int(universe);
  }
  for (std::size_t i = sink.sent.size() - 6; i < sink.sent.size(); ++i) {
    EXPECT_TRUE(sink.sent[i].bytes[wire::e131At::options] & wire::streamTerminated);
  }
  EXPECT_FALSE(output.stats().running);
}

TEST(Output, BurstSendsWhileStoppedAndCountsFailuresWithTheirText) {
  StepWaiter waiter;
  Wire sink;
  sink.failure = "Socket paket neodeslal.";
  Output output(waiter, [&](std::span<const Datagram* const> frame, const wire::SourceSetting&,
                            std::span<std::string_view> failures) {
    for (std::size_t i = 0; i < frame.size(); ++i) failures[i] = sink.send(*frame[i]);
  });
  auto update = sacnUniverses({5});
  output.apply(update);
  output.burst(4);
  auto stats = output.stats();
  EXPECT_EQ(sink.sent.size(), 4u);
  EXPECT_EQ(stats.framesSent, 4u);
  EXPECT_EQ(stats.packetsFailed, 4u);
  EXPECT_EQ(stats.failedPerSecond, 4u);
  EXPECT_EQ(stats.lastError, "Socket paket neodeslal.");
  EXPECT_EQ(stats.lastLabel, "") << "no destination has worked yet";
  EXPECT_FALSE(stats.running);

  sink.failure = {};
  wire::OutputUpdate unusable;
  unusable.source = wire::SourceSetting{wire::SourceKind::unusable, {}};
  output.apply(unusable);
  output.burst(1);
  EXPECT_EQ(sink.sent.size(), 4u) << "nothing leaves from a source the page refused";
  EXPECT_EQ(output.stats().lastError, "IP tohoto počítače a maska musí být IPv4. Maska je třeba 255.255.255.0.");
}

TEST(Counters, LastErrorIsTheLastJobsLastLabelJoinsTheSentOnes) {
  Counters counters;
  const auto at = Counters::Clock::time_point{} + 1h;
  counters.frame(at, {{"A", ""}, {"B", ""}});
  EXPECT_EQ(counters.stats(at).lastLabel, "A, B");
  counters.frame(at, {{"C", "bad"}});
  EXPECT_EQ(counters.stats(at).lastLabel, "A, B") << "all failed: the last that worked stays";
  EXPECT_EQ(counters.stats(at).lastError, "bad");
  counters.frame(at, {{"C", "bad"}, {"D", ""}});
  EXPECT_EQ(counters.stats(at).lastError, "");
  counters.frame(at, {});
  EXPECT_EQ(counters.stats(at).lastLabel, "") << "an empty frame";
  const auto s = counters.stats(at + 1001ms);
  EXPECT_EQ(s.framesPerSecond, 0u) << "the window is one second";
  EXPECT_EQ(s.framesSent, 4u);
  EXPECT_EQ(s.packetsSent, 3u);
  EXPECT_EQ(s.packetsFailed, 2u);
}

TEST(Ownership, TheNewestClaimOwnsAndOnlyTheOwnersCloseLeavesNone) {
  Ownership owners;
  std::vector<int> replaced;
  owners.claim(1, [&] { replaced.push_back(1); });
  owners.claim(1, [&] { replaced.push_back(1); });
  EXPECT_TRUE(replaced.empty()) << "claiming again replaces nobody";
  owners.claim(2, [&] { replaced.push_back(2); });
  EXPECT_EQ(replaced, std::vector<int>{1}) << "the first owner is told once";
  EXPECT_FALSE(owners.owns(1));
  EXPECT_TRUE(owners.owns(2));
  EXPECT_FALSE(owners.release(1)) << "the replaced one closing changes nothing";
  EXPECT_TRUE(owners.owns(2));
  EXPECT_TRUE(owners.release(2));
  EXPECT_FALSE(owners.owns(2));
  EXPECT_FALSE(owners.release(2));
  owners.claim(3, [] {});
  EXPECT_EQ(replaced, std::vector<int>{1}) << "a released owner is not told again";
}

}  // namespace
}  // namespace desk::output
