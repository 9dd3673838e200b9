#pragma once
// The Art-Net senders of one Port-Address as a merging node hears them: two
// senders merge, the highest level winning; a third is counted and left out
// while both of them are live, and takes the place of one that is lost with
// its next packet. Pure: every call is handed the time.

#include "monitor/merge.hpp"
#include "monitor/merged_universe.hpp"
#include "monitor/rate.hpp"
#include "monitor/rows.hpp"
#include "monitor/sync_hold.hpp"
#include "net/ipv4.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desk::monitor {

// Both limits are strict, as the sACN ones.
inline constexpr std::chrono::milliseconds artNetLossLimit{4000};  // without ArtDmx: lost, out of the merge
inline constexpr std::chrono::milliseconds artSyncLimit{4000};     // without ArtSync, ArtDmx applies at once
inline constexpr std::size_t mergedSenders = 2;
inline constexpr std::uint16_t highestPortAddress = 32767;

// One ArtDmx packet as the reader hands it over.
struct ArtDmx {
  net::Ipv4 from{};
  std::uint16_t portAddress = 0;
  std::uint8_t physical = 0;
  std::uint8_t sequence = 0;
  std::span<const std::uint8_t> slots;  // missing ones are 0
};

struct ArtSync {
  net::Ipv4 from{};
};

class ArtNetUniverse : public MergedUniverse {
 public:
  // What the rows show that time alone changes.
  struct Look {
    SourceState state = SourceState::sending;
    bool inMerge = false;
    bool operator==(const Look&) const = default;
  };

  struct Source {
    SourceId id = noSource;
    net::Ipv4 ip{};
    std::uint8_t physical = 0;
    std::uint8_t sequence = 0;
    Clock::time_point lastPacket{};
    bool merging = false;  // one of the two merged senders, while live
    std::uint64_t ignored = 0;
    SyncHold levels{artSyncLimit};
    RateMeter rate;
    Look shown;  // as of the last refresh
  };

  explicit ArtNetUniverse(std::uint16_t portAddress) : portAddress_(portAddress) {}

  // An ArtDmx packet to this Port-Address. A sender not kept yet is added as
  // `newId` when this universe and the caller (`roomForNew`) have room;
  // otherwise the datagram is counted and dropped. True when it was added.
  bool receive(const ArtDmx& dmx, Clock::time_point now, bool roomForNew, SourceId newId, Counts& counts);
  // An ArtSync: what the sender's ArtDmx held here applies. A node that
  // merges two senders ignores ArtSync, and so does this.
  void sync(const ArtSync& sync, Clock::time_point now);
  // Drops the senders silent for longer than silentForgotten; returns how many.
  std::size_t forget(Clock::time_point now);

  // As SacnUniverse::refresh.
  void refresh(Clock::time_point now, std::uint64_t& versions);

  std::size_t size() const { return sources_.size(); }
  bool heardFrom(const net::Ipv4& ip) const;
  std::uint32_t packetsPerSecond(Clock::time_point now) const { return activity_.perSecond(now); }
  Clock::time_point lastHeard() const { return lastHeard_; }
  void rows(Clock::time_point now, const Identity& identity, const std::map<net::Ipv4, std::string>& nodeNames,
            std::vector<ArtNetRow>& out) const;

 private:
  // The merged senders live at `now`, `except` not counted.
  std::size_t liveMerging(Clock::time_point now, const Source* except = nullptr) const;

  std::uint16_t portAddress_;
  std::vector<Source> sources_;  // in the order first heard
  RateMeter activity_;
  Clock::time_point lastHeard_{};
};

}  // namespace desk::monitor
