// The frame clock on a clock of the test's own, and the one output built on
// it: frames at start + n/fps, late and skipped frames by the rule shared
// with the page, stop with its goodbye, owners.
#include "output/clock.hpp"
#include "output/counters.hpp"
#include "output/output.hpp"
#include "output/ownership.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace desk::output {
namespace {

using namespace std::chrono_literals;

// Time moves only when the clock waits: each wait ends exactly at its
// deadline.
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
    // A deadline already past leaves the time as it is, so time cannot run backwards.
    now_ = std::max(now_, deadline);
  }
  // The flag changes under the lock that waitUntil() checks it under, so a thread about to sleep
  // cannot miss the wake-up.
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

  // Runs on the clock's thread while the test sleeps in wait(). It takes the waiter's lock while
  // holding mu; the waiter does not call back into the recorder, so the two locks are not taken in
  // the opposite order.
  void frame() {
    std::lock_guard lock(mu);
    frames.push_back(waiter.now());
    // Equal, not at least: the hold is set once, so a frame that comes after the test let the
    // clock go cannot hold it again.
    if (frames.size() == count) {
      waiter.hold(true);
      enough.notify_all();
    }
  }
  void wait() {
    std::unique_lock lock(mu);
    // A timeout leaves only this function; the test's own check of the frame count then ends it.
    ASSERT_TRUE(enough.wait_for(lock, 10s, [this] { return frames.size() >= count; }));
  }
};

TEST(FrameClock, FramesAtStartPlusNOverFpsExactlyAndTheFirstAtOnce) {
  StepWaiter waiter;
  Recorder seen(waiter, 45);
  FrameClock clock(
      waiter, [&] { seen.frame(); }, [&](std::uint64_t n) { seen.skipped += n; });
  // Read before start(): nothing waits yet, so the time stands still and frame 0 must carry
  // exactly this moment.
  const auto started = waiter.now();
  clock.start(44);
  seen.wait();
  // The clock's thread is held in its wait here, so stop() has to return without waiting for it.
  // Letting it go first would allow further frames.
  clock.stop();
  waiter.hold(false);
  ASSERT_GE(seen.frames.size(), 45u);
  EXPECT_EQ(seen.frames[0], started);
  // 44 frames a second exactly: frame 44 a whole second after frame 0.
  EXPECT_EQ(seen.frames[44] - started, 1s);
  // A second over 44 is 22 727 272.7 ns, cut to whole nanoseconds. Adding up that cut step 44
  // times would give 999 999 968 ns, 32 short of the second checked above, so each frame has to be
  // reckoned from the start.
  EXPECT_EQ(seen.frames[1] - started, std::chrono::nanoseconds(22'727'272));
  EXPECT_EQ(seen.skipped, 0u);
}

// Waits end only at the listed moments: a wait ends at the first of them at
// or after its deadline. Once none is left the clock is held until the test
// lets it go.
class WakeWaiter final : public Waiter {
 public:
  WakeWaiter(Clock::time_point start, std::vector<Clock::time_point> wakes) : now_(start), wakes_(std::move(wakes)) {}
  Clock::time_point now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  // With wakes at 10 and 40 ms, a deadline of 25 passes over 10 and ends at 40, 15 ms late; a
  // deadline of 40 is met exactly. Wakes passed over are used up, so the list must be in rising
  // order.
  void waitUntil(Clock::time_point deadline) override {
    std::unique_lock lock(mu_);
    while (next_ < wakes_.size() && wakes_[next_] < deadline) ++next_;
    if (next_ < wakes_.size()) {
      now_ = wakes_[next_++];
      return;
    }
    // The time stays where it is and the thread is parked, so the list of frames has settled when
    // waitSpent() returns true.
    spent_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  bool waitSpent() {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [this] { return spent_; });
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  Clock::time_point now_;
  std::vector<Clock::time_point> wakes_;
  std::size_t next_ = 0;
  bool spent_ = false;
  bool released_ = false;
};

// The late-frame rule the page's frame pump applies too: the cases of
// tests/fixtures/rules.json, times in ms.
TEST(FrameClock, LateFramesFollowTheRuleSharedWithThePage) {
  std::ifstream file(DESK_FIXTURES "/rules.json");
  std::stringstream text;
  text << file.rdbuf();
  // A missing file leaves the text empty and parsing that throws, so the test cannot pass without
  // its cases.
  const auto cases = boost::json::parse(text.str()).at("lateFrames").at("cases").as_array();
  ASSERT_FALSE(cases.empty());
  const auto base = Clock::time_point{} + 1h;
  const auto at = [&](const boost::json::value& ms) {
    return base + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double, std::milli>(ms.to_number<double>()));
  };
  for (const auto& item : cases) {
    const auto& c = item.as_object();
    const std::string name(c.at("name").as_string());
    std::vector<Clock::time_point> wakes;
    for (const auto& w : c.at("wakes").as_array()) wakes.push_back(at(w));
    WakeWaiter waiter(at(c.at("start")), wakes);
    std::mutex mu;
    std::vector<double> sent;
    std::uint64_t skipped = 0;
    {
      // The callbacks use the locals above, and sent and skipped are read without the lock after
      // this block, so the clock must have ended its thread by the time it is destroyed.
      FrameClock clock(
          waiter,
          [&] {
            std::lock_guard lock(mu);
            // The time the frame really ran, not the one planned for it, so lateness shows in the
            // comparison.
            sent.push_back(std::chrono::duration<double, std::milli>(waiter.now() - base).count());
          },
          [&](std::uint64_t n) {
            std::lock_guard lock(mu);
            skipped += n;
          });
      clock.start(static_cast<std::uint8_t>(c.at("fps").as_int64()));
      ASSERT_TRUE(waiter.waitSpent()) << name;
      // Stopped while the thread is still parked: released first, it could run one more frame
      // before the stop.
      clock.stop();
      waiter.release();
    }
    std::vector<double> want;
    for (const auto& s : c.at("sent").as_array()) want.push_back(s.to_number<double>());
    EXPECT_EQ(sent, want) << name;
    EXPECT_EQ(skipped, static_cast<std::uint64_t>(c.at("skipped").as_int64())) << name;
  }
}

// Every packet the output sends, in order.
struct Wire {
  std::mutex mu;
  std::vector<Packet> sent;
  // Empty means the packet was sent; other text is the reason it failed. It is only a view, so the
  // text must outlive its use, as a literal does.
  std::string_view failure;
  std::string_view send(const Packet& d) {
    std::lock_guard lock(mu);
    sent.push_back(d);
    return failure;
  }
};

// All 99 universes have a route, but only the active ones send data: with {5} a burst frame holds
// a single packet.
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
  Output output(waiter, [&](std::span<const Packet* const> frame, const wire::SourceSetting&,
                            std::span<std::string_view> failures) {
    for (std::size_t i = 0; i < frame.size(); ++i) failures[i] = sink.send(*frame[i]);
  });
  output.apply(sacnUniverses({1, 2}));
  output.start();
  // Waits in real time for the output's thread. StepWaiter jumps from deadline to deadline, so
  // frames come as fast as that thread runs, and the loop gives up after 1000 tries.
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
  // Real time again, so that a stray frame from another thread would have a chance to arrive.
  std::this_thread::sleep_for(20ms);
  std::lock_guard lock(sink.mu);
  EXPECT_EQ(sink.sent.size(), stoppedAt) << "no frame after the stop";
  // Also keeps size() - 6 in the last loop from going below zero.
  ASSERT_GE(sink.sent.size(), 7u);
  // Discovery first, then per universe data numbered 1, 2, ..., then three
  // terminating packets each, continuing the numbers without a gap.
  std::map<std::uint8_t, std::vector<std::uint8_t>> numbers;
  for (const auto& d : sink.sent) {
    if (d.announcement) continue;
    // The universe is two bytes, high byte first, so + 1 picks the low one, enough to tell 1 from
    // 2.
    numbers[d.bytes[wire::e131At::universe + 1]].push_back(d.bytes[wire::e131At::sequence]);
  }
  for (const auto& [universe, list] : numbers) {
    // Index 254 wants 255 and index 255 wants 1 again: 0 is left out of the numbering.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], i % 255 + 1) << "universe " << int(universe);
  }
  // Two universes with three terminating packets each make the last six.
  for (std::size_t i = sink.sent.size() - 6; i < sink.sent.size(); ++i) {
    EXPECT_TRUE(sink.sent[i].bytes[wire::e131At::options] & wire::streamTerminated);
  }
  EXPECT_FALSE(output.stats().running);
}

TEST(Output, BurstSendsWhileStoppedAndCountsFailuresWithTheirText) {
  StepWaiter waiter;
  Wire sink;
  sink.failure = "Socket paket neodeslal.";
  Output output(waiter, [&](std::span<const Packet* const> frame, const wire::SourceSetting&,
                            std::span<std::string_view> failures) {
    for (std::size_t i = 0; i < frame.size(); ++i) failures[i] = sink.send(*frame[i]);
  });
  auto update = sacnUniverses({5});
  output.apply(update);
  // Without start() no other thread sends, and burst() is done when it returns, so the sink is
  // read without its lock.
  output.burst(4);
  auto stats = output.stats();
  EXPECT_EQ(sink.sent.size(), 4u);
  // A frame counts as sent even when its only packet failed; failures are counted by packet.
  EXPECT_EQ(stats.framesSent, 4u);
  EXPECT_EQ(stats.packetsFailed, 4u);
  EXPECT_EQ(stats.failedPerSecond, 4u);
  EXPECT_EQ(stats.lastError, "Socket paket neodeslal.");
  EXPECT_EQ(stats.lastLabel, "") << "no destination has worked yet";
  EXPECT_FALSE(stats.running);

  // The sink would accept packets again, so if none arrives, the source setting is what held them
  // back.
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
  // Each pair is a destination's label and its error, where an empty error means it was sent.
  counters.frame(at, {{"A", ""}, {"B", ""}});
  EXPECT_EQ(counters.stats(at).lastLabel, "A, B");
  counters.frame(at, {{"C", "bad"}});
  EXPECT_EQ(counters.stats(at).lastLabel, "A, B") << "all failed: the last that worked stays";
  EXPECT_EQ(counters.stats(at).lastError, "bad");
  counters.frame(at, {{"C", "bad"}, {"D", ""}});
  // The last entry decides: D went through, so the error clears although C failed in the same
  // frame.
  EXPECT_EQ(counters.stats(at).lastError, "");
  counters.frame(at, {});
  EXPECT_EQ(counters.stats(at).lastLabel, "") << "an empty frame";
  // The frames were all at `at`, so 1001 ms later they have left the window, while the totals
  // remain.
  const auto s = counters.stats(at + 1001ms);
  EXPECT_EQ(s.framesPerSecond, 0u) << "the window is one second";
  EXPECT_EQ(s.framesSent, 4u);
  // A, B and D were sent; C failed twice.
  EXPECT_EQ(s.packetsSent, 3u);
  EXPECT_EQ(s.packetsFailed, 2u);
}

TEST(Ownership, TheNewestClaimOwnsAndOnlyTheOwnersCloseLeavesNone) {
  Ownership owners;
  std::vector<int> replaced;
  owners.claim(1, [&] { replaced.push_back(1); });
  owners.claim(1, [&] { replaced.push_back(1); });
  EXPECT_TRUE(replaced.empty()) << "claiming again replaces nobody";
  // A claim by another id runs the callback that the present owner left with its own claim.
  owners.claim(2, [&] { replaced.push_back(2); });
  EXPECT_EQ(replaced, std::vector<int>{1}) << "the first owner is told once";
  EXPECT_FALSE(owners.owns(1));
  EXPECT_TRUE(owners.owns(2));
  // release() reports whether the id was the owner, so a caller can tell a real end of ownership
  // from a late close.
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
