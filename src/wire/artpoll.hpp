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
