#pragma once
// The ports, groups and addresses the desk speaks on, each written once.

#include "net/ipv4.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace desk::net {

// The desk service listens on this loopback address and port only.
inline constexpr std::string_view deskHost = "127.0.0.1";
inline constexpr std::uint16_t deskPort = 47621;

inline constexpr std::uint16_t artNetPort = 6454;
inline constexpr std::uint16_t sacnPort = 5568;

// sACN multicast groups live in 239.255.0.0/16: 239.255, then the universe's
// high and low byte.
inline constexpr std::uint8_t sacnGroupFirst = 239;
inline constexpr std::uint8_t sacnGroupSecond = 255;
inline constexpr bool isSacnGroup(const Ipv4& ip) {
  return ip[0] == sacnGroupFirst && ip[1] == sacnGroupSecond;
}
// Universe 64214 (0xFAD6), the universe-discovery universe.
inline constexpr Ipv4 universeDiscoveryGroup = {sacnGroupFirst, sacnGroupSecond, 250, 214};

// "host:port" as a browser sends it in Host for the desk, by the given name.
inline std::string deskAuthority(std::string_view host = deskHost) {
  return std::string(host) + ':' + std::to_string(deskPort);
}
// The origin of the desk page as reached by the given name.
inline std::string deskOrigin(std::string_view host = deskHost) {
  return "http://" + deskAuthority(host);
}
// Where the browser opens the desk page.
inline std::string pageUrl() {
  return deskOrigin() + '/';
}

}  // namespace desk::net
