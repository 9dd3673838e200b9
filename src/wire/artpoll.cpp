#include "wire/artpoll.hpp"

#include "wire/artnet_header.hpp"
#include "wire/bytes.hpp"

#include <algorithm>
#include <string_view>

namespace desk::wire {
namespace {

constexpr std::size_t shortestReply = pollReplyAt::mac + 6;  // 207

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
  std::copy_n(packet.begin() + pollReplyAt::ip, reply.ip.size(), reply.ip.begin());
  reply.netSwitch = packet[pollReplyAt::netSwitch];
  reply.subSwitch = packet[pollReplyAt::subSwitch];
  reply.oem = bigEndian16(packet, pollReplyAt::oem);
  reply.status1 = packet[pollReplyAt::status1];
  reply.esta = static_cast<std::uint16_t>((packet[pollReplyAt::esta + 1] << 8) | packet[pollReplyAt::esta]);
  reply.shortName = nameField(packet, pollReplyAt::shortName, pollReplyWidth::shortName);
  reply.longName = nameField(packet, pollReplyAt::longName, pollReplyWidth::longName);
  reply.declaredPorts = bigEndian16(packet, pollReplyAt::numPorts);
  std::copy_n(packet.begin() + pollReplyAt::mac, reply.mac.size(), reply.mac.begin());

  // A Port-Address is Net (7 bits), Sub-Net (4 bits) and the port's 4 bits.
  const int netSub = ((reply.netSwitch & 0x7F) << 8) | ((reply.subSwitch & 0x0F) << 4);
  const std::size_t count = std::min<std::size_t>(reply.declaredPorts, portsPerPollReply);
  for (std::size_t i = 0; i < count; ++i) {
    reply.ports.push_back({packet[pollReplyAt::portTypes + i], packet[pollReplyAt::goodInput + i],
                           packet[pollReplyAt::goodOutputA + i], netSub | (packet[pollReplyAt::swIn + i] & 0x0F),
                           netSub | (packet[pollReplyAt::swOut + i] & 0x0F)});
  }
  return reply;
}

}  // namespace desk::wire
