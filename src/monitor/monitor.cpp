/*
 * Routes each datagram to the universe of its number, making the universe when it is first heard,
 * and keeps the bounds and totals that span universes. Each receive and each read first runs
 * forgetSilent, so expiry needs no timer. Reads refresh a universe before taking anything from it,
 * and that is where merges are made. Both protocols share sourcesKept_, lastId_ and versions_, so
 * one bound, one run of ids and one run of versions cover them.
 */
#include "monitor/monitor.hpp"

#include <algorithm>

namespace desk::monitor {
namespace {

constexpr auto forgetEvery = std::chrono::seconds(1);

template <typename Universe>
std::size_t forgetIn(std::map<std::uint16_t, Universe>& universes, Clock::time_point now) {
  std::size_t dropped = 0;
  for (auto it = universes.begin(); it != universes.end();) {
    dropped += it->second.forget(now);
    // erase hands back the next iterator; stepping on from the erased one would be invalid.
    it = it->second.size() == 0 ? universes.erase(it) : std::next(it);
  }
  return dropped;
}

template <typename Universe>
UniverseRow rowOf(Protocol protocol, std::uint16_t number, const Universe& universe, Clock::time_point now) {
  return {
      {protocol, number}, universe.size(), universe.packetsPerSecond(now), universe.lastHeard(), universe.version()};
}

// What `read` gives of the universe `number`, brought up to `now`; nothing
// when it is not kept.
template <typename Universe, typename Read>
auto refreshed(std::map<std::uint16_t, Universe>& universes, std::uint16_t number, Clock::time_point now,
               std::uint64_t& versions, Read read) -> std::optional<decltype(read(universes.begin()->second))> {
  const auto universe = universes.find(number);
  if (universe == universes.end()) return std::nullopt;
  // Refreshing first lets a change by time alone, such as a lost source, show in the value read
  // even when no datagram came since.
  universe->second.refresh(now, versions);
  return read(universe->second);
}

}  // namespace

void Monitor::setIdentity(Identity identity) {
  identity_ = std::move(identity);
  // Rows work out `ours` from the identity on each read, so only the versions need moving, which
  // the next refresh does.
  for (auto& [number, universe] : sacn_) universe.changedOutside();
  for (auto& [number, universe] : artNet_) universe.changedOutside();
}

void Monitor::setNodeName(const net::Ipv4& node, std::string_view shortName) {
  auto known = nodeNames_.find(node);
  if (known == nodeNames_.end()) {
    // A full table turns away new nodes; those already in it can still change their name.
    if (nodeNames_.size() >= nodeNamesKept) return;
    known = nodeNames_.emplace(node, std::string()).first;
  }
  if (known->second == shortName) return;
  known->second.assign(shortName);
  for (auto& [number, universe] : artNet_)
    if (universe.heardFrom(node)) universe.changedOutside();
}

void Monitor::receive(const SacnData& data, Clock::time_point now) {
  forgetSilent(now);
  ++counts_.sacnData;
  if (data.universe < 1 || data.universe > wire::e131HighestUniverse) {
    ++counts_.outOfRange;
    return;
  }
  if (data.startCode != levelsStartCode && data.startCode != wire::perAddressPriorityStartCode) {
    ++counts_.otherStartCodes;
    return;
  }
  const bool room = sourcesKept_ < sourcesInAll;
  auto universe = sacn_.find(data.universe);
  if (universe == sacn_.end()) {
    // Turned away before try_emplace, so no universe without a source is left in the map. With
    // room, a new universe always admits its first source.
    if (!room) {
      ++counts_.noRoom;
      return;
    }
    universe = sacn_.try_emplace(data.universe, data.universe).first;
  }
  // Id and count move only when a source was added; the first id is 1, as 0 is noSource.
  if (universe->second.receive(data, now, room, lastId_ + 1, counts_)) {
    ++lastId_;
    ++sourcesKept_;
  }
}

void Monitor::receive(const SacnSync& sync, Clock::time_point now) {
  forgetSilent(now);
  ++counts_.sacnSyncs;
  if (sync.syncAddress < 1 || sync.syncAddress > wire::e131HighestUniverse) {
    ++counts_.outOfRange;
    return;
  }
  bool cameLate = false;
  // sync stands first in the ||, so every universe hears the packet even after one found it late;
  // the packet then counts once, however many did.
  for (auto& [number, universe] : sacn_) cameLate = universe.sync(sync, now) || cameLate;
  if (cameLate) ++counts_.outOfOrder;
}

void Monitor::receive(const ArtDmx& dmx, Clock::time_point now) {
  forgetSilent(now);
  ++counts_.artDmx;
  if (dmx.portAddress > highestPortAddress) {
    ++counts_.outOfRange;
    return;
  }
  // The bound is on both protocols together: 1000 sACN sources leave room for 24 Art-Net ones.
  const bool room = sourcesKept_ < sourcesInAll;
  auto universe = artNet_.find(dmx.portAddress);
  if (universe == artNet_.end()) {
    if (!room) {
      ++counts_.noRoom;
      return;
    }
    universe = artNet_.try_emplace(dmx.portAddress, dmx.portAddress).first;
  }
  if (universe->second.receive(dmx, now, room, lastId_ + 1, counts_)) {
    ++lastId_;
    ++sourcesKept_;
  }
}

void Monitor::receive(const ArtSync& sync, Clock::time_point now) {
  forgetSilent(now);
  ++counts_.artSyncs;
  // The packet names no Port-Address, so every universe is told and looks for the sender itself.
  for (auto& [number, universe] : artNet_) universe.sync(sync, now);
}

void Monitor::countMalformed(std::string_view kind) {
  auto known = counts_.malformed.find(kind);
  // The string is built only for a kind not seen before; the look-up itself takes the view.
  if (known == counts_.malformed.end()) known = counts_.malformed.emplace(std::string(kind), 0).first;
  ++known->second;
}

std::vector<UniverseRow> Monitor::universes(Clock::time_point now) {
  forgetSilent(now);
  std::vector<UniverseRow> rows;
  rows.reserve(sacn_.size() + artNet_.size());
  for (auto& [number, universe] : sacn_) {
    universe.refresh(now, versions_);
    rows.push_back(rowOf(Protocol::sacn, number, universe, now));
  }
  for (auto& [number, universe] : artNet_) {
    universe.refresh(now, versions_);
    rows.push_back(rowOf(Protocol::artNet, number, universe, now));
  }
  return rows;
}

SourceRows Monitor::sources(std::optional<UniverseKey> key, Clock::time_point now) {
  forgetSilent(now);
  SourceRows rows;
  const auto wanted = [&](Protocol protocol, std::uint16_t number) {
    return !key || (key->protocol == protocol && key->number == number);
  };
  for (auto& [number, universe] : sacn_) {
    if (!wanted(Protocol::sacn, number)) continue;
    universe.refresh(now, versions_);
    universe.rows(now, identity_, rows.sacn);
  }
  for (auto& [number, universe] : artNet_) {
    if (!wanted(Protocol::artNet, number)) continue;
    universe.refresh(now, versions_);
    universe.rows(now, identity_, nodeNames_, rows.artNet);
  }
  // Universes come in order already; a stable sort keeps it within a CID or an address.
  std::stable_sort(rows.sacn.begin(), rows.sacn.end(),
                   [](const SacnRow& a, const SacnRow& b) { return a.cid < b.cid; });
  std::stable_sort(rows.artNet.begin(), rows.artNet.end(),
                   [](const ArtNetRow& a, const ArtNetRow& b) { return a.ip < b.ip; });
  return rows;
}

std::optional<Merged> Monitor::merged(const UniverseKey& key, Clock::time_point now) {
  forgetSilent(now);
  const auto read = [](const auto& universe) { return universe.merged(); };
  return key.protocol == Protocol::sacn ? refreshed(sacn_, key.number, now, versions_, read)
                                        : refreshed(artNet_, key.number, now, versions_, read);
}

std::optional<std::uint64_t> Monitor::version(const UniverseKey& key, Clock::time_point now) {
  forgetSilent(now);
  const auto read = [](const auto& universe) { return universe.version(); };
  return key.protocol == Protocol::sacn ? refreshed(sacn_, key.number, now, versions_, read)
                                        : refreshed(artNet_, key.number, now, versions_, read);
}

void Monitor::forgetSilent(Clock::time_point now) {
  // The first call always runs. A source may outstay its 10 s: looked at when 9.5 s silent, it
  // goes at the next run, at 10.5 s or later.
  if (nextForget_ && now < *nextForget_) return;
  nextForget_ = now + forgetEvery;
  // Keeps sourcesKept_ equal to the sum of all universes' sizes; the receives add to it, this
  // alone takes away.
  sourcesKept_ -= forgetIn(sacn_, now) + forgetIn(artNet_, now);
}

}  // namespace desk::monitor
