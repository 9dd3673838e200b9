#pragma once
// Art-Net 4 ArtRdm: an RDM frame carried to or from one Port-Address of a
// node, without its start code.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace desk::wire {

inline constexpr std::size_t artRdmHeaderLength = 24;

// ArProcess for `portAddress`, carrying `frame` (an RDM frame from its start
// code on; the start code itself is left out, as the packet wants).
std::vector<std::uint8_t> artRdm(int portAddress, std::span<const std::uint8_t> frame);

struct ArtRdmPacket {
  int portAddress = 0;
  std::uint8_t command = 0;
  std::vector<std::uint8_t> frame;  // from the start code on, the start code put back
  bool operator==(const ArtRdmPacket&) const = default;
};

// The packet, or nothing for any other datagram. A frame sent with its start
// code (as some nodes do) is taken as it is.
std::optional<ArtRdmPacket> readArtRdm(std::span<const std::uint8_t> packet);

}  // namespace desk::wire
