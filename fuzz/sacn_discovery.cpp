// Any datagram on the sACN port goes through the universe-discovery reader.
#include "discovery/sacn_discovery.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace desk::discovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packet(data, size);
  const auto node = parseSacnDiscovery(packet, std::nullopt);
  const auto fromSender = parseSacnDiscovery(packet, boost::asio::ip::make_address("::ffff:10.1.2.3"));
  if (node.has_value() != fromSender.has_value()) __builtin_trap();
  if (!node) return 0;
  if (size < 120 || node->live || !node->ip.empty() || fromSender->ip != "10.1.2.3") __builtin_trap();
  // One listed universe per two bytes after the header, at most.
  const auto listed = node->universes.empty() ? 0 : std::count(node->universes.begin(), node->universes.end(), ',') + 1;
  if (static_cast<std::size_t>(listed) > (size - 120) / 2) __builtin_trap();
  (void)desk::json::encode(toJson(*node));
  return 0;
}
