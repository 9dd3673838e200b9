#pragma once
// What a universe of either protocol keeps of its merge: the result, its
// version, and when it must be made again (data came, a shown field changed,
// or the time came at which time alone changes a source's look).

#include "monitor/merge.hpp"
#include "monitor/rows.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace desk::monitor {

// Moves `next` to `candidate` when that is sooner and not past.
inline void earliest(std::optional<Clock::time_point>& next, std::optional<Clock::time_point> candidate,
                     Clock::time_point now) {
  if (candidate && *candidate >= now && (!next || *candidate < *next)) next = candidate;
}

class MergedUniverse {
 public:
  const Merged& merged() const { return merged_; }  // as of the last refresh
  std::uint64_t version() const { return version_; }
  void changedOutside() { edited_ = true; }  // the desk's identity, a node's name

 protected:
  // The source whose `key` is `value`, else a new one with it, named `newId`,
  // while this universe and the caller (`roomForNew`) have room (`added`
  // says so); past the bounds the datagram is counted and nothing is kept.
  template <class Source, class Key>
  Source* admit(std::vector<Source>& sources, Key Source::*key, const Key& value, bool roomForNew, SourceId newId,
                Clock::time_point now, Counts& counts, bool& added) {
    added = false;
    for (auto& source : sources)
      if (source.*key == value) return &source;
    if (!roomForNew || sources.size() >= sourcesPerUniverse) {
      ++counts.noRoom;
      return nullptr;
    }
    auto& fresh = sources.emplace_back();
    fresh.*key = value;
    fresh.id = newId;
    fresh.lastPacket = now;
    edited_ = true;
    added = true;
    return &fresh;
  }

  // Drops the sources silent for longer than silentForgotten; returns how many.
  template <class Source>
  std::size_t forgetSilent(std::vector<Source>& sources, Clock::time_point now) {
    const auto dropped = std::erase_if(sources, [&](const Source& s) { return now - s.lastPacket > silentForgotten; });
    if (dropped > 0) edited_ = true;
    return dropped;
  }

  // Brings the sources' looks and the merge up to `now` when anything calls
  // for it; a change takes the next of `versions`. `look(s)` is a source's
  // look, `contribution(s, look)` what it gives the merge while in it, and
  // `nextChange(s, next)` moves `next` to when time alone changes it.
  template <class Source, class Look, class Contribute, class NextChange>
  void remerge(std::vector<Source>& sources, Clock::time_point now, std::uint64_t& versions, Look look,
               Contribute contribution, NextChange nextChange) {
    const bool due = recheckAfter_ && now > *recheckAfter_;
    if (!stale_ && !edited_ && !due) return;
    bool changed = edited_;
    std::array<Contribution, sourcesPerUniverse> merging;
    std::size_t count = 0;
    std::optional<Clock::time_point> next;
    for (auto& s : sources) {
      const auto shown = look(s);
      if (shown != s.shown) {
        s.shown = shown;
        changed = true;
      }
      if (shown.inMerge) merging[count++] = contribution(s, shown);
      nextChange(s, next);
    }
    const auto merged = merge({merging.data(), count});
    if (merged != merged_) {
      merged_ = merged;
      changed = true;
    }
    stale_ = edited_ = false;
    recheckAfter_ = next;
    if (changed) version_ = ++versions;
  }

  bool stale_ = false;  // data changed: the merge may differ
  bool edited_ = true;  // a shown field changed for certain

 private:
  Merged merged_;
  std::optional<Clock::time_point> recheckAfter_;  // when time alone next changes a look or the merge
  std::uint64_t version_ = 0;
};

}  // namespace desk::monitor
