#pragma once
// The relay's HTTP face: one packet per request (/send), or a whole output
// frame of them in one request (/send-frame).

#include "http/message.hpp"
#include "json/value.hpp"
#include "net/ipv4.hpp"
#include "relay/policy.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk::relay {

struct SendRequest {
  std::string ip;
  std::vector<std::string> ips;
  std::string source;
  std::int64_t port = 0;
  bool multicast = false;
  std::string packet;  // base64
};

// Decodes one request record; nothing when a field has the wrong type or the
// value is neither an object nor null.
std::optional<SendRequest> decodeSendRequest(const boost::json::value& value);

struct SendOutcome {
  unsigned status;
  json::Value reply;
  std::string_view error = {};  // the reply's error text; empty on success
};

// Checks the request, sends the datagram(s), and says what /send answers.
SendOutcome relayPacket(const SendRequest& request);

// Where one decoded packet goes, its addresses already read.
struct Destinations {
  std::optional<net::Ipv4> source;
  std::int64_t port = 0;
  bool multicast = false;
  std::vector<std::optional<net::Ipv4>> ips;  // with multicast, the group alone
};

// The checks and sends of /send past the packet and the source: the port,
// the policy, the datagram(s); the same outcome as relayPacket.
SendOutcome relayBytes(std::string_view packet, PacketKind kind, const Destinations& to);

http::Reply sendUDP(const http::Request& request);
http::Reply sendFrame(const http::Request& request);

}  // namespace desk::relay
