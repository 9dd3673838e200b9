/*
 * Takes ArtDmx packets into one record per sender address and settles on each packet whether that
 * sender is merged. Receiving and syncing only set stale_ or edited_; refresh later hands looks
 * and levels to remerge, which merges when a flag is set or the recheck time has passed. Being
 * live is worked out from lastPacket each time, so no call has to mark a sender lost.
 */
#include "monitor/artnet_sources.hpp"

#include <algorithm>
#include <array>

namespace desk::monitor {
namespace {

using Source = ArtNetUniverse::Source;

// The limit itself still counts as live: at 4000 ms the sender is in, just after it is out. The
// test now > recheckAfter_ in remerge matches this.
bool live(const Source& s, Clock::time_point now) {
  return now - s.lastPacket <= artNetLossLimit;
}

ArtNetUniverse::Look lookOf(const Source& s, Clock::time_point now) {
  const bool isLive = live(s, now);
  return {isLive ? SourceState::sending : SourceState::lost, isLive && s.merging};
}

}  // namespace

bool ArtNetUniverse::heardFrom(const net::Ipv4& ip) const {
  return std::any_of(sources_.begin(), sources_.end(), [&](const Source& s) { return s.ip == ip; });
}

std::size_t ArtNetUniverse::liveMerging(Clock::time_point now, const Source* except) const {
  return static_cast<std::size_t>(std::count_if(
      sources_.begin(), sources_.end(), [&](const Source& s) { return &s != except && s.merging && live(s, now); }));
}

bool ArtNetUniverse::receive(const ArtDmx& dmx, Clock::time_point now, bool roomForNew, SourceId newId,
                             Counts& counts) {
  bool added = false;
  Source* source = admit(sources_, &Source::ip, dmx.from, roomForNew, newId, now, counts, added);
  if (!source) return false;
  Source& s = *source;
  activity_.count(now);
  lastHeard_ = now;
  s.rate.count(now);
  if (s.physical != dmx.physical) {
    s.physical = dmx.physical;
    edited_ = true;
  }
  s.sequence = dmx.sequence;
  // A merged sender stays while live; any other joins when fewer than two
  // others are live.
  if (!(s.merging && live(s, now))) s.merging = liveMerging(now, &s) < mergedSenders;
  // Set only after the merging decision, which needs the time of the packet before. With A and B
  // merged, A silent for 5 s and C in its place, A's next packet finds its old flag but is not
  // live, counts B and C, and stays out.
  s.lastPacket = now;
  if (!s.merging) {
    ++s.ignored;
    ++counts.ignored;
  }
  const bool mergingTwo = liveMerging(now) >= mergedSenders;
  // take runs before s.merging is looked at, so an ignored sender's levels are handed over too,
  // without asking for a merge.
  if (s.levels.take(dmx.slots, !mergingTwo, now) && s.merging) stale_ = true;
  if (lookOf(s, now) != s.shown) stale_ = true;
  return added;
}

void ArtNetUniverse::sync(const ArtSync& sync, Clock::time_point now) {
  if (liveMerging(now) >= mergedSenders) return;
  for (auto& s : sources_)
    if (s.ip == sync.from && s.levels.sync(now)) stale_ = true;
}

std::size_t ArtNetUniverse::forget(Clock::time_point now) {
  return forgetSilent(sources_, now);
}

void ArtNetUniverse::refresh(Clock::time_point now, std::uint64_t& versions) {
  remerge(
      sources_, now, versions, [&](const Source& s) { return lookOf(s, now); },
      [&](const Source& s, const Look&) {
        // No priorities here: all tie at 0, so levels of 120 and 200 give 200.
        return Contribution{s.id, &s.levels.applied(now), nullptr, 0};
      },
      [&](const Source& s, std::optional<Clock::time_point>& next) {
        // earliest skips an instant already past, so a lost sender asks for no recheck.
        earliest(next, s.lastPacket + artNetLossLimit, now);
        earliest(next, s.levels.releaseAfter(), now);
      });
}

void ArtNetUniverse::rows(Clock::time_point now, const Identity& identity,
                          const std::map<net::Ipv4, std::string>& nodeNames, std::vector<ArtNetRow>& out) const {
  for (const auto& s : sources_) {
    const auto look = lookOf(s, now);
    ArtNetRow row;
    row.id = s.id;
    row.ip = s.ip;
    if (const auto name = nodeNames.find(s.ip); name != nodeNames.end()) row.shortName = name->second;
    row.portAddress = portAddress_;
    row.physical = s.physical;
    row.sequence = s.sequence;
    row.packetsPerSecond = s.rate.perSecond(now);
    row.ignored = s.ignored;
    row.state = look.state;
    row.stateText = stateText(look.state);
    row.inMerge = look.inMerge;
    row.ours = std::find(identity.addresses.begin(), identity.addresses.end(), s.ip) != identity.addresses.end();
    row.lastHeard = s.lastPacket;
    out.push_back(std::move(row));
  }
}

}  // namespace desk::monitor
