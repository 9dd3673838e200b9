#include "wire/artpoll_reply_builder.hpp"

#include "wire/artnet_header.hpp"

#include <algorithm>
#include <cstdio>

namespace desk::wire {
namespace {

constexpr std::string_view shortName = "Orvanteel desk";
constexpr std::string_view longName = "Orvanteel desk";
constexpr std::uint16_t artNetPort = 0x1936;
constexpr std::array<std::uint8_t, 2> version = {1, 0};  // VersInfo: the desk's 1.0
constexpr std::uint16_t oemUnknown = 0x00ff;             // Art-Net's OEM code for a product without its own
constexpr std::uint16_t prototypeEsta = 0x7ff0;          // ESTA's code for prototypes, as in the desk's RDM UID
// Indicators unknown; Port-Addresses set from a browser (the desk's page).
constexpr std::uint8_t status1 = 0x20;
// 15-bit Port-Addresses, nothing more. Not "DHCP-configured" (0x02): the desk
// cannot tell how the system got its address.
constexpr std::uint8_t status2 = 0x08;
constexpr std::uint8_t outputsDmx = 0x80;   // PortTypes: Art-Net to DMX512
constexpr std::uint8_t rdmDisabled = 0x80;  // GoodOutputB: no ArtTodRequest for the desk
// Style: a node while it lists Port-Addresses, since it takes their data;
// otherwise the controller it is.
constexpr std::uint8_t styleNode = 0x00;
constexpr std::uint8_t styleController = 0x01;
constexpr unsigned reportPowerOk = 0x0001;  // NodeReport's status code

// `text` cut to leave the field's closing zero.
void putText(ArtPollReplyPacket& packet, std::size_t at, std::size_t width, std::string_view text) {
  std::copy_n(text.begin(), std::min(text.size(), width - 1), packet.begin() + at);
}

// One reply for `group`: up to four ports of one Net and Sub-Net.
ArtPollReplyPacket pollReply(const DeskAddress& desk, std::span<const ListenedPort> group, std::size_t bindIndex,
                             unsigned replyCount) {
  ArtPollReplyPacket packet{};
  std::ranges::copy(artNetId, packet.begin());
  packet[opCodeAt] = opPollReply & 0xff;
  packet[opCodeAt + 1] = opPollReply >> 8;
  std::ranges::copy(desk.ip, packet.begin() + pollReplyAt::ip);
  packet[pollReplyAt::port] = artNetPort & 0xff;
  packet[pollReplyAt::port + 1] = artNetPort >> 8;
  std::ranges::copy(version, packet.begin() + pollReplyAt::version);
  if (!group.empty()) {
    packet[pollReplyAt::netSwitch] = static_cast<std::uint8_t>(group[0].portAddress >> 8 & 0x7f);
    packet[pollReplyAt::subSwitch] = static_cast<std::uint8_t>(group[0].portAddress >> 4 & 0x0f);
  }
  packet[pollReplyAt::oem] = oemUnknown >> 8;
  packet[pollReplyAt::oem + 1] = oemUnknown & 0xff;
  packet[pollReplyAt::status1] = status1;
  packet[pollReplyAt::esta] = prototypeEsta & 0xff;
  packet[pollReplyAt::esta + 1] = prototypeEsta >> 8;
  putText(packet, pollReplyAt::shortName, pollReplyWidth::shortName, shortName);
  putText(packet, pollReplyAt::longName, pollReplyWidth::longName, longName);
  char report[pollReplyWidth::nodeReport];
  std::snprintf(report, sizeof report, "#%04x [%04u] OK", reportPowerOk, replyCount % 10000);
  putText(packet, pollReplyAt::nodeReport, pollReplyWidth::nodeReport, report);

  packet[pollReplyAt::numPorts + 1] = static_cast<std::uint8_t>(group.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    packet[pollReplyAt::portTypes + i] = outputsDmx;
    packet[pollReplyAt::goodOutputA + i] = group[i].hearing ? outputtingBit : 0;
    packet[pollReplyAt::swOut + i] = group[i].portAddress & 0x0f;
    packet[pollReplyAt::goodOutputB + i] = rdmDisabled;
  }
  packet[pollReplyAt::style] = group.empty() ? styleController : styleNode;
  std::ranges::copy(desk.mac, packet.begin() + pollReplyAt::mac);
  std::ranges::copy(desk.ip, packet.begin() + pollReplyAt::bindIp);
  packet[pollReplyAt::bindIndex] = static_cast<std::uint8_t>(bindIndex);
  packet[pollReplyAt::status2] = status2;
  return packet;
}

}  // namespace

std::vector<ArtPollReplyPacket> deskPollReplies(const DeskAddress& desk, std::span<const ListenedPort> ports,
                                                unsigned replyCount) {
  std::vector<ListenedPort> listed;
  for (const auto& port : ports.first(std::min(ports.size(), mostListenedPorts)))
    if (port.portAddress <= 0x7fff) listed.push_back(port);
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.portAddress < b.portAddress; });
  std::vector<ListenedPort> distinct;
  for (const auto& port : listed) {
    if (!distinct.empty() && distinct.back().portAddress == port.portAddress)
      distinct.back().hearing = distinct.back().hearing || port.hearing;
    else
      distinct.push_back(port);
  }

  // Net and Sub-Net are the bits above a port's own four.
  const auto sameNetAndSubNet = [](const ListenedPort& a, const ListenedPort& b) {
    return a.portAddress >> 4 == b.portAddress >> 4;
  };
  std::vector<ArtPollReplyPacket> replies;
  std::size_t from = 0;
  do {
    std::size_t to = from;
    while (to < distinct.size() && to - from < portsPerPollReply && sameNetAndSubNet(distinct[from], distinct[to]))
      ++to;
    replies.push_back(pollReply(desk, std::span(distinct).subspan(from, to - from), replies.size() + 1, replyCount));
    from = to;
  } while (from < distinct.size());
  return replies;
}

bool isDeskPollReply(const PollReply& reply) {
  return reply.shortName == shortName && reply.oem == oemUnknown && reply.esta == prototypeEsta;
}

}  // namespace desk::wire
