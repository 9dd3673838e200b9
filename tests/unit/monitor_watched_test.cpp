// The "watched" push: a universe's text (winner runs, levels, priorities
// only where 0xDD is sent), and what each page is sent beat by beat: whole
// when its merge changed or the page is new to it, named alone otherwise,
// nothing when nothing of it changed.
#include "app/monitor_watched.hpp"
#include "app/monitor_json.hpp"
#include "net/base64.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desk::app {
namespace {

using monitor::Protocol;
using monitor::UniverseKey;

const UniverseKey sacn7{Protocol::sacn, 7};
const UniverseKey sacn8{Protocol::sacn, 8};
const UniverseKey artNet3{Protocol::artNet, 3};

// Winners from runs of [id, count], the rest of the universe no source.
monitor::Merged mergedOf(const std::vector<std::pair<monitor::SourceId, std::size_t>>& runs, std::uint8_t level = 0) {
  monitor::Merged merged;
  std::size_t at = 0;
  for (const auto& [id, count] : runs)
    for (std::size_t i = 0; i < count; ++i, ++at) {
      // at() throws when the runs add up to more than a universe, so a mistyped case fails instead
      // of writing past the end.
      merged.winners.at(at) = id;
      merged.levels.at(at) = level;
      // A run may name noSource itself; its addresses then get priority 0, not 100.
      merged.priorities.at(at) = id == monitor::noSource ? 0 : 100;
    }
  return merged;
}

// Each [id, count] pair becomes one word with a space after it, so [[1,199],[2,50]] reads "1x199
// 2x50 ". The wanted texts below end in a space for that reason.
std::string runsOf(const boost::json::value& universe) {
  std::string text;
  for (const auto& run : universe.at("winners").as_array())
    text += std::to_string(run.at(0).as_int64()) + "x" + std::to_string(run.at(1).as_int64()) + " ";
  return text;
}

TEST(MonitorWatchedText, WinnersGoAsRunsCoveringEveryAddress) {
  struct Case {
    std::string name;
    std::vector<std::pair<monitor::SourceId, std::size_t>> runs;
    std::string want;
  };
  // The counts of each wanted text add up to 512, as 199 + 50 + 263 do. No start address is sent,
  // so a reader places a run by adding up the counts before it, and a stretch nobody drives needs
  // a run of its own, with id 0.
  const std::vector<Case> cases = {
      {"nothing drives", {}, "0x512 "},
      {"one source everywhere", {{5, 512}}, "5x512 "},
      {"a higher per-address priority in the middle", {{1, 199}, {2, 50}, {1, 263}}, "1x199 2x50 1x263 "},
      {"the last address alone", {{4, 511}, {9, 1}}, "4x511 9x1 "},
      {"the first address alone, then none", {{9, 1}}, "9x1 0x511 "},
      {"ids past 16 bits", {{70000, 2}, {3, 510}}, "70000x2 3x510 "},
  };
  for (const auto& c : cases) {
    const auto parsed = boost::json::parse(watchedUniverseText(sacn7, mergedOf(c.runs), false));
    EXPECT_EQ(runsOf(parsed), c.want) << c.name;
  }
}

TEST(MonitorWatchedText, LevelsAndPrioritiesAsBase64AndTheUnchangedFormNamesTheUniverseAlone) {
  auto merged = mergedOf({{1, 512}}, 0);
  merged.levels[0] = 255;
  // Different values at the two ends show a shifted or shortened array, which one value everywhere
  // would hide.
  merged.levels[511] = 7;
  merged.priorities[1] = 200;
  const auto with = boost::json::parse(watchedUniverseText(sacn7, merged, true)).as_object();
  const auto levels = net::decodeBase64(with.at("levels").as_string());
  ASSERT_TRUE(levels);
  ASSERT_EQ(levels->size(), 512u);
  // The decoded text holds plain char, which may be signed: without the cast 255 could compare as
  // -1.
  EXPECT_EQ(static_cast<std::uint8_t>((*levels)[0]), 255);
  EXPECT_EQ(static_cast<std::uint8_t>((*levels)[511]), 7);
  const auto priorities = net::decodeBase64(with.at("priorities").as_string());
  ASSERT_TRUE(priorities);
  EXPECT_EQ(static_cast<std::uint8_t>((*priorities)[1]), 200);
  EXPECT_EQ(with.at("protocol").as_string(), "sacn");
  EXPECT_EQ(with.at("number").as_int64(), 7);

  // The flag alone decides whether priorities are written: this merge holds nonzero ones and they
  // still stay out.
  EXPECT_FALSE(boost::json::parse(watchedUniverseText(artNet3, merged, false)).as_object().contains("priorities"));
  // Compared as text, so the order of the keys counts too: alphabetical.
  EXPECT_EQ(watchedUniverseText(artNet3), R"({"number":3,"protocol":"artnet"})");
}

TEST(MonitorWatchedText, TheMessageJoinsItsPiecesIntoOneObject) {
  const std::string whole = watchedUniverseText(sacn7, mergedOf({{1, 512}}), false);
  const std::string named = watchedUniverseText(artNet3);
  // The pieces go in as finished JSON, so parsing the result shows that commas and brackets landed
  // in the right places. The call with two empty lists below covers the case with nothing to
  // separate.
  const auto parsed = boost::json::parse(watchedText({whole, named}, {R"({"id":1})", R"({"id":2})"})).as_object();
  EXPECT_EQ(parsed.at("type").as_string(), "watched");
  EXPECT_EQ(parsed.at("universes").as_array().size(), 2u);
  EXPECT_EQ(parsed.at("sources").as_array().size(), 2u);
  EXPECT_EQ(watchedText({}, {}), R"({"sources":[],"type":"watched","universes":[]})");
}

// No Monitor makes these rows, so the state's wording is filled in by hand from the same function
// the monitor offers. In the push test perAddress alone makes a universe carry priorities, with
// the merge left as it was.
monitor::SacnRow sacnRow(monitor::SourceId id, std::uint16_t universe, bool perAddress = false) {
  monitor::SacnRow row;
  row.id = id;
  row.name = "Pult " + std::to_string(id);
  row.ip = {10, 0, 0, 2};
  row.universe = universe;
  row.priority = 100;
  row.sendsAddressPriority = perAddress;
  row.stateText = monitor::stateText(monitor::SourceState::sending);
  return row;
}

monitor::ArtNetRow artNetRow(monitor::SourceId id, std::uint16_t portAddress) {
  monitor::ArtNetRow row;
  row.id = id;
  row.ip = {10, 0, 0, 9};
  row.portAddress = portAddress;
  row.stateText = monitor::stateText(monitor::SourceState::sending);
  return row;
}

TEST(MonitorWatchedText, SourcesCarryWhatThePageNamesADriverBy) {
  auto sacn = sacnRow(4, 7, true);
  sacn.ours = true;
  const auto texts = watchedSourceTexts({{sacn}, {artNetRow(5, 3)}});
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], R"({"id":4,"ip":"10.0.0.2","name":"Pult 4","own":true,"perAddress":true,"priority":100,)"
                      R"("protocol":"sacn","state":"vysílá","universe":7})");
  // An Art-Net source has no priority, so both priority keys are left out. Its missing name goes
  // as an empty string, so the key is still there.
  EXPECT_EQ(texts[1],
            R"({"id":5,"ip":"10.0.0.9","name":"","own":false,"portAddress":3,"protocol":"artnet","state":"vysílá"})");
}

// A message in short: "sacn:7=whole+priorities artnet:3=named | 1 2", the
// universes with their form, then the source ids; "none" for no message.
std::string shapeOf(const std::optional<std::string>& text) {
  // No message and an empty message are different results: "none" means the page is sent nothing,
  // "|" that it is sent one with both lists empty.
  if (!text) return "none";
  const auto parsed = boost::json::parse(*text).as_object();
  std::string shape;
  for (const auto& entry : parsed.at("universes").as_array()) {
    const auto& universe = entry.as_object();
    shape += std::string(universe.at("protocol").as_string()) + ":" + std::to_string(universe.at("number").as_int64());
    // Of the two forms only the whole one has levels, so that key tells them apart.
    shape += universe.contains("levels") ? "=whole" : "=named";
    if (universe.contains("priorities")) shape += "+priorities";
    shape += " ";
  }
  shape += "|";
  for (const auto& source : parsed.at("sources").as_array()) {
    shape += ' ';
    shape += std::to_string(source.at("id").as_int64());
  }
  return shape;
}

// What the desk reads of a universe under its lock: the merge and the
// sources only when WatchedTexts asks for them.
struct Reading {
  UniverseKey key;
  std::uint64_t version;
  monitor::Merged merged;
  monitor::SourceRows sources;
};

// wants() answers from what earlier hear() calls left behind, so this has to run before hear()
// takes the new list. Passing the result straight into hear() keeps that order.
std::vector<HeardUniverse> read(const WatchedTexts& texts, const std::vector<Reading>& readings) {
  std::vector<HeardUniverse> heard;
  for (const auto& r : readings) {
    // The entry is added before wants() is asked. A universe that is heard but unchanged must
    // still be in the list, with a null merge, because one left out counts as gone.
    auto& universe = heard.emplace_back(HeardUniverse{r.key, r.version, nullptr, {}});
    if (!texts.wants(r.key, r.version)) continue;
    universe.merged = std::make_unique<monitor::Merged>(r.merged);
    universe.sources = r.sources;
  }
  return heard;
}

TEST(MonitorWatchedPush, APageIsSentWhatChangedOfItsUniversesAndNothingWhenNothingDid) {
  const auto one = mergedOf({{1, 512}}, 10);
  const auto other = mergedOf({{1, 512}}, 20);
  const monitor::SourceRows sources7{{sacnRow(1, 7)}, {}};
  const monitor::SourceRows sources7PerAddress{{sacnRow(1, 7, true)}, {}};
  const monitor::SourceRows sources3{{}, {artNetRow(3, 3)}};
  // sacn8 is watched from the start but first heard in the eleventh step; until then no message
  // mentions it.
  const std::vector<UniverseKey> watching = {sacn7, sacn8, artNet3};
  constexpr std::uint64_t page = 1;

  struct Step {
    std::string name;
    std::vector<Reading> heard;
    bool afresh = false;
    bool lastUnsent = false;  // the previous step's message could not be queued
    std::string want;
  };
  // One WatchedTexts lives through all the steps, so each wanted message rests on the ones before
  // it, and a step added or moved changes what later ones should say. Versions and merges change
  // separately: the third step raises sacn7 from version 1 to 5 with the same content and nothing
  // is sent. A moved version only causes a new reading; the content decides about sending. When
  // artNet3 returns, its merge is the one sent earlier, yet it goes whole, because a message
  // without it ended what the page was known to hold.
  const std::vector<Step> steps = {
      {"a new page: every heard universe whole",
       {{sacn7, 1, one, sources7}, {artNet3, 2, one, sources3}},
       false,
       false,
       "sacn:7=whole artnet:3=whole | 1 3"},
      {"nothing moved", {{sacn7, 1, one, sources7}, {artNet3, 2, one, sources3}}, false, false, "none"},
      {"a version moved, the merge and the sources did not",
       {{sacn7, 5, one, sources7}, {artNet3, 2, one, sources3}},
       false,
       false,
       "none"},
      {"one merge changed: the other goes named alone",
       {{sacn7, 6, other, sources7}, {artNet3, 2, one, sources3}},
       false,
       false,
       "sacn:7=whole artnet:3=named | 1 3"},
      {"a source began 0xDD: priorities come, the universe whole",
       {{sacn7, 7, other, sources7PerAddress}, {artNet3, 2, one, sources3}},
       false,
       false,
       "sacn:7=whole+priorities artnet:3=named | 1 3"},
      {"a universe went", {{sacn7, 7, other, sources7PerAddress}}, false, false, "sacn:7=named | 1"},
      {"it came back as it was: whole again",
       {{sacn7, 7, other, sources7PerAddress}, {artNet3, 9, one, sources3}},
       false,
       false,
       "sacn:7=named artnet:3=whole | 1 3"},
      {"the page sent a watch: all whole",
       {{sacn7, 7, other, sources7PerAddress}, {artNet3, 9, one, sources3}},
       true,
       false,
       "sacn:7=whole+priorities artnet:3=whole | 1 3"},
      {"that message was not queued: all whole again",
       {{sacn7, 7, other, sources7PerAddress}, {artNet3, 9, one, sources3}},
       false,
       true,
       "sacn:7=whole+priorities artnet:3=whole | 1 3"},
      {"only a source's text changed: it alone moves the message",
       {{sacn7, 8, other, sources7}, {artNet3, 9, one, sources3}},
       false,
       false,
       "sacn:7=whole artnet:3=named | 1 3"},
      {"a new universe heard",
       {{sacn7, 8, other, sources7}, {sacn8, 10, one, {}}, {artNet3, 9, one, sources3}},
       false,
       false,
       "sacn:7=named sacn:8=whole artnet:3=named | 1 3"},
      {"nothing heard any more", {}, false, false, "|"},
      {"still nothing", {}, false, false, "none"},
  };
  WatchedTexts texts;
  for (const auto& step : steps) {
    // Has to come before textFor(), which compares with what the page was last given. Without it
    // the ninth step would yield "none", as nothing moved since the eighth.
    if (step.lastUnsent) texts.unsent(page);
    texts.hear(read(texts, step.heard));
    EXPECT_EQ(shapeOf(texts.textFor(page, watching, step.afresh)), step.want) << step.name;
  }
}

TEST(MonitorWatchedPush, PagesShareTheTextsAndEachGetsOnlyWhatItWatches) {
  WatchedTexts texts;
  const auto merged = mergedOf({{1, 512}}, 10);
  // One hear() serves all the pages asked for below; what each has been sent is kept per page, so
  // artNet3 goes whole to page 2 although page 1 already had it.
  texts.hear(read(texts, {{sacn7, 1, merged, {{sacnRow(1, 7)}, {}}}, {artNet3, 2, merged, {{}, {artNetRow(3, 3)}}}}));
  EXPECT_EQ(shapeOf(texts.textFor(1, {sacn7, artNet3}, false)), "sacn:7=whole artnet:3=whole | 1 3");
  EXPECT_EQ(shapeOf(texts.textFor(2, {artNet3}, false)), "artnet:3=whole | 3");
  // A new page gets its first message even when none of its universes is heard, so this is an
  // empty message and not "none".
  EXPECT_EQ(shapeOf(texts.textFor(3, {sacn8}, false)), "|");

  // A page closed and its id never comes back; one that stays keeps its state.
  texts.keepPages({2});
  // Nothing was heard in between, so a page whose record was kept has nothing to be told.
  EXPECT_EQ(shapeOf(texts.textFor(2, {artNet3}, false)), "none");
  // Page 1 was not in the kept list, so its record is gone and the same id counts as a new page.
  EXPECT_EQ(shapeOf(texts.textFor(1, {sacn7, artNet3}, false)), "sacn:7=whole artnet:3=whole | 1 3");
}

}  // namespace
}  // namespace desk::app
