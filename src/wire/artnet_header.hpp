#pragma once
// The ten bytes every Art-Net packet starts with: the ID and the OpCode (low
// byte first). The one receiver hands each datagram on by its OpCode.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace desk::wire {

inline constexpr std::array<std::uint8_t, 8> artNetId = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
inline constexpr std::size_t opCodeAt = 8;
inline constexpr std::size_t artNetHeaderLength = 10;
inline constexpr std::size_t protocolVersionAt = 10;  // high byte first
inline constexpr std::uint8_t artNetProtocolVersion = 14;

inline constexpr std::uint16_t opPoll = 0x2000;
inline constexpr std::uint16_t opPollReply = 0x2100;
inline constexpr std::uint16_t opDmx = 0x5000;
inline constexpr std::uint16_t opSync = 0x5200;
inline constexpr std::uint16_t opTodRequest = 0x8000;
inline constexpr std::uint16_t opTodData = 0x8100;
inline constexpr std::uint16_t opTodControl = 0x8200;
inline constexpr std::uint16_t opRdm = 0x8300;

// The OpCode of an Art-Net packet; nothing for any other datagram.
inline std::optional<std::uint16_t> artNetOpCode(std::span<const std::uint8_t> packet) {
  if (packet.size() < artNetHeaderLength) return std::nullopt;
  if (!std::equal(artNetId.begin(), artNetId.end(), packet.begin())) return std::nullopt;
  return static_cast<std::uint16_t>(packet[opCodeAt] | (packet[opCodeAt + 1] << 8));
}

// ID, OpCode and protocol version 14: the first twelve bytes of every packet
// the desk builds.
template <std::size_t Length>
std::array<std::uint8_t, Length> artNetPacket(std::uint16_t opCode) {
  static_assert(Length >= 12);
  std::array<std::uint8_t, Length> packet{};
  std::copy(artNetId.begin(), artNetId.end(), packet.begin());
  packet[opCodeAt] = opCode & 0xFF;
  packet[opCodeAt + 1] = opCode >> 8;
  packet[protocolVersionAt] = 0;
  packet[protocolVersionAt + 1] = artNetProtocolVersion;
  return packet;
}

}  // namespace desk::wire
