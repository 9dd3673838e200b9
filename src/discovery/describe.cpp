#include "discovery/describe.hpp"
#include "texts/texts.hpp"

#include <cstdio>
#include <string_view>

namespace desk::discovery {
namespace {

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

// One "label: value" line of the detail pane.
void addLine(std::string& detail, std::string_view label, std::string_view value) {
  detail.append(label).append(": ").append(value) += '\n';
}

std::string macText(const std::array<std::uint8_t, 6>& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace

std::string manufacturerName(std::uint16_t oem, std::uint16_t esta) {
  if (const auto name = makerOf(oem)) return std::string(*name);
  if (const auto name = makerOf(esta)) return std::string(*name);
  return "OEM " + hex4(oem);
}

std::string replyIP(const wire::PollReply& reply, const Sender& sender) {
  std::string ip = senderIPv4(sender);
  if (!ip.empty()) return ip;
  return joinNumbers(reply.ip, ".");
}

DiscoveredNode describeNode(const wire::PollReply& reply, const Sender& sender) {
  const std::string shortName = trimmedName(reply.shortName);
  const std::string longName = trimmedName(reply.longName);
  const std::string ip = replyIP(reply, sender);

  std::vector<int> universes;
  std::vector<int> live;
  std::vector<int> merging;
  std::string portLines;
  for (std::size_t i = 0; i < reply.ports.size(); ++i) {
    const auto& port = reply.ports[i];
    universes.push_back(port.outputAddress);
    if (i > 0) portLines += '\n';
    portLines += texts::portUniverse(i + 1, port.outputAddress);
    if (port.outputting()) live.push_back(port.outputAddress);
    if (port.merging()) merging.push_back(port.outputAddress);
  }
  const std::string count = std::to_string(reply.ports.size());

  DiscoveredNode node;
  node.protocol = "Art-Net";
  node.device = !shortName.empty() ? shortName : !longName.empty() ? longName : ip;
  node.ip = ip;
  node.manufacturer = manufacturerName(reply.oem, reply.esta);
  node.ports = count;
  node.universes = joinNumbers(universes);
  node.status = texts::nodeAnswered;
  addLine(node.detail, texts::label::protocol, node.protocol);
  addLine(node.detail, texts::label::ip, ip);
  addLine(node.detail, texts::label::mac, macText(reply.mac));
  addLine(node.detail, texts::label::shortName, shortName);
  addLine(node.detail, texts::label::longName, longName);
  addLine(node.detail, texts::label::oem, hex4(reply.oem));
  addLine(node.detail, texts::label::esta, hex4(reply.esta));
  addLine(node.detail, texts::label::ports, count);
  node.detail += portLines;
  node.live = std::move(live);
  node.merging = std::move(merging);
  return node;
}

DiscoveredNode describeSource(const SacnSource& source, const Sender& sender) {
  const std::string name = trimmedName(source.sourceName);
  DiscoveredNode node;
  node.protocol = "sACN";
  node.ip = senderIPv4(sender);
  node.device = name.empty() ? node.ip : name;
  node.universes = joinNumbers(source.universes());
  node.status = texts::sourceAnnounced;
  addLine(node.detail, texts::label::protocol, node.protocol);
  addLine(node.detail, texts::label::ip, node.ip);
  addLine(node.detail, texts::label::source, node.device);
  addLine(node.detail, texts::label::universes, node.universes);
  node.detail += texts::sacnListenedTo;
  node.cid = wire::cidText(source.cid);
  return node;
}

}  // namespace desk::discovery
