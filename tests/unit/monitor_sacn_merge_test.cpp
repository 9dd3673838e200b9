// The merge the input monitor makes of a universe's sACN sources, on a clock
// the test moves: priority, per-address priority (0xDD) and its waits, HTP,
// preview and terminated sources.
#include "monitor/monitor.hpp"
#include "monitor_senders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace desk::monitor {
namespace {

using namespace testing;

// Levels and winners of the first addresses; -1 names no winner.
struct Want {
  std::vector<int> levels;
  std::vector<int> winners;  // index of the sender
  std::vector<int> priorities;
};

void expectMerged(const Merged& merged, const Want& want, const std::vector<SourceId>& ids, const std::string& name) {
  for (std::size_t a = 0; a < want.levels.size(); ++a) {
    EXPECT_EQ(merged.levels[a], want.levels[a]) << name << ", address " << a + 1;
    const SourceId winner = want.winners[a] < 0 ? noSource : ids.at(static_cast<std::size_t>(want.winners[a]));
    EXPECT_EQ(merged.winners[a], winner) << name << ", address " << a + 1;
    EXPECT_EQ(merged.priorities[a], want.priorities[a]) << name << ", address " << a + 1;
  }
}

TEST(MonitorSacnMerge, HighestPriorityWinsAnAddressThenTheHighestLevel) {
  struct Source {
    std::uint8_t priority;
    std::vector<std::uint8_t> levels;
    std::optional<std::vector<std::uint8_t>> addressPriorities;  // 0xDD
  };
  struct Case {
    std::string name;
    std::vector<Source> sources;
    Want want;
  };
  const std::vector<Case> cases = {
      {"the higher priority wins with a lower level",
       {{100, {10, 10, 10}, {}}, {150, {5, 5, 5}, {}}},
       {{5, 5, 5}, {1, 1, 1}, {150, 150, 150}}},
      {"equal priorities: the highest level per address, a full tie to the first heard",
       {{100, {10, 200, 0}, {}}, {100, {50, 100, 0}, {}}},
       {{50, 200, 0}, {1, 0, 0}, {100, 100, 100}}},
      {"0xDD beats the packet priority address by address; its 0 leaves the address to others",
       {{100, {1, 2, 3}, {{200, 50, 0}}}, {100, {9, 9, 9}, {}}},
       {{1, 9, 9}, {0, 1, 1}, {200, 100, 100}}},
      {"0xDD of 0 everywhere drives nothing",
       {{100, {255, 255, 255}, {{0, 0, 0}}}},
       {{0, 0, 0}, {-1, -1, -1}, {0, 0, 0}}},
      {"packet priority 0 still drives", {{0, {7, 0, 0}, {}}}, {{7, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"a per-address priority equal to a packet priority: highest level",
       {{180, {10, 90, 0}, {{100, 100, 100}}}, {100, {20, 20, 0}, {}}},
       {{20, 90, 0}, {1, 0, 0}, {100, 100, 100}}},
  };
  for (const auto& c : cases) {
    Monitor monitor;
    std::vector<SacnSender> senders;
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      SacnSender sender;
      sender.cid = cidOf(static_cast<std::uint32_t>(i + 1));
      sender.priority = c.sources[i].priority;
      senders.push_back(sender);
    }
    // Twice, the second time past the wait for 0xDD of those that send none.
    for (const int ms : {0, 1600}) {
      for (std::size_t i = 0; i < senders.size(); ++i) {
        if (c.sources[i].addressPriorities)
          senders[i].addressPriorities(monitor, at(ms), *c.sources[i].addressPriorities);
        senders[i].levels(monitor, at(ms), c.sources[i].levels);
      }
    }
    std::vector<SourceId> ids;
    for (const auto& sender : senders) ids.push_back(sacnRow(monitor, sender, at(1600)).id);
    expectMerged(sacnMerged(monitor, at(1600)), c.want, ids, c.name);
  }
}

TEST(MonitorSacnMerge, ANewSourcesLevelsWait1500msForItsAddressPriorities) {
  Monitor monitor;
  SacnSender plain;  // sends no 0xDD
  SacnSender claiming;
  claiming.cid = cidOf(2);
  // `claiming` gives up address 1 and claims address 2 above `plain`, from 700 ms.
  struct Check {
    int ms;
    Want want;
    bool plainInMerge;
  };
  const std::vector<Check> checks = {
      {600, {{0, 0}, {-1, -1}, {0, 0}}, false},
      {700, {{0, 60}, {-1, 1}, {0, 150}}, false},
      {1500, {{0, 60}, {-1, 1}, {0, 150}}, false},
      {1600, {{50, 60}, {0, 1}, {100, 150}}, true},
  };
  std::size_t next = 0;
  each(0, 1600, 100, [&](int ms) {
    plain.levels(monitor, at(ms), {50, 50});
    if (ms >= 700) claiming.addressPriorities(monitor, at(ms), {0, 150});
    claiming.levels(monitor, at(ms), {0, 60});
    if (next == checks.size() || checks[next].ms != ms) return;
    const auto& check = checks[next++];
    const std::vector<SourceId> ids = {sacnRow(monitor, plain, at(ms)).id, sacnRow(monitor, claiming, at(ms)).id};
    expectMerged(sacnMerged(monitor, at(ms)), check.want, ids, std::to_string(ms) + " ms");
    EXPECT_EQ(sacnRow(monitor, plain, at(ms)).inMerge, check.plainInMerge) << ms;
  });
  EXPECT_EQ(next, checks.size());
}

TEST(MonitorSacnMerge, ASourceFallsBackToItsPacketPriority2500msAfterItsLastAddressPriorities) {
  Monitor monitor;
  SacnSender first;  // 0xDD of 200 until 1 s
  SacnSender second;
  second.cid = cidOf(2);
  second.priority = 150;
  struct Check {
    int ms;
    bool firstWins;
    bool firstSendsAddressPriority;
  };
  const std::vector<Check> checks = {
      {2000, true, true},
      {3500, true, true},
      {3600, false, false},
  };
  std::size_t next = 0;
  each(0, 4000, 100, [&](int ms) {
    if (ms <= 1000) first.addressPriorities(monitor, at(ms), {200});
    first.levels(monitor, at(ms), {10});
    second.levels(monitor, at(ms), {90});
    if (next == checks.size() || checks[next].ms != ms) return;
    const auto& check = checks[next++];
    const auto row = sacnRow(monitor, first, at(ms));
    const auto merged = sacnMerged(monitor, at(ms));
    EXPECT_EQ(merged.winners[0] == row.id, check.firstWins) << ms;
    EXPECT_EQ(merged.levels[0], check.firstWins ? 10 : 90) << ms;
    EXPECT_EQ(merged.priorities[0], check.firstWins ? 200 : 150) << ms;
    EXPECT_EQ(row.sendsAddressPriority, check.firstSendsAddressPriority) << ms;
  });
  EXPECT_EQ(next, checks.size());
}

TEST(MonitorSacnMerge, PreviewDataIsShownButNeverMerged) {
  Monitor monitor;
  SacnSender preview;
  preview.priority = 200;
  SacnSender stage;
  stage.cid = cidOf(2);
  each(0, 1600, 100, [&](int ms) {
    preview.levels(monitor, at(ms), {255}, previewData);
    stage.levels(monitor, at(ms), {5});
  });
  const auto merged = sacnMerged(monitor, at(1600));
  EXPECT_EQ(merged.levels[0], 5);
  EXPECT_EQ(merged.winners[0], sacnRow(monitor, stage, at(1600)).id);
  const auto row = sacnRow(monitor, preview, at(1600));
  EXPECT_TRUE(row.preview);
  EXPECT_FALSE(row.inMerge);
  EXPECT_EQ(row.stateText, "vysílá");
}

TEST(MonitorSacnMerge, ATerminatedSourceLeavesAtOnceAndComesBackAsNew) {
  Monitor monitor;
  SacnSender leaving;
  leaving.priority = 200;
  SacnSender staying;
  staying.cid = cidOf(2);
  struct Check {
    int ms;
    std::string_view state;
    bool leavingWins;
  };
  const std::vector<Check> checks = {
      {1900, "vysílá", true},  {2000, "ukončen", false},  // its last packet's 255 is not taken
      {3000, "vysílá", false},                            // back, waiting for its 0xDD
      {4500, "vysílá", false}, {4600, "vysílá", true},
  };
  std::size_t next = 0;
  each(0, 4600, 100, [&](int ms) {
    if (ms == 2000) leaving.levels(monitor, at(ms), {255}, wire::streamTerminated);
    if (ms < 2000 || ms >= 3000) leaving.levels(monitor, at(ms), {200});
    staying.levels(monitor, at(ms), {5});
    if (next == checks.size() || checks[next].ms != ms) return;
    const auto& check = checks[next++];
    const auto merged = sacnMerged(monitor, at(ms));
    EXPECT_EQ(sacnRow(monitor, leaving, at(ms)).stateText, check.state) << ms;
    EXPECT_EQ(merged.levels[0], check.leavingWins ? 200 : 5) << ms;
  });
  EXPECT_EQ(next, checks.size());
}

}  // namespace
}  // namespace desk::monitor
