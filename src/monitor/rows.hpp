#pragma once
// What the input monitor shows: the universes heard, their sources with
// their states, and the counts of what it took and dropped.

#include "monitor/merge.hpp"
#include "net/ipv4.hpp"
#include "wire/e131.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace desk::monitor {

using Clock = std::chrono::steady_clock;

// Bounds of both protocols, so that spoofed senders cannot grow the memory:
// past them datagrams are counted, not kept.
inline constexpr std::size_t sourcesPerUniverse = 64;
inline constexpr std::size_t sourcesInAll = 1024;
inline constexpr std::chrono::milliseconds silentForgotten{10000};  // a lost or terminated source is dropped

enum class Protocol : std::uint8_t { sacn, artNet };

// sACN universe 1 and Art-Net Port-Address 1 are two universes: a receiver
// of one never merges the other in.
struct UniverseKey {
  Protocol protocol = Protocol::sacn;
  std::uint16_t number = 0;
  auto operator<=>(const UniverseKey&) const = default;
};

enum class SourceState : std::uint8_t { sending, unstable, lost, terminated };
std::string_view stateText(SourceState state);

// The desk's own output, so that it shows as this computer's.
struct Identity {
  std::vector<wire::Cid> cids;
  std::vector<net::Ipv4> addresses;
};

// The version moves when the merge, a source's state or a shown field other
// than the rates and counts changes; those move with every packet, so a
// pusher sends them on its own beat.
struct UniverseRow {
  UniverseKey key;
  std::size_t sources = 0;
  std::uint32_t packetsPerSecond = 0;  // every datagram taken, all sources
  Clock::time_point lastHeard{};
  std::uint64_t version = 0;
};

struct SacnRow {
  SourceId id = noSource;
  wire::Cid cid{};
  std::string name;  // the newest, as is the address
  net::Ipv4 ip{};
  std::uint16_t universe = 0;
  std::uint8_t priority = 0;
  bool sendsAddressPriority = false;  // 0xDD heard within its limit
  std::uint16_t syncAddress = 0;
  bool preview = false;
  std::uint32_t packetsPerSecond = 0;  // level packets only
  std::uint64_t sequenceErrors = 0;
  SourceState state = SourceState::sending;
  std::string_view stateText;
  bool inMerge = false;
  bool ours = false;
  Clock::time_point lastHeard{};
};

struct ArtNetRow {
  SourceId id = noSource;
  net::Ipv4 ip{};
  std::string shortName;  // empty while the node has not answered a poll
  std::uint16_t portAddress = 0;
  std::uint8_t physical = 0;
  std::uint8_t sequence = 0;  // the last; 0 when the sender does not number its packets
  std::uint32_t packetsPerSecond = 0;
  std::uint64_t ignored = 0;  // packets not merged: two other senders held the Port-Address
  SourceState state = SourceState::sending;
  std::string_view stateText;
  bool inMerge = false;
  bool ours = false;
  Clock::time_point lastHeard{};
};

// sACN grouped by CID, then universe; Art-Net by address, then Port-Address.
struct SourceRows {
  std::vector<SacnRow> sacn;
  std::vector<ArtNetRow> artNet;
};

struct Counts {
  std::uint64_t sacnData = 0;  // every start code
  std::uint64_t sacnSyncs = 0;
  std::uint64_t artDmx = 0;
  std::uint64_t artSyncs = 0;
  std::uint64_t outOfOrder = 0;       // sACN datagrams dropped by their sequence number
  std::uint64_t noRoom = 0;           // datagrams of sources past the bounds, not kept
  std::uint64_t ignored = 0;          // ArtDmx of a third sender to one Port-Address
  std::uint64_t otherStartCodes = 0;  // sACN data neither levels nor per-address priorities
  std::uint64_t outOfRange = 0;       // universe, Port-Address or sync address outside its range
  std::map<std::string, std::uint64_t, std::less<>> malformed;  // by the reader's name for the fault
};

}  // namespace desk::monitor
