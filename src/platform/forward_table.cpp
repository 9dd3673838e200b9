#include "platform/forward_table.hpp"

namespace desk::platform {
namespace {

// Offsets of the fields read from each row.
constexpr std::size_t destinationAt = 0;
constexpr std::size_t maskAt = 4;
constexpr std::size_t nextHopAt = 12;
constexpr std::size_t interfaceAt = 16;
constexpr std::size_t metricAt = 36;

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

Ipv4Bytes address(std::span<const std::uint8_t> bytes, std::size_t at) {
  return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

}  // namespace

std::vector<RouteRow> parseForwardTable(std::span<const std::uint8_t> table) {
  std::vector<RouteRow> rows;
  if (table.size() < 4) return rows;
  const std::uint32_t count = littleEndian32(table, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = 4 + forwardRowSize * i;
    if (start + forwardRowSize > table.size()) break;
    const auto row = table.subspan(start, forwardRowSize);
    rows.push_back({address(row, destinationAt), address(row, maskAt), address(row, nextHopAt),
                    littleEndian32(row, interfaceAt), littleEndian32(row, metricAt)});
  }
  return rows;
}

}  // namespace desk::platform
