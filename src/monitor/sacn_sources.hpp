#pragma once
// The sACN sources of one universe as a receiver hears them, and the merge it
// makes of them. Pure: every call is handed the time.

#include "monitor/merge.hpp"
#include "monitor/merged_universe.hpp"
#include "monitor/rate.hpp"
#include "monitor/rows.hpp"
#include "monitor/sync_hold.hpp"
#include "net/ipv4.hpp"
#include "wire/e131.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desk::monitor {

using std::chrono::milliseconds;

// Every limit is strict: at exactly the limit the old state still holds.
inline constexpr milliseconds sacnGapLimit{1000};          // a longer gap makes the source unstable ...
inline constexpr milliseconds unstableShown{5000};         // ... for this long after it
inline constexpr milliseconds sacnLossLimit{2500};         // without data: lost, out of the merge
inline constexpr milliseconds addressPriorityWait{1500};   // a new source's levels wait this long for its 0xDD
inline constexpr milliseconds addressPriorityLimit{2500};  // after its last 0xDD, the packet priority again
inline constexpr milliseconds sacnSyncLimit{2500};         // without its sync, data applies at once

inline constexpr std::uint8_t previewData = 0x80;  // options bit: for previews, not for the stage
inline constexpr std::uint8_t levelsStartCode = 0x00;

// One sACN data packet as the reader hands it over.
struct SacnData {
  net::Ipv4 from{};
  wire::Cid cid{};
  std::string_view sourceName;
  std::uint8_t priority = 0;
  std::uint16_t syncAddress = 0;  // 0: applies at once
  std::uint8_t sequence = 0;
  std::uint8_t options = 0;
  std::uint16_t universe = 0;
  std::uint8_t startCode = levelsStartCode;
  std::span<const std::uint8_t> slots;  // after the start code; missing ones are 0
};

struct SacnSync {
  net::Ipv4 from{};
  wire::Cid cid{};
  std::uint8_t sequence = 0;
  std::uint16_t syncAddress = 0;
};

// E1.31's rule: a packet numbered as the last one or up to 19 before it came
// late or twice.
bool late(std::uint8_t sequence, std::optional<std::uint8_t> last);

class SacnUniverse : public MergedUniverse {
 public:
  // What the rows show that time alone changes.
  struct Look {
    SourceState state = SourceState::sending;
    bool inMerge = false;
    bool sendsAddressPriority = false;
    bool operator==(const Look&) const = default;
  };

  struct Source {
    SourceId id = noSource;
    wire::Cid cid{};
    std::string name;
    net::Ipv4 ip{};
    std::uint8_t priority = 0;
    std::uint16_t syncAddress = 0;
    bool preview = false;
    bool terminated = false;
    bool hasLevels = false;
    std::optional<std::uint8_t> sequence;  // none since the source (re)started
    std::optional<std::uint8_t> syncSequence;
    Clock::time_point started{};  // of its stream: first heard, or back after loss or termination
    Clock::time_point lastPacket{};
    std::optional<Clock::time_point> gapEnded;
    std::optional<Clock::time_point> lastAddressPriority;  // since it started
    wire::Slots addressPriorities{};
    SyncHold levels{sacnSyncLimit};
    RateMeter rate;
    std::uint64_t sequenceErrors = 0;
    Look shown;  // as of the last refresh
  };

  explicit SacnUniverse(std::uint16_t number) : number_(number) {}

  // A levels or 0xDD packet of this universe. A source not kept yet is added
  // as `newId` when this universe and the caller (`roomForNew`) have room;
  // otherwise the datagram is counted and dropped. True when it was added.
  bool receive(const SacnData& data, Clock::time_point now, bool roomForNew, SourceId newId, Counts& counts);
  // True when the sync came late to a source here.
  bool sync(const SacnSync& sync, Clock::time_point now);
  // Drops the sources silent for longer than silentForgotten; returns how many.
  std::size_t forget(Clock::time_point now);

  // Brings the merge and the sources' looks up to `now`. When either or a
  // shown field changed since the last refresh, the universe takes the next
  // of `versions` as its version.
  void refresh(Clock::time_point now, std::uint64_t& versions);

  std::size_t size() const { return sources_.size(); }
  std::uint32_t packetsPerSecond(Clock::time_point now) const { return activity_.perSecond(now); }
  Clock::time_point lastHeard() const { return lastHeard_; }
  void rows(Clock::time_point now, const Identity& identity, std::vector<SacnRow>& out) const;

 private:
  std::uint16_t number_;
  std::vector<Source> sources_;  // in the order first heard
  RateMeter activity_;
  Clock::time_point lastHeard_{};
};

}  // namespace desk::monitor
