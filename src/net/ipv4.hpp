#pragma once
// Address texts as clients write them, reduced to IPv4.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace desk::net {

using Ipv4 = std::array<std::uint8_t, 4>;

// The IPv4 form of an address text: dotted decimal (four numbers 0 to 255,
// no leading zeros, nothing else) or an IPv6 text without zone that is an
// IPv4-mapped address. Nothing for every other text, the empty one included.
std::optional<Ipv4> ipv4Form(std::string_view text);

// Strict dotted decimal only.
std::optional<Ipv4> parseDottedDecimal(std::string_view text);

std::string dotted(const Ipv4& address);

}  // namespace desk::net
