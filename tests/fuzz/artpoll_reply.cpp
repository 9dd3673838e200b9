// Any datagram on the Art-Net port goes through the ArtPollReply reader and,
// when it is one, the description the page shows.
#include "discovery/describe.hpp"
#include "wire/artpoll.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace desk::discovery;
using namespace desk::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packet(data, size);
  const auto reply = readArtPollReply(packet);
  if (!reply) return 0;
  // Nothing past the MAC is read, and the port list holds at most four.
  if (size < 207 || readArtPollReply(packet.first(207)) != reply) __builtin_trap();
  if (reply->ports.size() != std::min<std::size_t>(reply->declaredPorts, 4)) __builtin_trap();
  if (reply->shortName.size() > 18 || reply->longName.size() > 64) __builtin_trap();
  if (reply->shortName.find('\0') != std::string::npos || reply->longName.find('\0') != std::string::npos)
    __builtin_trap();
  for (const auto& port : reply->ports)
    if (port.outputAddress < 0 || port.outputAddress > 32767 || port.inputAddress < 0 || port.inputAddress > 32767)
      __builtin_trap();

  const auto node = describeNode(*reply, std::nullopt);
  const auto fromSender = describeNode(*reply, boost::asio::ip::make_address_v4("10.1.2.3"));
  if (fromSender.ip != "10.1.2.3" || !node.live || !node.merging || node.live->size() > reply->ports.size() ||
      node.merging->size() > reply->ports.size() || node.ports.size() != 1 || node.ports[0] > '4')
    __builtin_trap();
  (void)desk::json::encode(toJson(node));
  return 0;
}
