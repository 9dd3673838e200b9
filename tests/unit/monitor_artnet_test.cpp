// The input monitor's Art-Net side on a clock the test moves: the merge of a
// merging node (two senders, highest level), the third sender, loss and
// ArtSync; and that an sACN and an Art-Net universe of one number stay apart.
#include "monitor/monitor.hpp"
#include "monitor_senders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desk::monitor {
namespace {

using namespace testing;

TEST(MonitorArtNet, TwoSendersMergeHighestLevelAndAThirdIsIgnoredWhileBothAreLive) {
  Monitor monitor;
  std::vector<ArtNetSender> senders(3);
  senders[0].ip = {10, 0, 0, 21};  // stops after 1 s
  senders[1].ip = {10, 0, 0, 22};
  senders[2].ip = {10, 0, 0, 23};  // heard third: joins once the first is lost
  const std::vector<std::vector<std::uint8_t>> levels = {{10, 200}, {50, 100}, {20, 255}};
  struct Check {
    int ms;
    std::vector<int> levels;
    std::vector<int> winners;  // index of the sender
    bool thirdInMerge;
  };
  const std::vector<Check> checks = {
      {1000, {50, 200}, {1, 0}, false},
      {5000, {50, 200}, {1, 0}, false},  // the first silent 4 s: still live
      {5100, {50, 255}, {1, 2}, true},
  };
  std::size_t next = 0;
  each(0, 5100, 100, [&](int ms) {
    for (std::size_t i = 0; i < senders.size(); ++i)
      if (i != 0 || ms <= 1000) senders[i].levels(monitor, at(ms), levels[i]);
    if (next == checks.size() || checks[next].ms != ms) return;
    const auto& check = checks[next++];
    const auto merged = artNetMerged(monitor, at(ms));
    for (std::size_t a = 0; a < check.levels.size(); ++a) {
      EXPECT_EQ(merged.levels[a], check.levels[a]) << ms << " ms, address " << a + 1;
      const auto& winner = senders[static_cast<std::size_t>(check.winners[a])];
      EXPECT_EQ(merged.winners[a], artNetRow(monitor, winner, at(ms)).id) << ms << " ms, address " << a + 1;
    }
    EXPECT_EQ(artNetRow(monitor, senders[2], at(ms)).inMerge, check.thirdInMerge) << ms;
  });
  EXPECT_EQ(next, checks.size());
  EXPECT_EQ(artNetRow(monitor, senders[2], at(5100)).ignored, 51u) << "0 to 5 s";
  EXPECT_EQ(monitor.counts().ignored, 51u);
  EXPECT_EQ(artNetRow(monitor, senders[0], at(5100)).stateText, "ztracen");
}

TEST(MonitorArtNet, ASenderIsLostAfter4sWithoutArtDmx) {
  Monitor monitor;
  ArtNetSender sender;
  each(0, 1000, 100, [&](int ms) { sender.levels(monitor, at(ms), {99}); });
  struct Check {
    int ms;
    std::string_view state;
    int level;
  };
  const Check checks[] = {{5000, "vysílá", 99}, {5001, "ztracen", 0}};
  for (const auto& check : checks) {
    const auto row = artNetRow(monitor, sender, at(check.ms));
    EXPECT_EQ(row.stateText, check.state) << check.ms;
    EXPECT_EQ(row.inMerge, check.level != 0) << check.ms;
    EXPECT_EQ(artNetMerged(monitor, at(check.ms)).levels[0], check.level) << check.ms;
  }
}

TEST(MonitorArtNet, ArtSyncHoldsASingleSendersDataForUpTo4s) {
  enum class Step { levels, sync };
  struct Row {
    int ms;
    Step step;
    std::uint8_t level;  // sent, for Step::levels
    int shown;           // address 1 afterwards
  };
  const Row rows[] = {
      {0, Step::levels, 10, 10},  // no ArtSync heard yet: at once
      {100, Step::sync, 0, 10},     {200, Step::levels, 20, 10},  {300, Step::sync, 0, 20},
      {400, Step::levels, 30, 20},  {4300, Step::levels, 40, 20},  // 4 s after the last ArtSync: still waiting
      {4301, Step::levels, 50, 50},                                // no ArtSync for longer: at once
  };
  Monitor monitor;
  ArtNetSender sender;
  for (const auto& row : rows) {
    if (row.step == Step::levels) sender.levels(monitor, at(row.ms), {row.level});
    if (row.step == Step::sync) sender.sync(monitor, at(row.ms));
    EXPECT_EQ(artNetMerged(monitor, at(row.ms)).levels[0], row.shown) << row.ms << " ms";
  }
}

TEST(MonitorArtNet, WhileTwoSendersMergeArtSyncIsIgnoredAndDataAppliesAtOnce) {
  Monitor monitor;
  ArtNetSender synced;  // sends ArtSync after every ArtDmx
  synced.ip = {10, 0, 0, 21};
  ArtNetSender other;  // stops after 100 ms: lost after 4.1 s
  other.ip = {10, 0, 0, 22};
  each(0, 4100, 100, [&](int ms) {
    synced.levels(monitor, at(ms), {static_cast<std::uint8_t>(ms == 0 ? 5 : 6)});
    if (ms <= 100) other.levels(monitor, at(ms), {0});
    EXPECT_EQ(artNetMerged(monitor, at(ms)).levels[0], ms == 0 ? 5 : 6) << ms;
    synced.sync(monitor, at(ms));
  });
  // Alone now, and none of its ArtSyncs counted: at once, until the next one.
  synced.levels(monitor, at(4200), {10});
  EXPECT_EQ(artNetMerged(monitor, at(4200)).levels[0], 10);
  synced.sync(monitor, at(4300));
  synced.levels(monitor, at(4400), {20});
  EXPECT_EQ(artNetMerged(monitor, at(4400)).levels[0], 10);
  synced.sync(monitor, at(4500));
  EXPECT_EQ(artNetMerged(monitor, at(4500)).levels[0], 20);
}

TEST(MonitorArtNet, RowsNameTheNodeAndTheDesksOwnAddress) {
  Monitor monitor;
  ArtNetSender named;
  named.ip = {10, 0, 0, 21};
  named.physical = 3;
  ArtNetSender unnamed;
  unnamed.ip = {10, 0, 0, 22};
  monitor.setIdentity({{}, {{10, 0, 0, 21}}});
  monitor.setNodeName(named.ip, "Node A");
  named.levels(monitor, at(0), {1});
  unnamed.levels(monitor, at(0), {1});

  auto row = artNetRow(monitor, named, at(0));
  EXPECT_EQ(row.shortName, "Node A");
  EXPECT_EQ(row.physical, 3);
  EXPECT_EQ(row.sequence, 1);
  EXPECT_TRUE(row.ours);
  EXPECT_EQ(artNetRow(monitor, unnamed, at(0)).shortName, "");
  EXPECT_FALSE(artNetRow(monitor, unnamed, at(0)).ours);

  const auto before = monitor.version({Protocol::artNet, 1}, at(0));
  monitor.setNodeName(named.ip, "Node A");
  EXPECT_EQ(monitor.version({Protocol::artNet, 1}, at(0)), before) << "the same name again";
  monitor.setNodeName(named.ip, "Node A2");
  EXPECT_EQ(artNetRow(monitor, named, at(0)).shortName, "Node A2");
  EXPECT_NE(monitor.version({Protocol::artNet, 1}, at(0)), before);
}

TEST(MonitorArtNet, AnSacnAndAnArtNetUniverseOfOneNumberAreNeverMerged) {
  Monitor monitor;
  SacnSender sacn;
  sacn.addressPriorities(monitor, at(0), {100});
  sacn.levels(monitor, at(0), {100});
  ArtNetSender artNet;
  artNet.levels(monitor, at(0), {7});

  EXPECT_EQ(sacnMerged(monitor, at(0)).levels[0], 100);
  EXPECT_EQ(artNetMerged(monitor, at(0)).levels[0], 7);
  const auto universes = monitor.universes(at(0));
  ASSERT_EQ(universes.size(), 2u);
  EXPECT_EQ(universes[0].key, (UniverseKey{Protocol::sacn, 1}));
  EXPECT_EQ(universes[1].key, (UniverseKey{Protocol::artNet, 1}));
  EXPECT_EQ(universes[0].sources, 1u);
}

}  // namespace
}  // namespace desk::monitor
