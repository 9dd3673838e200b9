#include "wire/artpoll.hpp"

#include "wire/artnet_header.hpp"
#include "wire/bytes.hpp"

#include <algorithm>
#include <string_view>

namespace desk::wire {
namespace {

// ArtPollReply fields, by byte offset.
constexpr std::size_t ipAt = 10;
constexpr std::size_t netSwitchAt = 18;
constexpr std::size_t subSwitchAt = 19;
constexpr std::size_t oemAt = 20;  // high byte first
constexpr std::size_t status1At = 23;
constexpr std::size_t estaAt = 24;  // low byte first
constexpr std::size_t shortNameAt = 26;
constexpr std::size_t shortNameWidth = 18;
constexpr std::size_t longNameAt = 44;
constexpr std::size_t longNameWidth = 64;
constexpr std::size_t numPortsAt = 172;  // high byte first
constexpr std::size_t portTypesAt = 174;
constexpr std::size_t goodInputAt = 178;
constexpr std::size_t goodOutputAt = 182;
constexpr std::size_t swInAt = 186;
constexpr std::size_t swOutAt = 190;
constexpr std::size_t macAt = 201;
constexpr std::size_t shortestReply = macAt + 6;  // 207

constexpr std::size_t portFields = 4;  // every per-port field has room for four

std::string nameField(std::span<const std::uint8_t> packet, std::size_t at, std::size_t width) {
  const auto field = packet.subspan(at, width);
  return std::string(field.begin(), std::find(field.begin(), field.end(), 0));
}

}  // namespace

std::array<std::uint8_t, artPollLength> artPollPacket() {
  auto packet = artNetPacket<artPollLength>(opPoll);
  packet[12] = 0;  // Flags
  packet[13] = 0;  // DiagPriority
  return packet;
}

std::optional<PollReply> readArtPollReply(std::span<const std::uint8_t> packet) {
  if (packet.size() < shortestReply || artNetOpCode(packet) != opPollReply) return std::nullopt;

  PollReply reply;
  std::copy_n(packet.begin() + ipAt, reply.ip.size(), reply.ip.begin());
  reply.netSwitch = packet[netSwitchAt];
  reply.subSwitch = packet[subSwitchAt];
  reply.oem = bigEndian16(packet, oemAt);
  reply.status1 = packet[status1At];
  reply.esta = static_cast<std::uint16_t>((packet[estaAt + 1] << 8) | packet[estaAt]);
  reply.shortName = nameField(packet, shortNameAt, shortNameWidth);
  reply.longName = nameField(packet, longNameAt, longNameWidth);
  reply.declaredPorts = bigEndian16(packet, numPortsAt);
  std::copy_n(packet.begin() + macAt, reply.mac.size(), reply.mac.begin());

  // A Port-Address is Net (7 bits), Sub-Net (4 bits) and the port's 4 bits.
  const int netSub = ((reply.netSwitch & 0x7F) << 8) | ((reply.subSwitch & 0x0F) << 4);
  const std::size_t count = std::min<std::size_t>(reply.declaredPorts, portFields);
  for (std::size_t i = 0; i < count; ++i) {
    reply.ports.push_back({packet[portTypesAt + i], packet[goodInputAt + i], packet[goodOutputAt + i],
                           netSub | (packet[swInAt + i] & 0x0F), netSub | (packet[swOutAt + i] & 0x0F)});
  }
  return reply;
}

}  // namespace desk::wire
