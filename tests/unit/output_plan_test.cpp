// What the output sends frame by frame: routes, sequence numbers per page
// universe, terminating packets for sACN outputs that leave, discovery.
#include "output/plan.hpp"
#include "wire/artdmx.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace desk::output {
namespace {

using namespace std::chrono_literals;
using wire::RouteProtocol;

// Several tests pass this same time to every call of frame: level packets go out on each call,
// however little time has passed.
const auto t0 = Clock::time_point{} + 1h;

// Sets only these two fields. Routes go by position, the first entry for page universe 1, so an
// inactive universe before an active one still needs its entry.
wire::OutputUpdate routed(std::vector<std::uint8_t> active, std::vector<wire::RouteEntry> routes) {
  wire::OutputUpdate update;
  update.active = std::move(active);
  update.routes = std::move(routes);
  return update;
}

// The offset is a parameter because sACN and Art-Net keep the sequence number in different places.
// Discovery packets are left out, as they do not belong to a page universe's count, and so are
// jobs without a packet.
std::vector<std::uint8_t> sequences(const std::vector<Job>& jobs, std::size_t at) {
  std::vector<std::uint8_t> found;
  for (const auto& job : jobs) {
    if (job.packet && !job.packet->announcement) found.push_back(job.packet->bytes.at(at));
  }
  return found;
}

// Reads the options byte at its sACN offset without looking at the port, so the answer means
// something only for sACN jobs. The checks before it keep out jobs without a packet and discovery
// packets.
bool terminating(const Job& job) {
  return job.packet && !job.packet->announcement &&
         (job.packet->bytes.at(wire::e131At::options) & wire::streamTerminated) != 0;
}

TEST(OutputPlan, SacnDataGoesToTheGroupOfItsOutputWithTheUniversesLevels) {
  OutputPlan plan;
  wire::OutputUpdate update = routed({2}, {{RouteProtocol::artNet, 0}, {RouteProtocol::sacn, 300}});
  update.levels.push_back({2, {}});
  update.levels[0].slots[0] = 77;
  plan.apply(update);
  wire::Cid cid{};
  cid[0] = 0xaa;
  plan.setCid(cid);
  const auto jobs = plan.frame(t0, false);
  ASSERT_EQ(jobs.size(), 1u);
  const auto& d = *jobs[0].packet;
  EXPECT_TRUE(d.multicast);
  // The group's last two bytes are the universe: 300 is 1 * 256 + 44.
  EXPECT_EQ(d.to, (std::vector<net::Ipv4>{{239, 255, 1, 44}}));
  EXPECT_EQ(d.port, 5568);
  // Comparing whole packets also pins what the update left unset: the first sequence number is 1
  // and the packet priority 100.
  EXPECT_EQ(d.bytes, [&] {
    wire::Slots slots{};
    slots[0] = 77;
    const auto want = wire::e131Data(300, slots, 1, 100, cid);
    return std::vector<std::uint8_t>(want.begin(), want.end());
  }());
  EXPECT_EQ(jobs[0].label, "sACN universe 300");
}

// An active Art-Net universe without targets still gives a job, one with a failure text in place
// of a packet. Had that frame used up a number, the first real packet would carry 2.
TEST(OutputPlan, ArtNetWaitsForANodeWithoutMovingItsCounterThenGoesToEveryTarget) {
  OutputPlan plan;
  plan.apply(routed({1}, {{RouteProtocol::artNet, 5}}));
  auto jobs = plan.frame(t0, true);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0].packet);
  EXPECT_EQ(jobs[0].failure, "Čekám na Art-Net uzel.");
  EXPECT_EQ(jobs[0].label, "Art-Net universe 5");

  wire::OutputUpdate nodes;
  nodes.targets = std::vector<net::Ipv4>{{10, 0, 0, 5}, {10, 0, 0, 6}};
  plan.apply(nodes);
  jobs = plan.frame(t0, true);
  ASSERT_TRUE(jobs.at(0).packet);
  EXPECT_EQ(jobs[0].packet->to, *nodes.targets);
  EXPECT_FALSE(jobs[0].packet->multicast);
  EXPECT_EQ(jobs[0].packet->port, 6454);
  EXPECT_EQ(jobs[0].packet->bytes.at(wire::artDmxAt::sequence), 1) << "the first packet a node gets";
  EXPECT_EQ(jobs[0].label, "Art-Net universe 5 → 2");
}

// A refused number still gives its universe a job, with the text and no packet. No valid Art-Net
// number is listed: with no targets set it would fail with the waiting text.
TEST(OutputPlan, OutputNumbersOutsideTheirRangeAreRefused) {
  struct Case {
    wire::RouteEntry route;
    std::string_view refusal;
  };
  const Case cases[] = {
      {{RouteProtocol::sacn, 0}, "sACN universe musí být 1 až 63999."},
      {{RouteProtocol::sacn, 64000}, "sACN universe musí být 1 až 63999."},
      {{RouteProtocol::artNet, 32768}, "Art-Net universe musí být 0 až 32767."},
      {{RouteProtocol::sacn, 63999}, ""},
      {{RouteProtocol::sacn, 1}, ""},
  };
  for (const auto& c : cases) {
    OutputPlan plan;
    plan.apply(routed({1}, {c.route}));
    const auto jobs = plan.frame(t0, false);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].failure, c.refusal) << c.route.out;
    EXPECT_EQ(jobs[0].packet.has_value(), c.refusal.empty()) << c.route.out;
  }
}

// The numbers skip 0 when they wrap: the 255th packet, at index 254, has 255, the 256th has 1 and
// the 257th has 2. Hence 257 rounds.
TEST(OutputPlan, EachPageUniverseNumbersItsOwnPacketsOneTo255AndRoundAgain) {
  OutputPlan plan;
  plan.apply(routed({1, 2}, {{RouteProtocol::sacn, 1}, {RouteProtocol::sacn, 2}}));
  std::vector<std::uint8_t> first, second;
  for (int i = 0; i < 257; ++i) {
    const auto s = sequences(plan.frame(t0, false), wire::e131At::sequence);
    ASSERT_EQ(s.size(), 2u);
    first.push_back(s[0]);
    second.push_back(s[1]);
  }
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[254], 255);
  EXPECT_EQ(first[255], 1) << "0 is never sent";
  EXPECT_EQ(first[256], 2);
  EXPECT_EQ(first, second);
}

TEST(OutputPlan, AHandedOverNumberingGoesOnWhereThePageLeftAndOtherUniversesKeepTheirs) {
  OutputPlan plan;
  wire::OutputUpdate update =
      routed({1, 2, 3}, {{RouteProtocol::sacn, 1}, {RouteProtocol::artNet, 2}, {RouteProtocol::sacn, 3}});
  update.targets = {{10, 0, 0, 5}};
  plan.apply(update);
  plan.frame(t0, false);
  wire::OutputUpdate handOver;
  // Each entry is a page universe, its next Art-Net number and its next sACN number. Universe 1 is
  // on sACN and takes 255, not 40; universe 2 is on Art-Net and takes 9, not 4.
  handOver.numbering = {{1, 40, 255}, {2, 9, 4}};
  plan.apply(handOver);
  const auto jobs = plan.frame(t0, false);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].packet->bytes.at(wire::e131At::sequence), 255);
  EXPECT_EQ(jobs[1].packet->bytes.at(wire::artDmxAt::sequence), 9);
  EXPECT_EQ(jobs[2].packet->bytes.at(wire::e131At::sequence), 2) << "a universe the update leaves out goes on";
  EXPECT_EQ(plan.frame(t0, false)[0].packet->bytes.at(wire::e131At::sequence), 1) << "255, then 1";
}

TEST(OutputPlan, AnSacnOutputThatLeavesGetsThreeTerminatingPacketsContinuingItsNumbers) {
  OutputPlan plan;
  wire::OutputUpdate update = routed({1, 2}, {{RouteProtocol::sacn, 10}, {RouteProtocol::sacn, 20}});
  update.levels.push_back({2, {}});
  update.levels[0].slots[5] = 200;
  plan.apply(update);
  plan.frame(t0, false);
  plan.frame(t0, false);  // universe 2 has sent 1 and 2

  wire::OutputUpdate leave;
  leave.active = std::vector<std::uint8_t>{1};
  plan.apply(leave);
  const auto jobs = plan.frame(t0, false);
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_FALSE(terminating(jobs[0]));
  for (int i = 1; i <= 3; ++i) {
    const auto& bytes = jobs[i].packet->bytes;
    EXPECT_TRUE(terminating(jobs[i]));
    EXPECT_EQ(bytes.at(wire::e131At::sequence), 2 + i);
    EXPECT_EQ(bytes.at(wire::e131At::universe + 1), 20);
    EXPECT_EQ(bytes.at(wire::e131At::data + 5), 200) << "the last levels";
    EXPECT_EQ(jobs[i].packet->to, (std::vector<net::Ipv4>{{239, 255, 0, 20}}));
    EXPECT_TRUE(jobs[i].label.empty());
  }
  EXPECT_EQ(plan.frame(t0, false).size(), 1u) << "said once";
}

// The count belongs to the page universe, not to the output: after 1 on output 10, the data on 11
// takes 2 and the goodbyes to 10 take 3 to 5.
TEST(OutputPlan, ARouteMovedToAnotherOutputTerminatesTheOldOne) {
  OutputPlan plan;
  plan.apply(routed({1}, {{RouteProtocol::sacn, 10}}));
  plan.frame(t0, false);
  plan.apply(routed({1}, {{RouteProtocol::sacn, 11}}));
  const auto jobs = plan.frame(t0, false);
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].packet->bytes.at(wire::e131At::universe + 1), 11);
  EXPECT_EQ(sequences(jobs, wire::e131At::sequence), (std::vector<std::uint8_t>{2, 3, 4, 5}));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(jobs[i].packet->bytes.at(wire::e131At::universe + 1), 10);
}

// Two sACN outputs give three packets each; Art-Net has no terminating packet, so universe 3 adds
// none. After the first call nothing counts as on the wire, so a second finds nothing to end.
TEST(OutputPlan, LeaveTerminatesEverythingOnTheWireOnce) {
  OutputPlan plan;
  plan.apply(routed({1, 2, 3}, {{RouteProtocol::sacn, 1}, {RouteProtocol::sacn, 2}, {RouteProtocol::artNet, 3}}));
  plan.frame(t0, false);
  const auto goodbye = plan.leave();
  EXPECT_EQ(goodbye.size(), 6u);
  for (const auto& job : goodbye) EXPECT_TRUE(terminating(job));
  EXPECT_TRUE(plan.leave().empty());
}

TEST(OutputPlan, UniverseDiscoveryEveryTenSecondsWhileRunningAndAtOnceAfterALeave) {
  OutputPlan plan;
  plan.apply(routed({1, 2}, {{RouteProtocol::sacn, 300}, {RouteProtocol::sacn, 1}}));
  const auto announcements = [](const std::vector<Job>& jobs) {
    std::vector<std::vector<std::uint8_t>> found;
    for (const auto& job : jobs) {
      if (job.packet && job.packet->announcement) {
        EXPECT_EQ(job.packet->to, (std::vector<net::Ipv4>{{239, 255, 250, 214}}));
        found.push_back(job.packet->bytes);
      }
    }
    return found;
  };
  EXPECT_TRUE(announcements(plan.frame(t0, false)).empty()) << "a burst while stopped announces nothing";
  auto first = announcements(plan.frame(t0, true));
  ASSERT_EQ(first.size(), 1u);
  const std::vector<std::uint32_t> outs = {1, 300};
  // The outputs are listed in ascending order although the routes name 300 first. No CID was set,
  // so the fallback one is in the packet.
  EXPECT_EQ(first[0], wire::e131DiscoveryPages(outs, fallbackCid)[0]);
  EXPECT_TRUE(announcements(plan.frame(t0 + 9999ms, true)).empty());
  EXPECT_EQ(announcements(plan.frame(t0 + 10s, true)).size(), 1u);
  // The last announcement was at 10 s, so at 11 s only the leave can have made a new one due.
  plan.leave();
  EXPECT_EQ(announcements(plan.frame(t0 + 11s, true)).size(), 1u);
}

}  // namespace
}  // namespace desk::output
