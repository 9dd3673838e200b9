#pragma once
// Art-Net 4 discovery on the wire: the ArtPoll the desk sends and the reader
// of the ArtPollReply packets that nodes answer with.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desk::wire {

inline constexpr std::size_t artPollLength = 14;

// ID, OpPoll, protocol version 14, no flags, no diagnostics priority.
std::array<std::uint8_t, artPollLength> artPollPacket();

inline constexpr std::size_t artPollReplyLength = 239;
inline constexpr std::size_t portsPerPollReply = 4;  // every per-port field has room for four

// ArtPollReply fields, by byte offset; numbers high byte first unless marked.
namespace pollReplyAt {
inline constexpr std::size_t ip = 10;
inline constexpr std::size_t port = 14;  // low byte first
inline constexpr std::size_t version = 16;
inline constexpr std::size_t netSwitch = 18;
inline constexpr std::size_t subSwitch = 19;
inline constexpr std::size_t oem = 20;
inline constexpr std::size_t status1 = 23;
inline constexpr std::size_t esta = 24;  // low byte first
inline constexpr std::size_t shortName = 26;
inline constexpr std::size_t longName = 44;
inline constexpr std::size_t nodeReport = 108;
inline constexpr std::size_t numPorts = 172;
inline constexpr std::size_t portTypes = 174;
inline constexpr std::size_t goodInput = 178;
inline constexpr std::size_t goodOutputA = 182;
inline constexpr std::size_t swIn = 186;
inline constexpr std::size_t swOut = 190;
inline constexpr std::size_t style = 200;
inline constexpr std::size_t mac = 201;
inline constexpr std::size_t bindIp = 207;
inline constexpr std::size_t bindIndex = 211;
inline constexpr std::size_t status2 = 212;
inline constexpr std::size_t goodOutputB = 213;
inline constexpr std::size_t status3 = 217;
}  // namespace pollReplyAt

// Widths of the ArtPollReply's text fields, the closing zero included.
namespace pollReplyWidth {
inline constexpr std::size_t shortName = 18;
inline constexpr std::size_t longName = 64;
inline constexpr std::size_t nodeReport = 64;
}  // namespace pollReplyWidth

// GoodOutput bits of one port.
inline constexpr std::uint8_t outputtingBit = 0x80;  // the port is sending data
inline constexpr std::uint8_t mergingBit = 0x08;     // it merges data from more than one controller

// One port of a node, as its reply describes it.
struct PollReplyPort {
  std::uint8_t type = 0;        // PortTypes
  std::uint8_t goodInput = 0;   // GoodInput
  std::uint8_t goodOutput = 0;  // GoodOutputA
  int inputAddress = 0;         // Port-Address of SwIn
  int outputAddress = 0;        // Port-Address of SwOut

  bool outputting() const { return (goodOutput & outputtingBit) != 0; }
  bool merging() const { return (goodOutput & mergingBit) != 0; }
  bool operator==(const PollReplyPort&) const = default;
};

// What one ArtPollReply says, up to its MAC field.
struct PollReply {
  std::array<std::uint8_t, 4> ip{};  // IP Address field
  std::uint8_t netSwitch = 0;
  std::uint8_t subSwitch = 0;
  std::uint16_t oem = 0;
  std::uint16_t esta = 0;
  std::uint8_t status1 = 0;
  std::string shortName;  // cut at its first zero byte, otherwise as sent
  std::string longName;
  std::uint16_t declaredPorts = 0;   // NumPorts as sent
  std::vector<PollReplyPort> ports;  // the first NumPorts of the four, at most four
  std::array<std::uint8_t, 6> mac{};

  bool operator==(const PollReply&) const = default;
};

// The reply, or nothing for any other datagram. Reads nothing past the MAC
// field, so a 207-byte reply is enough.
std::optional<PollReply> readArtPollReply(std::span<const std::uint8_t> packet);

}  // namespace desk::wire
