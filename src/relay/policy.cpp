#include "relay/policy.hpp"

#include "net/endpoints.hpp"
#include "texts/texts.hpp"

namespace desk::relay {

std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast) {
  if (!ip) return texts::destinationNotIpv4;
  if (*ip == net::Ipv4{255, 255, 255, 255}) return texts::broadcastRefused;
  const bool sacnGroup = net::isSacnGroup(*ip);
  if (multicast && !sacnGroup) return texts::multicastOutsideSacn;
  if (!multicast && sacnGroup) return texts::unicastToSacnGroup;
  return std::nullopt;
}

std::optional<std::string_view> allowedAnnouncement(const std::optional<net::Ipv4>& ip, bool multicast,
                                                    std::int64_t port) {
  if (multicast && ip == net::universeDiscoveryGroup && port == net::sacnPort) return std::nullopt;
  return texts::announcementElsewhere;
}

}  // namespace desk::relay
