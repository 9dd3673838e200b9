#pragma once
// The computer's usable IPv4 addresses, each with its mask and its card's
// default gateway: the list the page picks a source address from.

#include "platform/platform.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace desk::discovery {

struct HostInterface {
  std::string name;
  std::string ip;       // dotted decimal
  std::string mask;     // dotted decimal, empty when it has no IPv4 form
  std::string gateway;  // empty when the card has no default route with a next hop
};

// Every IPv4 address of every card that is up and not loopback, in the
// system's order; loopback addresses left out.
std::vector<HostInterface> hostInterfaces();

// A 4-byte mask as it is, the last four bytes of a 16-byte one; empty text
// for any other length.
std::string ipv4Mask(std::span<const std::uint8_t> mask);

// Card index -> next hop of its cheapest default route (lowest first metric,
// the earlier row on a tie). Routes without a next hop do not count.
using GatewayMap = std::map<unsigned, std::string>;
GatewayMap gatewaysFromRows(const std::vector<platform::RouteRow>& rows);

// The gateway map of the system's route table; empty when it cannot be read.
GatewayMap defaultGateways();

}  // namespace desk::discovery
