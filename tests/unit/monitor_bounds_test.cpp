// The input monitor's bounds, versions, rates and counts: what spoofed
// senders can make it keep, when a pusher has something new to send.
#include "monitor/monitor.hpp"
#include "monitor_senders.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace desk::monitor {
namespace {

using namespace testing;

constexpr std::uint32_t spoofedCids = 10000;

TEST(MonitorBounds, TenThousandCidsOnOneUniverseKeep64) {
  Monitor monitor;
  for (std::uint32_t n = 0; n < spoofedCids; ++n) {
    SacnSender spoofed;
    spoofed.cid = cidOf(n);
    spoofed.levels(monitor, at(0), {1});
  }
  EXPECT_EQ(monitor.sourcesKept(), sourcesPerUniverse);
  EXPECT_EQ(monitor.counts().noRoom, spoofedCids - sourcesPerUniverse);
  EXPECT_EQ(monitor.sources(std::nullopt, at(0)).sacn.size(), sourcesPerUniverse);

  std::vector<ArtNetSender> nodes(100);
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    nodes[n].ip = {10, 1, 0, static_cast<std::uint8_t>(n)};
    nodes[n].levels(monitor, at(0), {1});
  }
  EXPECT_EQ(monitor.sources(UniverseKey{Protocol::artNet, 1}, at(0)).artNet.size(), sourcesPerUniverse);
}

TEST(MonitorBounds, TenThousandCidsOnManyUniversesKeep1024InAllWellUnder16MiB) {
  Monitor monitor;
  for (std::uint32_t n = 0; n < spoofedCids; ++n) {
    SacnSender spoofed;
    spoofed.cid = cidOf(n);
    spoofed.universe = static_cast<std::uint16_t>(n % 2000 + 1);
    spoofed.levels(monitor, at(0), {1});
  }
  ArtNetSender late;
  late.levels(monitor, at(0), {1});
  EXPECT_EQ(monitor.sourcesKept(), sourcesInAll);
  EXPECT_EQ(monitor.counts().noRoom, spoofedCids + 1 - sourcesInAll);
  const auto universes = monitor.universes(at(0));
  EXPECT_EQ(universes.size(), sourcesInAll);
  EXPECT_EQ(monitor.sources(std::nullopt, at(0)).sacn.size(), sourcesInAll);

  // What those entries can hold at most: every source with the longest name
  // in a universe of its own, each map node with its links, and the node names.
  const std::size_t mapNode = 4 * sizeof(void*);
  const std::size_t source =
      std::max(sizeof(SacnUniverse::Source) + wire::e131SourceNameWidth, sizeof(ArtNetUniverse::Source));
  const std::size_t universe = std::max(sizeof(SacnUniverse), sizeof(ArtNetUniverse)) + mapNode;
  const std::size_t nodeName = sizeof(net::Ipv4) + sizeof(std::string) + 64 + mapNode;
  const std::size_t most = sourcesInAll * (source + universe) + nodeNamesKept * nodeName + sizeof(Monitor);
  EXPECT_LT(most, std::size_t{16} << 20) << most << " bytes";
}

TEST(MonitorBounds, SilentSourcesAreForgottenAndMakeRoom) {
  Monitor monitor;
  for (std::uint32_t n = 0; n < sourcesInAll; ++n) {
    SacnSender filler;
    filler.cid = cidOf(n);
    filler.universe = static_cast<std::uint16_t>(n + 1);
    filler.levels(monitor, at(0), {1});
  }
  SacnSender newcomer;
  newcomer.cid = cidOf(spoofedCids);
  newcomer.universe = 5000;
  newcomer.levels(monitor, at(5000), {1});
  EXPECT_EQ(monitor.counts().noRoom, 1u);

  EXPECT_EQ(monitor.universes(at(10000)).size(), sourcesInAll) << "silent 10 s, not longer";
  EXPECT_EQ(monitor.universes(at(11000)).size(), 0u);
  EXPECT_EQ(monitor.sourcesKept(), 0u);
  EXPECT_FALSE(monitor.merged({Protocol::sacn, 1}, at(11000)));
  newcomer.levels(monitor, at(11000), {1});
  EXPECT_EQ(monitor.sourcesKept(), 1u);
}

TEST(MonitorVersions, MoveWhenWhatIsShownChangesNotWithRepeatsOrReads) {
  Monitor monitor;
  SacnSender sender;
  const std::set<int> moves = {
      0,     // a new source
      1600,  // in the merge after its wait for 0xDD
      1800,  // a new level
      3100,  // unstable: silent for over 1 s since 2 s
      4600,  // lost
      5000,  // the desk's identity: the row is now this computer's
  };
  auto last = monitor.version({Protocol::sacn, 1}, at(0));
  EXPECT_FALSE(last);
  each(0, 5200, 100, [&](int ms) {
    if (ms <= 2000) sender.levels(monitor, at(ms), {static_cast<std::uint8_t>(ms >= 1800 ? 20 : 10)});
    if (ms == 5000) monitor.setIdentity({{sender.cid}, {}});
    const auto version = monitor.version({Protocol::sacn, 1}, at(ms));
    EXPECT_EQ(version != last, moves.contains(ms)) << ms;
    EXPECT_EQ(monitor.version({Protocol::sacn, 1}, at(ms)), version) << "a second read, " << ms;
    last = version;
  });
}

TEST(MonitorVersions, ForgettingASourceMovesItsUniversesVersion) {
  Monitor monitor;
  SacnSender once;
  SacnSender steady;
  steady.cid = cidOf(2);
  once.levels(monitor, at(0), {1});
  const std::set<int> moves = {
      0,      // two new sources
      1100,   // `once` unstable
      1600,   // both in the merge after their wait for 0xDD
      2600,   // `once` lost
      11000,  // `once` forgotten: silent over 10 s, at the sweep of each second
  };
  std::optional<std::uint64_t> last;
  each(0, 11500, 100, [&](int ms) {
    steady.levels(monitor, at(ms), {2});
    const auto version = monitor.version({Protocol::sacn, 1}, at(ms));
    EXPECT_EQ(version != last, moves.contains(ms)) << ms;
    last = version;
  });
  EXPECT_EQ(monitor.sources(std::nullopt, at(11500)).sacn.size(), 1u);
}

TEST(MonitorRates, SourcesCountTheirLevelPacketsAndUniversesEveryDatagramOfTheLastSecond) {
  Monitor monitor;
  SacnSender sender;
  // The packets at 2 s fall in the tenth not yet whole: not counted.
  each(0, 2000, 25, [&](int ms) {
    sender.levels(monitor, at(ms), {1});
    if (ms % 100 == 0) sender.addressPriorities(monitor, at(ms), {100});
  });
  EXPECT_EQ(sacnRow(monitor, sender, at(2000)).packetsPerSecond, 40u);
  EXPECT_EQ(monitor.universes(at(2000)).at(0).packetsPerSecond, 50u);
  EXPECT_EQ(sacnRow(monitor, sender, at(3100)).packetsPerSecond, 0u);
}

TEST(MonitorCounts, DatagramsNotKeptAreCountedByWhy) {
  Monitor monitor;
  monitor.countMalformed("root layer cut");
  monitor.countMalformed("root layer cut");
  monitor.countMalformed("framing vector");
  SacnSender sender;
  for (const std::uint16_t universe : {0, 64000}) {
    sender.universe = universe;
    sender.levels(monitor, at(0), {1});
  }
  sender.universe = 1;
  sender.send(monitor, at(0), 0x17, {1});  // a text packet
  monitor.receive(SacnSync{sender.ip, sender.cid, 0, 0}, at(0));
  monitor.receive(ArtDmx{{10, 0, 0, 20}, 32768, 0, 0, {}}, at(0));

  const auto& counts = monitor.counts();
  EXPECT_EQ(counts.malformed,
            (std::map<std::string, std::uint64_t, std::less<>>{{"framing vector", 1}, {"root layer cut", 2}}));
  EXPECT_EQ(counts.sacnData, 3u);
  EXPECT_EQ(counts.sacnSyncs, 1u);
  EXPECT_EQ(counts.artDmx, 1u);
  EXPECT_EQ(counts.outOfRange, 4u);
  EXPECT_EQ(counts.otherStartCodes, 1u);
  EXPECT_TRUE(monitor.universes(at(0)).empty());
}

}  // namespace
}  // namespace desk::monitor
