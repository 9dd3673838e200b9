#include "discovery/artpoll.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace desk::discovery {
namespace {

constexpr std::array<std::uint8_t, 8> artNetId = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::uint16_t opPoll = 0x2000;
constexpr std::uint16_t opPollReply = 0x2100;
constexpr std::uint8_t protocolVersion = 14;

// ArtPollReply fields, by byte offset.
constexpr std::size_t opCodeAt = 8;  // low byte first
constexpr std::size_t ipAt = 10;
constexpr std::size_t netSwitchAt = 18;
constexpr std::size_t subSwitchAt = 19;
constexpr std::size_t oemAt = 20;   // high byte first
constexpr std::size_t estaAt = 24;  // low byte first
constexpr std::size_t shortNameAt = 26;
constexpr std::size_t shortNameWidth = 18;
constexpr std::size_t longNameAt = 44;
constexpr std::size_t longNameWidth = 64;
constexpr std::size_t numPortsAt = 172;  // high byte first
constexpr std::size_t goodOutputAt = 182;
constexpr std::size_t swOutAt = 190;
constexpr std::size_t macAt = 201;
constexpr std::size_t macWidth = 6;
constexpr std::size_t shortestReply = macAt + macWidth;  // 207

constexpr std::size_t maxPorts = 4;
constexpr std::uint8_t outputting = 0x80;

struct Maker {
  std::uint16_t code;
  std::string_view name;
};
constexpr Maker makers[] = {{0x414C, "Artistic Licence"}};

std::optional<std::string_view> makerOf(std::uint16_t code) {
  if (code == 0) return std::nullopt;
  for (const auto& maker : makers)
    if (maker.code == code) return maker.name;
  return std::nullopt;
}

std::string hex4(std::uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
  return text;
}

std::string field(std::span<const std::uint8_t> packet, std::size_t at, std::size_t width) {
  return cString(std::string_view(reinterpret_cast<const char*>(packet.data() + at), width));
}

}  // namespace

std::array<std::uint8_t, artPollLength> artPollPacket() {
  std::array<std::uint8_t, artPollLength> packet{};
  std::copy(artNetId.begin(), artNetId.end(), packet.begin());
  packet[opCodeAt] = opPoll & 0xFF;
  packet[opCodeAt + 1] = opPoll >> 8;
  packet[10] = 0;  // ProtVerHi
  packet[11] = protocolVersion;
  packet[12] = 0;  // Flags
  packet[13] = 0;  // DiagPriority
  return packet;
}

std::string manufacturerName(std::uint16_t oem, std::uint16_t esta) {
  if (const auto name = makerOf(oem)) return std::string(*name);
  if (const auto name = makerOf(esta)) return std::string(*name);
  return "OEM " + hex4(oem);
}

std::optional<DiscoveredNode> parseArtPollReply(std::span<const std::uint8_t> packet, const Sender& addr) {
  if (packet.size() < shortestReply) return std::nullopt;
  if (!std::equal(artNetId.begin(), artNetId.end(), packet.begin())) return std::nullopt;
  if (packet[opCodeAt] != (opPollReply & 0xFF) || packet[opCodeAt + 1] != (opPollReply >> 8)) return std::nullopt;

  const std::string shortName = field(packet, shortNameAt, shortNameWidth);
  const std::string longName = field(packet, longNameAt, longNameWidth);

  std::string ip = senderIPv4(addr);
  if (ip.empty()) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) ip += '.';
      ip += std::to_string(packet[ipAt + i]);
    }
  }

  const std::size_t declared = (std::size_t{packet[numPortsAt]} << 8) | packet[numPortsAt + 1];
  const std::size_t count = std::min(declared, maxPorts);
  const int netSub = ((packet[netSwitchAt] & 0x7F) << 8) | ((packet[subSwitchAt] & 0x0F) << 4);
  std::vector<int> universes;
  std::vector<int> live;
  std::string portLines;
  for (std::size_t i = 0; i < count; ++i) {
    const int portAddress = netSub | (packet[swOutAt + i] & 0x0F);
    universes.push_back(portAddress);
    if (i > 0) portLines += '\n';
    portLines += "port " + std::to_string(i + 1) + " universe " + std::to_string(portAddress);
    if (packet[goodOutputAt + i] & outputting) live.push_back(portAddress);
  }

  char mac[18];
  std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", packet[macAt], packet[macAt + 1], packet[macAt + 2],
                packet[macAt + 3], packet[macAt + 4], packet[macAt + 5]);

  const auto oem = static_cast<std::uint16_t>((packet[oemAt] << 8) | packet[oemAt + 1]);
  const auto esta = static_cast<std::uint16_t>((packet[estaAt + 1] << 8) | packet[estaAt]);

  DiscoveredNode node;
  node.protocol = "Art-Net";
  node.device = !shortName.empty() ? shortName : !longName.empty() ? longName : ip;
  node.ip = ip;
  node.manufacturer = manufacturerName(oem, esta);
  node.ports = std::to_string(count);
  node.universes = joinNumbers(universes);
  node.status = "odpověděl";
  node.detail = "Protocol: Art-Net\nIP: " + ip + "\nMAC: " + mac + "\nShort name: " + shortName +
                "\nLong name: " + longName + "\nOEM: " + hex4(oem) + "\nESTA: " + hex4(esta) +
                "\nPorts: " + std::to_string(count) + "\n" + portLines;
  node.live = std::move(live);
  return node;
}

}  // namespace desk::discovery
