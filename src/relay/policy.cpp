#include "relay/policy.hpp"

namespace desk::relay {

std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast) {
  if (!ip) return "Cílová IP není IPv4.";
  if (*ip == net::Ipv4{255, 255, 255, 255}) return "Broadcast se neposílá.";
  const bool sacnGroup = (*ip)[0] == 239 && (*ip)[1] == 255;
  if (multicast && !sacnGroup) return "sACN multicast je adresa 239.255.";
  if (!multicast && sacnGroup) return "Multicast patří jen sACN.";
  return std::nullopt;
}

}  // namespace desk::relay
