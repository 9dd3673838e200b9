#include "monitor/sacn_sources.hpp"

#include <algorithm>
#include <array>

namespace desk::monitor {
namespace {

using Source = SacnUniverse::Source;

SourceState stateOf(const Source& s, Clock::time_point now) {
  if (s.terminated) return SourceState::terminated;
  const auto silent = now - s.lastPacket;
  if (silent > sacnLossLimit) return SourceState::lost;
  if (silent > sacnGapLimit || (s.gapEnded && now - *s.gapEnded <= unstableShown)) return SourceState::unstable;
  return SourceState::sending;
}

bool sendsAddressPriority(const Source& s, Clock::time_point now) {
  return s.lastAddressPriority && now - *s.lastAddressPriority <= addressPriorityLimit;
}

// A new source's levels stay out until its 0xDD could have come, so that a
// source that sends them never drives, even briefly, addresses it gives up.
bool waitsForAddressPriority(const Source& s, Clock::time_point now) {
  return !s.lastAddressPriority && now - s.started <= addressPriorityWait;
}

SacnUniverse::Look lookOf(const Source& s, Clock::time_point now) {
  const auto state = stateOf(s, now);
  const bool live = state == SourceState::sending || state == SourceState::unstable;
  return {state, live && !s.preview && s.hasLevels && !waitsForAddressPriority(s, now), sendsAddressPriority(s, now)};
}

// Moves `next` to the first instant, from `now` on, after which time alone
// changes the source's look or its applied levels.
void nextChange(const Source& s, Clock::time_point now, std::optional<Clock::time_point>& next) {
  if (s.terminated) return;
  earliest(next, s.lastPacket + sacnGapLimit, now);
  earliest(next, s.lastPacket + sacnLossLimit, now);
  if (s.gapEnded) earliest(next, *s.gapEnded + unstableShown, now);
  earliest(next,
           s.lastAddressPriority ? *s.lastAddressPriority + addressPriorityLimit : s.started + addressPriorityWait,
           now);
  earliest(next, s.levels.releaseAfter(), now);
}

// The source's stream begins afresh: it is new, or back after it was lost or
// terminated, and may number its packets from anywhere.
void restart(Source& s, Clock::time_point now) {
  s.terminated = false;
  s.hasLevels = false;
  s.sequence.reset();
  s.syncSequence.reset();
  s.started = now;
  s.gapEnded.reset();
  s.lastAddressPriority.reset();
  s.levels.unsync();
}

// Takes the fields a source may change from one packet to the next (the
// newest name and address win); true when one did.
bool takeFields(Source& s, const SacnData& data) {
  const bool preview = (data.options & previewData) != 0;
  const bool changed = s.name != data.sourceName || s.ip != data.from || s.priority != data.priority ||
                       s.syncAddress != data.syncAddress || s.preview != preview;
  if (!changed) return false;
  if (s.syncAddress != data.syncAddress) {
    s.levels.unsync();
    s.syncSequence.reset();
  }
  if (s.name != data.sourceName) s.name.assign(data.sourceName);
  s.ip = data.from;
  s.priority = data.priority;
  s.syncAddress = data.syncAddress;
  s.preview = preview;
  return true;
}

template <typename T>
bool contains(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool late(std::uint8_t sequence, std::optional<std::uint8_t> last) {
  if (!last) return false;
  const auto step = static_cast<std::int8_t>(static_cast<std::uint8_t>(sequence - *last));
  return step <= 0 && step > -20;
}

bool SacnUniverse::receive(const SacnData& data, Clock::time_point now, bool roomForNew, SourceId newId,
                           Counts& counts) {
  bool added = false;
  Source* source = admit(sources_, &Source::cid, data.cid, roomForNew, newId, now, counts, added);
  if (!source) return false;
  Source& s = *source;
  const bool terminating = (data.options & wire::streamTerminated) != 0;
  const bool gap = !added && !s.terminated && now - s.lastPacket > sacnGapLimit;
  if (added || stateOf(s, now) == SourceState::lost || (s.terminated && !terminating)) restart(s, now);
  if (late(data.sequence, s.sequence)) {
    ++s.sequenceErrors;
    ++counts.outOfOrder;
    return added;
  }
  s.sequence = data.sequence;
  activity_.count(now);
  lastHeard_ = now;
  if (takeFields(s, data)) edited_ = true;
  if (gap) s.gapEnded = now;
  s.lastPacket = now;
  if (terminating) {
    // The packet's slots mean nothing: the source leaves the merge at once.
    s.terminated = true;
  } else if (data.startCode == levelsStartCode) {
    s.rate.count(now);
    // Only a source with a sync address hears its syncs, so only its data waits.
    if (s.levels.take(data.slots, true, now)) stale_ = true;
    s.hasLevels = true;
  } else {
    const auto priorities = slotsOf(data.slots);
    if (priorities != s.addressPriorities) {
      s.addressPriorities = priorities;
      stale_ = true;
    }
    s.lastAddressPriority = now;
  }
  if (lookOf(s, now) != s.shown) stale_ = true;
  return added;
}

bool SacnUniverse::sync(const SacnSync& sync, Clock::time_point now) {
  bool cameLate = false;
  for (auto& s : sources_) {
    if (s.cid != sync.cid || s.syncAddress != sync.syncAddress || s.terminated) continue;
    if (late(sync.sequence, s.syncSequence)) {
      ++s.sequenceErrors;
      cameLate = true;
      continue;
    }
    s.syncSequence = sync.sequence;
    if (s.levels.sync(now)) stale_ = true;
  }
  return cameLate;
}

std::size_t SacnUniverse::forget(Clock::time_point now) {
  return forgetSilent(sources_, now);
}

void SacnUniverse::refresh(Clock::time_point now, std::uint64_t& versions) {
  remerge(
      sources_, now, versions, [&](const Source& s) { return lookOf(s, now); },
      [&](const Source& s, const Look& look) {
        return Contribution{s.id, &s.levels.applied(now), look.sendsAddressPriority ? &s.addressPriorities : nullptr,
                            s.priority};
      },
      [&](const Source& s, std::optional<Clock::time_point>& next) { nextChange(s, now, next); });
}

void SacnUniverse::rows(Clock::time_point now, const Identity& identity, std::vector<SacnRow>& out) const {
  for (const auto& s : sources_) {
    const auto look = lookOf(s, now);
    SacnRow row;
    row.id = s.id;
    row.cid = s.cid;
    row.name = s.name;
    row.ip = s.ip;
    row.universe = number_;
    row.priority = s.priority;
    row.sendsAddressPriority = look.sendsAddressPriority;
    row.syncAddress = s.syncAddress;
    row.preview = s.preview;
    row.packetsPerSecond = s.rate.perSecond(now);
    row.sequenceErrors = s.sequenceErrors;
    row.state = look.state;
    row.stateText = stateText(look.state);
    row.inMerge = look.inMerge;
    // A CID names one source for all its life: another sACN program on this
    // computer shares the desk's address, never its CID.
    row.ours = contains(identity.cids, s.cid);
    row.lastHeard = s.lastPacket;
    out.push_back(std::move(row));
  }
}

}  // namespace desk::monitor
