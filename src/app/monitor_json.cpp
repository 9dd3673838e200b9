/*
 * Turns a page's JSON message into a checked MonitorWatch, and turns the monitor's rows, merges
 * and counts into the JSON texts pushed back. The unnamed namespace holds the builders: each makes
 * one JSON value or fragment from a row or an array, and the outer functions gather those and
 * encode them. Nothing is kept between calls, so each result depends on the arguments alone. The
 * "watched" text differs from the rest: its universes and sources are encoded one by one first,
 * and watchedText later joins the finished strings.
 */
#include "app/monitor_json.hpp"

#include "json/read_json.hpp"
#include "json/value.hpp"
#include "net/base64.hpp"

#include <boost/json/array.hpp>

#include <algorithm>
#include <array>
#include <cstdio>

namespace desk::app {
namespace {

// Both names are read as well as written: they are the keys of the watch lists, the accepted
// values of a chosen universe's "protocol", and the "protocol" of what goes out. Changing one
// changes both directions at once.
constexpr std::string_view sacnName = "sacn";
constexpr std::string_view artNetName = "artnet";

std::string_view protocolName(monitor::Protocol protocol) {
  return protocol == monitor::Protocol::sacn ? sacnName : artNetName;
}

// A list of whole numbers from `low` to `high`, at most `most` of them, each once.
bool readNumbers(const boost::json::object& members, std::string_view key, std::int64_t low, std::int64_t high,
                 std::size_t most, std::vector<std::uint16_t>& out) {
  // A missing or null list counts as an empty one, so a page may name one protocol only.
  const auto* found = members.if_contains(key);
  if (!found || found->is_null()) return true;
  const auto* list = found->if_array();
  // The length is checked before repeats are dropped, so a list over the limit is refused even if
  // its distinct numbers would fit.
  if (!list || list->size() > most) return false;
  for (const auto& item : *list) {
    // The range is tested on the 64-bit value, before the cast to 16 bits: 65537 would otherwise
    // wrap to 1 and pass. A number written with a fraction, such as 5.0, is not an int64 here and
    // refuses the whole list.
    if (!item.is_int64() || item.get_int64() < low || item.get_int64() > high) return false;
    const auto number = static_cast<std::uint16_t>(item.get_int64());
    if (std::find(out.begin(), out.end(), number) == out.end()) out.push_back(number);
  }
  return true;
}

std::string hex(const wire::Cid& cid) {
  std::string text;
  text.reserve(32);
  // Two digits and the terminating zero that snprintf writes; a byte of 10 gives "0a", so the text
  // keeps a fixed width.
  char pair[3];
  for (const auto byte : cid) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

json::Value universeOf(const monitor::UniverseRow& row) {
  return json::Map{
      {"number", row.key.number},
      {"protocol", protocolName(row.key.protocol)},
      {"rate", row.packetsPerSecond},
      {"sources", row.sources},
  };
}

json::Value sourceOf(const monitor::SacnRow& row) {
  return json::Map{
      {"cid", hex(row.cid)},
      {"id", row.id},
      {"inMerge", row.inMerge},
      {"ip", net::dotted(row.ip)},
      {"name", row.name},
      {"own", row.ours},
      {"perAddress", row.sendsAddressPriority},
      {"preview", row.preview},
      {"priority", row.priority},
      {"protocol", sacnName},
      {"rate", row.packetsPerSecond},
      {"sequenceErrors", row.sequenceErrors},
      {"state", row.stateText},
      {"syncAddress", row.syncAddress},
      {"universe", row.universe},
  };
}

json::Value sourceOf(const monitor::ArtNetRow& row) {
  return json::Map{
      {"id", row.id},
      {"ignored", row.ignored},
      {"inMerge", row.inMerge},
      {"ip", net::dotted(row.ip)},
      {"name", row.shortName},
      {"own", row.ours},
      {"physical", row.physical},
      {"portAddress", row.portAddress},
      {"protocol", artNetName},
      {"rate", row.packetsPerSecond},
      {"sequence", row.sequence},
      {"state", row.stateText},
  };
}

std::string base64Of(const wire::Slots& slots) {
  // The view only borrows the slots' bytes for the call. Base64 is needed because raw level bytes
  // are not valid JSON text.
  return net::encodeBase64(std::string_view(reinterpret_cast<const char*>(slots.data()), slots.size()));
}

// [source id, count] pairs covering the addresses in order.
json::Array winnerRuns(const std::array<monitor::SourceId, wire::dmxSlotCount>& winners) {
  json::Array runs;
  std::size_t from = 0;
  // The loop runs one step past the last address so that the final run is closed too, and the size
  // test comes first so that this step reads nothing. With five addresses won by 7, 7, 7, 2, 2 it
  // writes [7, 3] at index 3 and [2, 2] at index 5. The counts add up to the number of addresses,
  // so a page can place each run without an index.
  for (std::size_t at = 1; at <= winners.size(); ++at) {
    if (at < winners.size() && winners[at] == winners[from]) continue;
    runs.emplace_back(json::Array{winners[from], at - from});
    from = at;
  }
  return runs;
}

// The fields a page needs to tell who drives a fixture; the rest is in the
// chosen universe's "sources".
json::Value watchedSourceOf(const monitor::SacnRow& row) {
  // Rate and sequence errors are left out, and since WatchedTexts compares these texts to find a
  // change, a moving counter alone does not cause a push.
  return json::Map{
      {"id", row.id},
      {"ip", net::dotted(row.ip)},
      {"name", row.name},
      {"own", row.ours},
      {"perAddress", row.sendsAddressPriority},
      {"priority", row.priority},
      {"protocol", sacnName},
      {"state", row.stateText},
      {"universe", row.universe},
  };
}

json::Value watchedSourceOf(const monitor::ArtNetRow& row) {
  return json::Map{
      {"id", row.id},           {"ip", net::dotted(row.ip)},      {"name", row.shortName},
      {"own", row.ours},        {"portAddress", row.portAddress}, {"protocol", artNetName},
      {"state", row.stateText},
  };
}

void appendJoined(std::string& out, const std::vector<std::string_view>& pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The comma goes before each piece but the first, so an empty list adds nothing and the
    // caller's brackets stay valid JSON.
    if (i > 0) out += ',';
    out += pieces[i];
  }
}

}  // namespace

// Checks the lists, then the chosen universe, then the card, and stops at the first fault, so
// `why` names that one alone. A half-filled watch is never returned.
std::optional<MonitorWatch> readWatch(std::string_view message, std::string& why) {
  const auto value = json::firstValue(message, false);
  const auto* members = value ? value->if_object() : nullptr;
  if (!members) {
    why = "watch not a JSON object";
    return std::nullopt;
  }
  MonitorWatch watch;
  if (const auto* lists = members->if_contains("watch"); lists && !lists->is_null()) {
    const auto* inner = lists->if_object();
    // Art-Net shares the sACN limit on list length. The text below spells that limit out in
    // digits, so it has to follow if sacn::maxWatched changes.
    if (!inner || !readNumbers(*inner, sacnName, 1, 63999, sacn::maxWatched, watch.sacn) ||
        !readNumbers(*inner, artNetName, 0, 32767, sacn::maxWatched, watch.artNet)) {
      why = "watch lists: at most 99 universes each, sACN 1 to 63999, Art-Net 0 to 32767";
      return std::nullopt;
    }
  }
  if (const auto* chosen = members->if_contains("chosen"); chosen && !chosen->is_null()) {
    const auto* inner = chosen->if_object();
    std::string_view protocol;
    std::int64_t number = -1;
    const bool read =
        inner && json::readText(*inner, "protocol", protocol) && json::readInteger(*inner, "number", number);
    // The number is judged by its protocol's own range: 0 fits Art-Net only, 40000 fits sACN only,
    // and an unknown protocol name fits neither. Both ranges lie within 16 bits, which keeps the
    // later cast exact.
    const bool sacn = protocol == sacnName && number >= 1 && number <= 63999;
    const bool artNet = protocol == artNetName && number >= 0 && number <= 32767;
    if (!read || !(sacn || artNet)) {
      why = "chosen universe";
      return std::nullopt;
    }
    watch.chosen = monitor::UniverseKey{sacn ? monitor::Protocol::sacn : monitor::Protocol::artNet,
                                        static_cast<std::uint16_t>(number)};
  }
  std::string_view card;
  if (!json::readText(*members, "card", card)) {
    why = "card";
    return std::nullopt;
  }
  if (!card.empty()) {
    watch.card = net::parseDottedDecimal(card);
    // An address that does not parse is refused instead of left empty, since an empty card would
    // mean listening on every card.
    if (!watch.card) {
      why = "card";
      return std::nullopt;
    }
  }
  return watch;
}

std::string watchingText(const sacn::Watching& watching) {
  const auto numbers = [](const std::vector<std::uint16_t>& list) {
    json::Array out;
    for (const auto n : list) out.emplace_back(n);
    return out;
  };
  return json::encode(json::Map{
      {"refused", numbers(watching.refused)},
      {"sacn", numbers(watching.joined)},
      {"type", "watching"},
  });
}

std::string levelsText(const monitor::UniverseKey& key, const monitor::Merged& merged) {
  json::Array winners;
  winners.reserve(merged.winners.size());
  // One source id for each address here, where the "watched" text packs the same array into runs.
  for (const auto id : merged.winners) winners.emplace_back(id);
  return json::encode(json::Map{
      {"levels", base64Of(merged.levels)},
      {"number", key.number},
      {"protocol", protocolName(key.protocol)},
      {"type", "levels"},
      {"winners", std::move(winners)},
  });
}

std::string sourcesText(const std::vector<monitor::UniverseRow>& universes, const monitor::SourceRows& rows,
                        const monitor::Counts& counts) {
  json::Array heard;
  for (const auto& row : universes) heard.push_back(universeOf(row));
  json::Array sources;
  // Sources of both protocols share one array, sACN first; a page tells them apart by "protocol",
  // as one kind carries "universe" and the other "portAddress".
  for (const auto& row : rows.sacn) sources.push_back(sourceOf(row));
  for (const auto& row : rows.artNet) sources.push_back(sourceOf(row));
  json::Map malformed;
  // The kinds of malformed packet become member names, so they are added at run time and not
  // written out like the fixed fields.
  for (const auto& [kind, count] : counts.malformed) malformed.entries.push_back({kind, count});
  return json::encode(json::Map{
      {"ignored",
       json::Map{
           {"malformed", std::move(malformed)},
           {"noRoom", counts.noRoom},
           {"otherStartCodes", counts.otherStartCodes},
           {"outOfOrder", counts.outOfOrder},
           {"outOfRange", counts.outOfRange},
           {"thirdSender", counts.ignored},
       }},
      {"sources", std::move(sources)},
      {"type", "sources"},
      {"universes", std::move(heard)},
  });
}

std::string watchedUniverseText(const monitor::UniverseKey& key, const monitor::Merged& merged, bool priorities) {
  json::Map universe{
      {"levels", base64Of(merged.levels)},
      {"number", key.number},
      {"protocol", protocolName(key.protocol)},
      {"winners", winnerRuns(merged.winners)},
  };
  // Added only on request, so a page sees from the missing member that no per-address priorities
  // apply.
  if (priorities) universe.entries.push_back({"priorities", base64Of(merged.priorities)});
  return json::encode(universe);
}

std::string watchedUniverseText(const monitor::UniverseKey& key) {
  return json::encode(json::Map{
      {"number", key.number},
      {"protocol", protocolName(key.protocol)},
  });
}

std::vector<std::string> watchedSourceTexts(const monitor::SourceRows& rows) {
  // One string for each source, sACN before Art-Net. The order matters to a caller that compares
  // two such lists: the same sources in another order count as a change.
  std::vector<std::string> texts;
  texts.reserve(rows.sacn.size() + rows.artNet.size());
  for (const auto& row : rows.sacn) texts.push_back(json::encode(watchedSourceOf(row)));
  for (const auto& row : rows.artNet) texts.push_back(json::encode(watchedSourceOf(row)));
  return texts;
}

// The pieces come from the JSON writer; only the joining is done here, so
// that a universe's text is made once for all the pages that watch it.
std::string watchedText(const std::vector<std::string_view>& universes, const std::vector<std::string_view>& sources) {
  // The pieces go in as they are, without escaping, so each must already be a complete JSON
  // object. With no pieces the result is still valid, with two empty arrays.
  std::string text = R"({"sources":[)";
  appendJoined(text, sources);
  text += R"(],"type":"watched","universes":[)";
  appendJoined(text, universes);
  text += "]}";
  return text;
}

}  // namespace desk::app
