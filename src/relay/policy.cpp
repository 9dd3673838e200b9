#include "relay/policy.hpp"

#include "net/endpoints.hpp"
#include "texts/texts.hpp"

namespace desk::relay {
namespace {

bool isMulticastAddress(const net::Ipv4& ip) {
  return ip[0] >= 224 && ip[0] < 240;
}

}  // namespace

std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast) {
  if (!ip) return texts::destinationNotIpv4;
  if (*ip == net::Ipv4{255, 255, 255, 255}) return texts::broadcastRefused;
  if (multicast) return net::isSacnGroup(*ip) ? std::nullopt : std::optional(texts::multicastOutsideSacn);
  if (isMulticastAddress(*ip)) return texts::unicastToSacnGroup;
  if (!isUnicastAddress(*ip)) return texts::unicastReserved;
  return std::nullopt;
}

bool isUnicastAddress(const net::Ipv4& ip) {
  return ip[0] != 0 && ip[0] < 224;
}

std::optional<std::string_view> allowedDataGroup(const net::Ipv4& group, std::uint16_t universe) {
  const net::Ipv4 own{net::sacnGroupFirst, net::sacnGroupSecond, static_cast<std::uint8_t>(universe >> 8),
                      static_cast<std::uint8_t>(universe & 0xff)};
  if (group == own) return std::nullopt;
  return texts::groupNotUniverse;
}

std::optional<std::string_view> allowedAnnouncement(const std::optional<net::Ipv4>& ip, bool multicast,
                                                    std::int64_t port) {
  if (multicast && ip == net::universeDiscoveryGroup && port == net::sacnPort) return std::nullopt;
  return texts::announcementElsewhere;
}

}  // namespace desk::relay
