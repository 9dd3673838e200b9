#include "discovery/sacn_discovery.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace desk::discovery {
namespace {

// Fields by byte offset; vectors are 32-bit, high byte first.
constexpr std::size_t packetIdAt = 4;
constexpr std::array<std::uint8_t, 12> packetId = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr std::size_t rootVectorAt = 18;
constexpr std::uint32_t rootExtended = 8;
constexpr std::size_t framingVectorAt = 40;
constexpr std::uint32_t framingDiscovery = 2;
constexpr std::size_t sourceNameAt = 44;
constexpr std::size_t sourceNameWidth = 64;
constexpr std::size_t discoveryVectorAt = 114;
constexpr std::uint32_t universeList = 1;
constexpr std::size_t listAt = 120;  // also the length of a packet with an empty list

std::uint32_t vectorAt(std::span<const std::uint8_t> packet, std::size_t at) {
  return (std::uint32_t{packet[at]} << 24) | (std::uint32_t{packet[at + 1]} << 16) |
         (std::uint32_t{packet[at + 2]} << 8) | packet[at + 3];
}

}  // namespace

std::optional<DiscoveredNode> parseSacnDiscovery(std::span<const std::uint8_t> packet, const Sender& addr) {
  if (packet.size() < listAt) return std::nullopt;
  if (!std::equal(packetId.begin(), packetId.end(), packet.begin() + packetIdAt)) return std::nullopt;
  if (vectorAt(packet, rootVectorAt) != rootExtended || vectorAt(packet, framingVectorAt) != framingDiscovery ||
      vectorAt(packet, discoveryVectorAt) != universeList)
    return std::nullopt;

  const std::string name =
      cString(std::string_view(reinterpret_cast<const char*>(packet.data() + sourceNameAt), sourceNameWidth));

  // A zero ends the list early; an odd last byte is not a number.
  std::vector<unsigned> universes;
  for (std::size_t at = listAt; at + 2 <= packet.size(); at += 2) {
    const unsigned universe = (unsigned{packet[at]} << 8) | packet[at + 1];
    if (universe == 0) break;
    universes.push_back(universe);
  }

  DiscoveredNode node;
  node.protocol = "sACN";
  node.ip = senderIPv4(addr);
  node.device = name.empty() ? node.ip : name;
  node.universes = joinNumbers(universes);
  node.status = "discovery";
  node.detail = "Protocol: sACN\nIP: " + node.ip + "\nSource: " + node.device + "\nUniverses: " + node.universes +
                "\nPoslouchá se jen Universe Discovery, ne SLP.";
  return node;
}

}  // namespace desk::discovery
