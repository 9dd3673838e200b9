// The input monitor's sACN sources on a clock the test moves: their states,
// a stream that starts again, sequence numbers, sync, and what their rows show.
#include "monitor/monitor.hpp"
#include "monitor_senders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace desk::monitor {
namespace {

using namespace testing;

TEST(MonitorSacnSources, UnstableAfterAGapOver1sLostAfter2500msWithoutData) {
  Monitor monitor;
  SacnSender sender;
  // Sends until 2 s, is silent 1.2 s, sends from 3.2 s until 8.2 s.
  struct Check {
    int ms;
    SourceState state;
    std::string_view text;
  };
  const std::vector<Check> checks = {
      {2000, SourceState::sending, "vysílá"},       {3000, SourceState::sending, "vysílá"},
      {3100, SourceState::unstable, "nestabilní"},  // the gap, while it lasts
      {3200, SourceState::unstable, "nestabilní"},  {8200, SourceState::unstable, "nestabilní"},
      {8300, SourceState::sending, "vysílá"},  // 5 s after the gap, by time alone
      {10700, SourceState::unstable, "nestabilní"}, {10800, SourceState::lost, "ztracen"},
  };
  // The version moves with the state and the merge, by time alone too.
  const std::set<int> moves = {0, 1600, 3100, 8300, 9300, 10800};
  std::optional<std::uint64_t> version;
  std::size_t next = 0;
  each(0, 10800, 100, [&](int ms) {
    if (ms <= 2000 || (ms >= 3200 && ms <= 8200)) sender.levels(monitor, at(ms), {33});
    const auto now = monitor.version({Protocol::sacn, 1}, at(ms));
    EXPECT_EQ(now != version, moves.contains(ms)) << ms;
    version = now;
    if (next == checks.size() || checks[next].ms != ms) return;
    const auto& check = checks[next++];
    const auto row = sacnRow(monitor, sender, at(ms));
    EXPECT_EQ(row.state, check.state) << ms;
    EXPECT_EQ(row.stateText, check.text) << ms;
    EXPECT_EQ(row.inMerge, check.state != SourceState::lost) << ms;
    EXPECT_EQ(sacnMerged(monitor, at(ms)).levels[0], check.state == SourceState::lost ? 0 : 33) << ms;
  });
  EXPECT_EQ(next, checks.size());
}

TEST(MonitorSacnSources, ASourceBackAfterLossStartsAfresh) {
  Monitor monitor;
  SacnSender returning;  // gives up address 1 by its 0xDD
  returning.priority = 200;
  returning.sequence = 100;
  SacnSender steady;
  steady.cid = cidOf(2);
  each(0, 1000, 100, [&](int ms) {
    returning.addressPriorities(monitor, at(ms), {0, 200});
    returning.levels(monitor, at(ms), {200, 200});
  });
  each(0, 7100, 100, [&](int ms) { steady.levels(monitor, at(ms), {5, 5}); });
  EXPECT_EQ(sacnRow(monitor, returning, at(3600)).state, SourceState::lost);

  // Back with levels first and numbered from just behind its last run: a
  // new run, and its levels wait for its 0xDD again.
  returning.sequence = static_cast<std::uint8_t>(returning.sequence - 5);
  returning.levels(monitor, at(4000), {100, 100});
  auto merged = sacnMerged(monitor, at(4000));
  EXPECT_EQ(merged.levels[0], 5);
  EXPECT_EQ(merged.levels[1], 5);
  EXPECT_EQ(sacnRow(monitor, returning, at(4000)).sequenceErrors, 0u);

  returning.addressPriorities(monitor, at(4100), {0, 200});
  merged = sacnMerged(monitor, at(4100));
  EXPECT_EQ(merged.levels[0], 5);
  EXPECT_EQ(merged.levels[1], 100);

  // Lost again, back with its 0xDD first: the levels of its last run are gone.
  returning.addressPriorities(monitor, at(7000), {0, 200});
  EXPECT_EQ(sacnMerged(monitor, at(7000)).levels[1], 5);
  returning.levels(monitor, at(7100), {150, 150});
  EXPECT_EQ(sacnMerged(monitor, at(7100)).levels[1], 150);
}

TEST(MonitorSacnSources, APacketUpTo19BeforeTheLastIsDroppedAndCounted) {
  struct Case {
    std::uint8_t last;
    std::uint8_t next;
    bool taken;
    std::string name;
  };
  const Case cases[] = {
      {10, 11, true, "the next"},
      {10, 10, false, "the same twice"},
      {10, 9, false, "one behind"},
      {10, 247, false, "19 behind"},
      {10, 246, true, "20 behind: a new run"},
      {255, 0, true, "255 wraps to 0"},
      {255, 1, true, "255 wraps to 1"},
      {0, 255, false, "one behind across the wrap"},
      {10, 200, true, "far ahead"},
  };
  for (const auto& c : cases) {
    Monitor monitor;
    SacnSender sender;
    sender.sequence = c.last;
    sender.levels(monitor, at(0), {1});
    sender.sequence = c.next;
    sender.levels(monitor, at(10), {2});
    EXPECT_EQ(sacnMerged(monitor, at(1600)).levels[0], c.taken ? 2 : 1) << c.name;
    EXPECT_EQ(sacnRow(monitor, sender, at(1600)).sequenceErrors, c.taken ? 0u : 1u) << c.name;
    EXPECT_EQ(monitor.counts().outOfOrder, c.taken ? 0u : 1u) << c.name;
  }
}

TEST(MonitorSacnSources, DataWithASyncAddressWaitsForItsSourcesSync) {
  // Data before the source's first sync applies at once: a receiver cannot
  // tell a source that will sync from one whose sync it never hears. After a
  // sync, data waits for the next one, or for 2.5 s without any.
  enum class Step { levels, sync, repeatedSync, syncOfOtherSource, syncOfOtherAddress, levelsOnNewSyncAddress };
  struct Row {
    int ms;
    Step step;
    std::uint8_t level;  // sent, for Step::levels
    int shown;           // address 1 afterwards
  };
  const Row rows[] = {
      {0, Step::levels, 10, 10},
      {100, Step::sync, 0, 10},
      {200, Step::levels, 20, 10},
      {300, Step::sync, 0, 20},
      {350, Step::levels, 30, 20},
      {400, Step::syncOfOtherSource, 0, 20},
      {450, Step::syncOfOtherAddress, 0, 20},
      {500, Step::sync, 0, 30},
      {520, Step::levels, 35, 30},
      {550, Step::repeatedSync, 0, 30},  // the number of the last one: came twice
      {560, Step::sync, 0, 35},
      {580, Step::levelsOnNewSyncAddress, 36, 36},  // no sync heard on it yet
      {600, Step::levels, 37, 37},
      {700, Step::sync, 0, 37},
      {800, Step::levels, 40, 37},
      {3200, Step::levels, 40, 37},  // 2.5 s after the last sync: still waiting
      {3201, Step::levels, 50, 50},  // no sync for longer: at once
  };
  Monitor monitor;
  SacnSender sender;
  sender.syncAddress = 7000;
  SacnSender other = sender;
  other.cid = cidOf(9);
  other.universe = 2;
  SacnSender otherAddress = sender;
  otherAddress.syncAddress = 7001;
  sender.addressPriorities(monitor, at(0), {100});  // in the merge at once
  for (const auto& row : rows) {
    switch (row.step) {
      case Step::levels: sender.levels(monitor, at(row.ms), {row.level}); break;
      case Step::sync: sender.sync(monitor, at(row.ms)); break;
      case Step::repeatedSync:
        --sender.syncSequence;
        sender.sync(monitor, at(row.ms));
        break;
      case Step::syncOfOtherSource: other.sync(monitor, at(row.ms)); break;
      case Step::syncOfOtherAddress: otherAddress.sync(monitor, at(row.ms)); break;
      case Step::levelsOnNewSyncAddress:
        sender.syncAddress = 7001;
        sender.syncSequence = 1;  // its syncs there are numbered on their own
        sender.levels(monitor, at(row.ms), {row.level});
        break;
    }
    EXPECT_EQ(sacnMerged(monitor, at(row.ms)).levels[0], row.shown) << row.ms << " ms";
  }
  EXPECT_EQ(monitor.counts().outOfOrder, 1u);
}

TEST(MonitorSacnSources, HeldDataAppliesByItselfWhenTheSyncsStop) {
  Monitor monitor;
  SacnSender sender;
  sender.syncAddress = 7000;
  sender.addressPriorities(monitor, at(0), {100});
  sender.levels(monitor, at(0), {10});
  sender.sync(monitor, at(500));
  sender.levels(monitor, at(600), {20});
  // Nothing else changes by time near 3 s: it keeps sending its 0xDD.
  each(700, 3000, 100, [&](int ms) { sender.addressPriorities(monitor, at(ms), {100}); });
  EXPECT_EQ(sacnMerged(monitor, at(3000)).levels[0], 10);
  const auto before = monitor.version({Protocol::sacn, 1}, at(3000));
  EXPECT_EQ(sacnMerged(monitor, at(3001)).levels[0], 20);
  EXPECT_NE(monitor.version({Protocol::sacn, 1}, at(3001)), before) << "time alone changed the levels";
}

TEST(MonitorSacnSources, TheDesksOwnOutputShowsAsThisComputer) {
  Monitor monitor;
  SacnSender ownCid;
  ownCid.cid = cidOf(7);
  ownCid.ip = {10, 0, 0, 5};
  // Another sACN program on this computer: the desk's address, its own CID.
  SacnSender sameComputer;
  sameComputer.cid = cidOf(8);
  sameComputer.ip = {10, 0, 0, 99};
  SacnSender foreign;
  foreign.cid = cidOf(9);
  foreign.ip = {10, 0, 0, 6};
  monitor.setIdentity({{cidOf(7)}, {{10, 0, 0, 99}}});
  for (auto* sender : {&ownCid, &sameComputer, &foreign}) sender->levels(monitor, at(0), {1});
  EXPECT_TRUE(sacnRow(monitor, ownCid, at(0)).ours);
  EXPECT_FALSE(sacnRow(monitor, sameComputer, at(0)).ours);
  EXPECT_FALSE(sacnRow(monitor, foreign, at(0)).ours);
}

TEST(MonitorSacnSources, ARowKeepsTheNewestNameAndAddressAndRowsGroupByCid) {
  Monitor monitor;
  SacnSender console;
  console.cid = cidOf(5);
  console.universe = 2;
  console.levels(monitor, at(0), {1});
  console.universe = 1;
  console.levels(monitor, at(0), {1});
  SacnSender earlier;
  earlier.cid = cidOf(3);
  earlier.levels(monitor, at(0), {1});

  console.name = "Console B";
  console.ip = {10, 0, 0, 3};
  console.levels(monitor, at(100), {1});

  const auto rows = monitor.sources(std::nullopt, at(100)).sacn;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].cid, earlier.cid);
  EXPECT_EQ(rows[1].cid, console.cid);
  EXPECT_EQ(rows[1].universe, 1);
  EXPECT_EQ(rows[1].name, "Console B");
  EXPECT_EQ(rows[1].ip, (net::Ipv4{10, 0, 0, 3}));
  EXPECT_EQ(rows[2].cid, console.cid);
  EXPECT_EQ(rows[2].universe, 2);
  EXPECT_EQ(rows[2].name, "Console") << "universe 2 has not heard the new name yet";
}

}  // namespace
}  // namespace desk::monitor
