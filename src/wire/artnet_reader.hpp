#pragma once
// Readers of the Art-Net 4 packets other controllers send the desk: ArtDmx,
// ArtSync and ArtPoll, each giving the packet or the reason it was not taken.
//
// A packet longer than its fields is read, not refused: Art-Net lets later
// revisions add fields at the end. ArtDmx slots are viewed in place, so the
// result lives as long as the datagram's bytes do.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace desk::wire {

inline constexpr std::size_t artSyncLength = 14;

// ArtPoll Flags bit: answer only for Port-Addresses inside the target range.
inline constexpr std::uint8_t targetedMode = 0x20;

namespace artPollAt {
inline constexpr std::size_t flags = 12;
inline constexpr std::size_t diagPriority = 13;
inline constexpr std::size_t targetTop = 14;     // high byte first
inline constexpr std::size_t targetBottom = 16;  // high byte first
}  // namespace artPollAt

struct ArtDmxPacket {
  std::uint8_t sequence = 0;            // 0: the sender does not number its packets
  std::uint8_t physical = 0;            // the sender's input port, for information only
  std::uint16_t portAddress = 0;        // Net and SubUni, 15 bits
  std::span<const std::uint8_t> slots;  // channel 1 first; 2 to 512 of them, as Length says
};

// ArtSync carries nothing beyond its kind.
struct ArtSyncPacket {
  bool operator==(const ArtSyncPacket&) const = default;
};

// Port-Addresses from bottom to top, both included.
struct PortAddressRange {
  std::uint16_t bottom = 0;
  std::uint16_t top = 0;

  bool holds(std::uint16_t portAddress) const { return portAddress >= bottom && portAddress <= top; }
  bool operator==(const PortAddressRange&) const = default;
};

struct ArtPollPacket {
  std::uint8_t flags = 0;
  std::uint8_t diagPriority = 0;
  // Set when Flags asks for targeted mode and the poll carries the range; a
  // targeted poll too short for its range is read as one to every node.
  std::optional<PortAddressRange> target;

  bool operator==(const ArtPollPacket&) const = default;
};

// Why a datagram was not taken, for counting. `opcode` is no fault: the
// datagram is another Art-Net packet, for another reader.
enum class ArtNetRefusal {
  tooShort,   // shorter than the packet's fixed fields
  notArtNet,  // the ID is not "Art-Net" and a zero
  opcode,     // another OpCode
  version,    // ProtVer below 14
  length,     // ArtDmx Length outside 2 to 512
  cutShort,   // ArtDmx Length more than the datagram holds
};

// The kind's name in logs and counters: its enumerator's name, never changed.
std::string_view refusalName(ArtNetRefusal refusal);

template <typename Packet>
using ArtNetRead = std::variant<Packet, ArtNetRefusal>;

// Art-Net asks senders for an even Length; an odd one is read as it is,
// since the slots are there and a receiver can use them.
ArtNetRead<ArtDmxPacket> readArtDmx(std::span<const std::uint8_t> datagram);
ArtNetRead<ArtSyncPacket> readArtSync(std::span<const std::uint8_t> datagram);
// A 14-byte poll (before Art-Net 4) reads with no target.
ArtNetRead<ArtPollPacket> readArtPoll(std::span<const std::uint8_t> datagram);

}  // namespace desk::wire
