#pragma once
// The frame message of the output socket (docs/output-socket.md): one output
// frame of packets with their destinations, read from bytes without copying.

#include "net/ipv4.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace desk::wire {

inline constexpr std::size_t frameMessageMax = 1024 * 1024;
inline constexpr std::size_t framePacketsMax = 1024;

enum class Protocol : std::uint8_t { artNet = 1, sacn = 2 };

struct FramePacket {
  Protocol protocol = Protocol::artNet;
  bool multicast = false;
  std::optional<net::Ipv4> source;
  std::uint16_t port = 0;
  std::vector<net::Ipv4> destinations;  // exactly one, the group, with multicast
  std::span<const std::uint8_t> bytes;  // points into the message
};

struct FrameMessage {
  std::uint32_t frame = 0;
  std::vector<FramePacket> packets;
};

// Why a message breaks the layout; short, for the log, never holding its bytes.
struct FrameMessageError {
  std::string_view reason;
};

// Reads one message, checking every length before reading; the packets' bytes
// stay inside `message`, which must outlive the result.
std::variant<FrameMessage, FrameMessageError> readFrameMessage(std::span<const std::uint8_t> message);

}  // namespace desk::wire
