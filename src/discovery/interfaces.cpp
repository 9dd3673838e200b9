#include "discovery/interfaces.hpp"

#include "net/ipv4.hpp"

namespace desk::discovery {
namespace {

constexpr platform::Ipv4Bytes anyAddress{};

}  // namespace

std::string ipv4Mask(std::span<const std::uint8_t> mask) {
  if (mask.size() == 16) mask = mask.subspan(12);
  if (mask.size() != 4) return {};
  return net::dotted({mask[0], mask[1], mask[2], mask[3]});
}

GatewayMap gatewaysFromRows(const std::vector<platform::RouteRow>& rows) {
  GatewayMap gateways;
  std::map<unsigned, std::uint32_t> chosenMetric;
  for (const auto& row : rows) {
    // Only the destination marks a default route; its mask is not looked at.
    if (row.destination != anyAddress || row.nextHop == anyAddress) continue;
    const auto chosen = chosenMetric.find(row.interfaceIndex);
    if (chosen != chosenMetric.end() && row.metric >= chosen->second) continue;
    chosenMetric[row.interfaceIndex] = row.metric;
    gateways[row.interfaceIndex] = net::dotted(row.nextHop);
  }
  return gateways;
}

GatewayMap defaultGateways() {
  std::vector<platform::RouteRow> rows;
  if (platform::readRouteRows(rows)) return {};
  return gatewaysFromRows(rows);
}

std::vector<HostInterface> hostInterfaces() {
  const GatewayMap gateways = defaultGateways();
  std::vector<platform::NetworkCard> cards;
  if (platform::listCards(cards)) return {};
  std::vector<HostInterface> list;
  for (const auto& card : cards) {
    if (!card.up || card.loopback) continue;
    const auto gateway = gateways.find(card.index);
    for (const auto& address : card.addresses) {
      if (address.ip[0] == 127) continue;
      list.push_back({card.name, net::dotted(address.ip), ipv4Mask(address.mask),
                      gateway != gateways.end() ? gateway->second : std::string()});
    }
  }
  return list;
}

}  // namespace desk::discovery
