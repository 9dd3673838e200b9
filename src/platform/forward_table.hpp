#pragma once
// The IPv4 route table in the byte form Windows' GetIpForwardTable fills in:
// a 32-bit little-endian row count, then rows of 56 bytes. Pure, so that it is
// tested on every system.

#include "platform/platform.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace desk::platform {

inline constexpr std::size_t forwardRowSize = 56;

// The rows that fit in `table`; a count that promises more is cut short.
// Addresses keep the network byte order in which they stand.
std::vector<RouteRow> parseForwardTable(std::span<const std::uint8_t> table);

}  // namespace desk::platform
