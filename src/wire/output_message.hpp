#pragma once
// The level messages of the output socket, version 2 (docs/output-socket.md):
// the page hands the service its levels and settings; the service keeps the
// frame clock and builds the packets.

#include "net/ipv4.hpp"
#include "wire/dmx.hpp"
#include "wire/e131.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace desk::wire {

// The first byte of every output socket message; any other is refused.
inline constexpr std::uint8_t levelMessageVersion = 2;
inline constexpr std::size_t pageUniverseCount = 99;
inline constexpr std::uint8_t highestFrameRate = 44;
inline constexpr std::size_t targetsMax = 1024;

enum class OutputMessageKind : std::uint8_t { claim = 1, update = 2, start = 3, stop = 4, burst = 5, status = 6 };

enum class RouteProtocol : std::uint8_t { artNet = 1, sacn = 2 };
// One page universe's route; `out` as the page holds it, checked later.
struct RouteEntry {
  RouteProtocol protocol = RouteProtocol::artNet;
  std::uint32_t out = 0;
};

// Where packets leave from: the system's choice, a local address, or a
// setting on the page that is not valid (every packet fails with its text).
enum class SourceKind : std::uint8_t { system = 0, address = 1, unusable = 2 };
struct SourceSetting {
  SourceKind kind = SourceKind::system;
  net::Ipv4 address{};
};

struct UniverseLevels {
  std::uint8_t universe = 0;  // page universe, 1 to 99
  Slots slots{};
};

// The sequence numbers a page universe's next ArtDmx and E1.31 packets
// carry: a page that sent by its own clock hands its numbering over, so that
// receivers see no step back.
struct UniverseNumbering {
  std::uint8_t universe = 0;  // page universe, 1 to 99
  std::uint8_t artNet = 1;    // 1 to 255
  std::uint8_t sacn = 1;      // 1 to 255
};

// One page universe's per-address priorities, each 0 to 200.
struct UniverseAddressPriorities {
  std::uint8_t universe = 0;  // page universe, 1 to 99
  Slots priorities{};
};

// The changes one update carries; what it leaves out stays as it was.
struct OutputUpdate {
  std::vector<UniverseLevels> levels;
  std::optional<std::vector<RouteEntry>> routes;  // page universe 1 first
  std::optional<std::vector<std::uint8_t>> active;
  std::optional<std::vector<net::Ipv4>> targets;
  std::optional<SourceSetting> source;
  std::optional<std::uint8_t> fps;
  std::vector<UniverseNumbering> numbering;
  std::optional<std::uint8_t> priority;  // of every sACN packet, 1 to 200
  // The whole set: a universe left out sends no per-address priorities.
  std::optional<std::vector<UniverseAddressPriorities>> addressPriorities;
};

struct OutputMessage {
  OutputMessageKind kind = OutputMessageKind::status;
  Cid cid{};                // claim
  OutputUpdate update;      // update
  std::uint8_t frames = 0;  // burst
};

// Why a message breaks the layout: short, for the log and the close reason.
struct OutputMessageError {
  std::string_view reason;
};

// Reads a version 2 message, checking every length before reading.
std::variant<OutputMessage, OutputMessageError> readOutputMessage(std::span<const std::uint8_t> message);

}  // namespace desk::wire
