// The rules around a discovery run that need no network: masks, gateway
// choice, the poll target, the note and the single-flight wrapper.

#include "discovery/discover.hpp"
#include "discovery/interfaces.hpp"
#include "discovery/run.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace desk::discovery {
namespace {

TEST(Ipv4Mask, ByLength) {
  const std::uint8_t four[] = {255, 255, 255, 0};
  const std::uint8_t sixteen[] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 240, 0};
  const std::uint8_t six[] = {255, 255, 255, 0, 0, 0};
  EXPECT_EQ(ipv4Mask(four), "255.255.255.0");
  EXPECT_EQ(ipv4Mask(sixteen), "255.255.240.0");
  EXPECT_EQ(ipv4Mask(six), "");
  EXPECT_EQ(ipv4Mask({}), "");
}

platform::RouteRow row(platform::Ipv4Bytes destination, platform::Ipv4Bytes nextHop, unsigned card,
                       std::uint32_t metric, platform::Ipv4Bytes mask = {}) {
  return {destination, mask, nextHop, card, metric};
}

TEST(DefaultGateways, CheapestDefaultRoutePerCard) {
  constexpr platform::Ipv4Bytes any{};
  struct Case {
    const char* what;
    std::vector<platform::RouteRow> rows;
    GatewayMap expected;
  };
  const Case cases[] = {
      {"metric 25 then 10", {row(any, {10, 0, 0, 25}, 3, 25), row(any, {10, 0, 0, 10}, 3, 10)}, {{3, "10.0.0.10"}}},
      {"metric 10 then 25", {row(any, {10, 0, 0, 10}, 3, 10), row(any, {10, 0, 0, 25}, 3, 25)}, {{3, "10.0.0.10"}}},
      {"equal metrics: the earlier row",
       {row(any, {10, 0, 0, 1}, 3, 7), row(any, {10, 0, 0, 2}, 3, 7)},
       {{3, "10.0.0.1"}}},
      {"on-link default route alone", {row(any, any, 3, 0)}, {}},
      {"on-link route does not hide a gateway",
       {row(any, any, 3, 0), row(any, {10, 0, 0, 9}, 3, 50)},
       {{3, "10.0.0.9"}}},
      {"destination with a mask still counts", {row(any, {10, 0, 0, 4}, 3, 1, {255, 0, 0, 0})}, {{3, "10.0.0.4"}}},
      {"other destinations do not", {row({10, 0, 0, 0}, {10, 0, 0, 4}, 3, 1, {255, 0, 0, 0})}, {}},
      {"highest metric is unsigned",
       {row(any, {10, 0, 0, 5}, 3, 5), row(any, {10, 0, 0, 6}, 3, 4294967295u)},
       {{3, "10.0.0.5"}}},
      {"each card its own",
       {row(any, {10, 0, 0, 1}, 2, 9), row(any, {192, 168, 1, 1}, 4, 1)},
       {{2, "10.0.0.1"}, {4, "192.168.1.1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(gatewaysFromRows(c.rows), c.expected) << c.what;
}

TEST(PollBroadcast, Target) {
  const std::vector<HostInterface> cards = {
      {"eth0", "10.0.0.5", "255.0.0.0", ""},         {"eth1", "192.168.1.20", "255.255.255.0", "192.168.1.1"},
      {"eth1", "192.168.1.20", "255.255.0.0", ""},  // a later entry of the same address loses
      {"ppp0", "172.16.0.2", "255.255.255.255", ""}, {"odd0", "172.17.0.2", "", ""},
  };
  struct Case {
    std::optional<net::Ipv4> source;
    net::Ipv4 target;
  };
  const Case cases[] = {
      {std::nullopt, {255, 255, 255, 255}},
      {net::Ipv4{10, 0, 0, 5}, {10, 255, 255, 255}},
      {net::Ipv4{192, 168, 1, 20}, {192, 168, 1, 255}},
      {net::Ipv4{172, 16, 0, 2}, {172, 16, 0, 2}},
      {net::Ipv4{172, 17, 0, 2}, {255, 255, 255, 255}},  // mask without IPv4 text
      {net::Ipv4{10, 0, 0, 6}, {255, 255, 255, 255}},    // no card has it
  };
  for (const auto& c : cases)
    EXPECT_EQ(pollBroadcast(c.source, cards), c.target) << (c.source ? net::dotted(*c.source) : "no source");
}

TEST(RunNote, CountsAndMisses) {
  DiscoveredNode artNet;
  artNet.protocol = "Art-Net";
  DiscoveredNode sacn;
  sacn.protocol = "sACN";
  EXPECT_EQ(runNote({}, {artNet, artNet}),
            "Art-Net odpovědí 2, sACN zdrojů 0. Žádný sACN Universe Discovery nepřišel.");
  EXPECT_EQ(runNote({"ArtPoll se neodeslal."}, {}),
            "ArtPoll se neodeslal. Art-Net odpovědí 0, sACN zdrojů 0. Žádný ArtPollReply nepřišel. "
            "Žádný sACN Universe Discovery nepřišel.");
  EXPECT_EQ(runNote({}, {sacn, artNet}), "Art-Net odpovědí 1, sACN zdrojů 1.");
}

// A run that waits until the test lets it finish.
struct HeldRun {
  std::promise<void> started;
  std::promise<RunResult> release;
  std::shared_future<RunResult> result = release.get_future().share();
  RunResult operator()(const std::optional<net::Ipv4>&) {
    started.set_value();
    return result.get();
  }
};

TEST(DiscoverState, OneRunAtATimeOthersGetTheLastResult) {
  DiscoverState state;
  const auto neverRuns = [](const std::optional<net::Ipv4>&) -> RunResult {
    ADD_FAILURE() << "a second run started while one was in progress";
    return {};
  };
  DiscoveredNode node;
  node.protocol = "Art-Net";
  node.ip = "10.0.0.7";

  // Before any run has finished: no list, empty note.
  HeldRun first;
  auto firstStarted = first.started.get_future();
  auto firstDone = std::async(std::launch::async, [&] { return state.once(std::nullopt, std::ref(first)); });
  firstStarted.wait();
  const auto meanwhile = state.once(net::Ipv4{10, 0, 0, 1}, neverRuns);
  EXPECT_FALSE(meanwhile.nodes);
  EXPECT_EQ(meanwhile.note, "");
  first.release.set_value({{node}, "first"});
  const auto firstResult = firstDone.get();
  ASSERT_TRUE(firstResult.nodes);
  EXPECT_EQ(*firstResult.nodes, std::vector<DiscoveredNode>{node});

  // During the next run, the first one's result; its own result afterwards,
  // an empty list written as a list.
  HeldRun second;
  auto secondStarted = second.started.get_future();
  auto secondDone = std::async(std::launch::async, [&] { return state.once(std::nullopt, std::ref(second)); });
  secondStarted.wait();
  const auto copy = state.once(std::nullopt, neverRuns);
  ASSERT_TRUE(copy.nodes);
  EXPECT_EQ(*copy.nodes, std::vector<DiscoveredNode>{node});
  EXPECT_EQ(copy.note, "first");
  second.release.set_value({{}, "second"});
  const auto secondResult = secondDone.get();
  ASSERT_TRUE(secondResult.nodes);
  EXPECT_TRUE(secondResult.nodes->empty());

  // A stored empty list is handed out as no list.
  HeldRun third;
  auto thirdStarted = third.started.get_future();
  auto thirdDone = std::async(std::launch::async, [&] { return state.once(std::nullopt, std::ref(third)); });
  thirdStarted.wait();
  const auto empty = state.once(std::nullopt, neverRuns);
  EXPECT_FALSE(empty.nodes);
  EXPECT_EQ(empty.note, "second");
  third.release.set_value({{}, "third"});
  thirdDone.get();

  // A run that throws leaves discovery free for the next request.
  EXPECT_THROW(state.once(std::nullopt, [](const std::optional<net::Ipv4>&) -> RunResult { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_EQ(state.once(std::nullopt,
                       [](const std::optional<net::Ipv4>&) {
                         return RunResult{{}, "again"};
                       })
                .note,
            "again");
}

}  // namespace
}  // namespace desk::discovery
