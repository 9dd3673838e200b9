// The /send request reader: the first JSON value of a body, decoded into the
// request record, and the field readers the relay applies next, the packet
// check among them.
#include "json/read_json.hpp"
#include "net/base64.hpp"
#include "net/ipv4.hpp"
#include "relay/relay.hpp"
#include "wire/packet_kind.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const bool cut : {false, true}) {
    const auto value = desk::json::firstValue(body, cut);
    if (!value) continue;
    const auto request = desk::relay::decodeSendRequest(*value);
    if (!request) continue;
    if (const auto packet = desk::net::decodeBase64(request->packet))
      (void)desk::wire::packetKind({reinterpret_cast<const std::uint8_t*>(packet->data()), packet->size()});
    (void)desk::net::ipv4Form(request->ip);
    (void)desk::net::ipv4Form(request->source);
    for (const auto& ip : request->ips) (void)desk::net::ipv4Form(ip);
  }
  return 0;
}
