// The output's sACN priorities: the packet priority in every sACN packet, and
// per universe a per-address priority stream (start code 0xDD) that shares
// the data packets' numbering, goes right before them when due and ends with
// their terminating packets.
#include "net/endpoints.hpp"
#include "output/plan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace desk::output {
namespace {

using namespace std::chrono_literals;
using wire::RouteProtocol;

// A fixed start: each test passes its times in as offsets from it, so a second's cadence is
// checked without any waiting.
const auto t0 = Clock::time_point{} + 1h;

// A fixture's six addresses from 10 at 150, every other address 0.
wire::Slots fixtureAt150() {
  wire::Slots priorities{};
  // Addresses count from 1 and slots from 0, so addresses 10 to 15 fill slots 9 to 14.
  for (std::size_t address = 10; address <= 15; ++address) priorities[address - 1] = 150;
  return priorities;
}

wire::OutputUpdate withPriorities(std::vector<wire::UniverseAddressPriorities> set) {
  wire::OutputUpdate update;
  update.addressPriorities = std::move(set);
  return update;
}

// Page universe n active and routed to sACN universe 10 n, with priorities.
OutputPlan sacnPlan(std::vector<std::uint8_t> active, std::vector<wire::UniverseAddressPriorities> set) {
  wire::OutputUpdate update = withPriorities(std::move(set));
  update.active = std::move(active);
  // Routes go by position: the first entry belongs to page universe 1. All three are routed, 1 to
  // 10, 2 to 20 and 3 to 30, but only the universes in active send anything.
  update.routes.emplace();
  for (std::uint32_t n = 1; n <= 3; ++n) update.routes->push_back({RouteProtocol::sacn, 10 * n});
  OutputPlan plan;
  plan.apply(update);
  return plan;
}

// One packet as the cases read it, e.g. "priorities 20 #1": what its slots
// carry ("goodbye" for Stream_Terminated), its sACN universe and sequence.
std::string describe(const Packet& packet) {
  // Announcements are told apart first, since a discovery packet goes to the sACN port too but is
  // not laid out as a data packet.
  if (packet.announcement) return "discovery";
  if (packet.port != net::sacnPort) return "artnet";
  const auto& b = packet.bytes;
  std::string what = "levels";
  // The start code decides before the options do, so a priority packet with the Stream_Terminated
  // bit set would read as "priorities" and fail a case that expects "goodbye".
  if (b.at(wire::e131At::startCode) == wire::perAddressPriorityStartCode) {
    what = "priorities";
  } else if ((b.at(wire::e131At::options) & wire::streamTerminated) != 0) {
    what = "goodbye";
  }
  const auto universe = b.at(wire::e131At::universe) * 256 + b.at(wire::e131At::universe + 1);
  return what + " " + std::to_string(universe) + " #" + std::to_string(b.at(wire::e131At::sequence));
}

std::vector<std::string> described(const std::vector<Job>& jobs) {
  std::vector<std::string> found;
  for (const auto& job : jobs) {
    if (job.packet) found.push_back(describe(*job.packet));
  }
  return found;
}

// Adds the condition as 0 or 1. The test for a packet comes first, so a job without one is passed
// over instead of being dereferenced.
int priorityPackets(const std::vector<Job>& jobs) {
  int count = 0;
  for (const auto& job : jobs) count += job.packet && describe(*job.packet).starts_with("priorities");
  return count;
}

// Universe 20 spends number 1 on its priorities and 2 on its levels, while 10 has no priorities
// and gives 1 to its levels. 25 ms later no priorities are due, so each moves on by one, to 3 and
// 2.
TEST(OutputPlanPriority, ThePrioritiesGoRightBeforeTheirUniversesDataAndShareItsNumbering) {
  wire::OutputUpdate update;
  update.active = std::vector<std::uint8_t>{1, 2, 3};
  update.routes = {{RouteProtocol::sacn, 10}, {RouteProtocol::sacn, 20}, {RouteProtocol::artNet, 3}};
  // Without a target the Art-Net universe would give a job with no packet, and "artnet" would be
  // missing from the list.
  update.targets = {{10, 0, 0, 5}};
  update.priority = 150;
  update.addressPriorities = {{2, fixtureAt150()}, {3, fixtureAt150()}};  // 3 is on Art-Net: none
  OutputPlan plan;
  plan.apply(update);
  wire::Cid cid{};
  cid[15] = 0x5a;
  plan.setCid(cid);

  const auto jobs = plan.frame(t0, true);
  EXPECT_EQ(described(jobs),
            (std::vector<std::string>{"discovery", "levels 10 #1", "priorities 20 #1", "levels 20 #2", "artnet"}));
  const auto want = wire::e131AddressPriority(20, fixtureAt150(), 1, 150, cid);
  EXPECT_EQ(jobs.at(2).packet->bytes, std::vector<std::uint8_t>(want.begin(), want.end()));
  EXPECT_EQ(jobs[2].packet->to, (std::vector<net::Ipv4>{{239, 255, 0, 20}}));
  EXPECT_TRUE(jobs[2].packet->multicast);
  EXPECT_TRUE(jobs[2].label.empty()) << "the status panel names the data packet only";
  EXPECT_EQ(described(plan.frame(t0 + 25ms, true)),
            (std::vector<std::string>{"levels 10 #2", "levels 20 #3", "artnet"}));
}

// A stream is due once a full second has passed since its last packet, not at fixed marks. After
// the packet at 2000 ms, the frame at 2999 ms is one short; the one at 3100 ms sends, and from
// there 4050 ms is only 950 ms on.
TEST(OutputPlanPriority, RepeatedOnceASecondInRunningFramesAndInBursts) {
  auto plan = sacnPlan({1}, {{1, fixtureAt150()}});
  const struct {
    std::chrono::milliseconds at;
    bool running;
    int priorities;
  } frames[] = {
      {0ms, true, 1},      // the first frame
      {25ms, true, 0},     //
      {999ms, true, 0},    // not yet a second
      {1000ms, true, 1},   // a second since the last
      {1500ms, false, 0},  // a burst follows the same rule
      {2000ms, false, 1},  //
      {2999ms, true, 0},   //
      {3100ms, true, 1},   // a late frame: counted from when it went
      {4050ms, true, 0},   //
  };
  for (const auto& f : frames) {
    EXPECT_EQ(priorityPackets(plan.frame(t0 + f.at, f.running)), f.priorities) << f.at.count() << " ms";
  }
}

TEST(OutputPlanPriority, AChangedEntryGoesInTheNextFrameAndAnUnchangedOneKeepsItsCadence) {
  auto plan = sacnPlan({1}, {{1, fixtureAt150()}});
  plan.frame(t0, true);
  plan.apply(withPriorities({{1, fixtureAt150()}}));
  EXPECT_EQ(priorityPackets(plan.frame(t0 + 100ms, true)), 0) << "sent again unchanged";

  auto changed = fixtureAt150();
  changed[511] = 200;
  plan.apply(withPriorities({{1, changed}}));
  const auto jobs = plan.frame(t0 + 200ms, true);
  // The first frame used 1 and 2 and the one at 100 ms used 3 for its levels, so the changed
  // priorities take 4. The ASSERT guards the index below.
  ASSERT_EQ(described(jobs), (std::vector<std::string>{"priorities 10 #4", "levels 10 #5"}));
  EXPECT_EQ(jobs[0].packet->bytes.at(wire::e131At::data + 511), 200);
  // 1100 ms after the first packet but only 900 ms after the changed one: the change has restarted
  // the second.
  EXPECT_EQ(priorityPackets(plan.frame(t0 + 1100ms, true)), 0);
  EXPECT_EQ(priorityPackets(plan.frame(t0 + 1200ms, true)), 1) << "a second after the change";
}

TEST(OutputPlanPriority, EachSectionReplacesTheWholeSet) {
  // Universe 2's priorities are all 0 and still go out: a listed entry counts, whatever its
  // values.
  auto plan = sacnPlan({1, 2}, {{1, fixtureAt150()}, {2, wire::Slots{}}});
  EXPECT_EQ(priorityPackets(plan.frame(t0, true)), 2);
  plan.apply(withPriorities({{2, wire::Slots{}}}));
  EXPECT_EQ(described(plan.frame(t0 + 1s, true)),
            (std::vector<std::string>{"levels 10 #3", "priorities 20 #3", "levels 20 #4"}))
      << "universe 1 left out: its stream stops without a goodbye";
  // An empty set is not the same as no set: this one stops every priority stream, while an update
  // without the field leaves the set as it was.
  plan.apply(withPriorities({}));
  EXPECT_EQ(described(plan.frame(t0 + 2s, true)), (std::vector<std::string>{"levels 10 #4", "levels 20 #5"}));
  plan.apply(withPriorities({{1, fixtureAt150()}}));
  EXPECT_EQ(described(plan.frame(t0 + 2100ms, true)),
            (std::vector<std::string>{"priorities 10 #5", "levels 10 #6", "levels 20 #6"}))
      << "listed again: at once";
}

// Each case starts with a burst at t0 that uses numbers 1 and 2, and looks at the frame 100 ms
// later, when no repeat is due by time. Priorities there can only come from the change in between.
TEST(OutputPlanPriority, AUniverseThatComesOnTheWireSendsItsPrioritiesAtOnce) {
  struct Case {
    const char* what;
    void (*between)(OutputPlan&);
    std::vector<std::string> next;
  };
  const Case cases[] = {
      {"made active again",
       [](OutputPlan& plan) {
         wire::OutputUpdate off;
         // An empty list switches every universe off. The frame at 50 ms then sends three
         // goodbyes, numbers 3 to 5, which is why the priorities return at 6.
         off.active = std::vector<std::uint8_t>{};
         plan.apply(off);
         plan.frame(t0 + 50ms, true);
         wire::OutputUpdate on;
         on.active = std::vector<std::uint8_t>{1};
         plan.apply(on);
       },
       {"discovery", "priorities 10 #6", "levels 10 #7"}},
      {"routed to another output",
       [](OutputPlan& plan) {
         wire::OutputUpdate moved;
         moved.routes = {{RouteProtocol::sacn, 11}};
         plan.apply(moved);
       },
       {"discovery", "priorities 11 #3", "levels 11 #4", "goodbye 10 #5", "goodbye 10 #6", "goodbye 10 #7"}},
      {"stopped and started",
       [](OutputPlan& plan) {
         // The returned goodbyes are dropped here, yet they have used up numbers 3 to 5.
         plan.leave();
         plan.start();
       },
       {"discovery", "priorities 10 #6", "levels 10 #7"}},
      {"started after a burst",
       [](OutputPlan& plan) { plan.start(); },
       {"discovery", "priorities 10 #3", "levels 10 #4"}},
  };
  for (const auto& c : cases) {
    auto plan = sacnPlan({1}, {{1, fixtureAt150()}});
    plan.frame(t0, false);  // a burst: no discovery yet
    c.between(plan);
    EXPECT_EQ(described(plan.frame(t0 + 100ms, true)), c.next) << c.what;
  }
}

// Two page universes sent to one sACN output: each keeps its own cadence
// rather than counting as new on the wire in every frame.
TEST(OutputPlanPriority, TwoPageUniversesOnOneOutputEachKeepTheirCadence) {
  wire::OutputUpdate update = withPriorities({{1, fixtureAt150()}, {2, wire::Slots{}}});
  update.active = std::vector<std::uint8_t>{1, 2};
  update.routes = {{RouteProtocol::sacn, 10}, {RouteProtocol::sacn, 10}};
  OutputPlan plan;
  plan.apply(update);
  EXPECT_EQ(priorityPackets(plan.frame(t0, true)), 2) << "the first frame";
  for (const auto at : {25ms, 50ms, 500ms}) {
    EXPECT_EQ(priorityPackets(plan.frame(t0 + at, true)), 0) << at.count() << " ms";
  }
  // Both were last sent at t0, so both fall due in the same frame.
  EXPECT_EQ(priorityPackets(plan.frame(t0 + 1000ms, true)), 2) << "a second later";
}

TEST(OutputPlanPriority, ThePacketPriorityIsInEveryKindAndTheGoodbyeEndsBothStreams) {
  auto plan = sacnPlan({1, 2}, {{1, fixtureAt150()}, {2, fixtureAt150()}});
  for (const auto& job : plan.frame(t0, false)) {
    EXPECT_EQ(job.packet->bytes.at(wire::e131At::priority), 100) << "until set: " << describe(*job.packet);
  }
  wire::OutputUpdate update;
  update.priority = 1;
  update.active = std::vector<std::uint8_t>{1};
  plan.apply(update);
  // A second on, the priorities are due again, so one frame shows all three kinds with the new
  // packet priority. Universe 20's priorities would be due as well, but it gets goodbyes alone.
  auto jobs = plan.frame(t0 + 1s, false);
  ASSERT_EQ(described(jobs), (std::vector<std::string>{"priorities 10 #3", "levels 10 #4", "goodbye 20 #3",
                                                       "goodbye 20 #4", "goodbye 20 #5"}));
  for (const auto& job : jobs) EXPECT_EQ(job.packet->bytes.at(wire::e131At::priority), 1) << describe(*job.packet);
  EXPECT_EQ(described(plan.frame(t0 + 2s, false)), (std::vector<std::string>{"priorities 10 #5", "levels 10 #6"}))
      << "universe 2's stream ended with its goodbye";

  jobs = plan.leave();
  EXPECT_EQ(described(jobs), (std::vector<std::string>{"goodbye 10 #7", "goodbye 10 #8", "goodbye 10 #9"}));
  for (const auto& job : jobs) {
    EXPECT_EQ(job.packet->bytes.at(wire::e131At::priority), 1);
    EXPECT_EQ(job.packet->bytes.at(wire::e131At::startCode), 0) << "levels, not priorities";
  }
}

}  // namespace
}  // namespace desk::output
