// Any datagram on the Art-Net port goes through the ArtPollReply reader.
#include "discovery/artpoll.hpp"

#include <cstddef>
#include <cstdint>

using namespace desk::discovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packet(data, size);
  const auto node = parseArtPollReply(packet, std::nullopt);
  const auto fromSender = parseArtPollReply(packet, boost::asio::ip::make_address_v4("10.1.2.3"));
  if (node.has_value() != fromSender.has_value()) __builtin_trap();
  if (!node) return 0;
  // Nothing past the MAC is read, and the port count is at most four.
  if (size < 207 || parseArtPollReply(packet.first(207), std::nullopt) != node) __builtin_trap();
  if (!node->live || node->live->size() > 4 || node->ports.size() != 1 || node->ports[0] > '4') __builtin_trap();
  if (fromSender->ip != "10.1.2.3") __builtin_trap();
  (void)desk::json::encode(toJson(*node));
  return 0;
}
