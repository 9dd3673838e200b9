#pragma once
// The relay's HTTP face: one packet per request (/send), or a whole output
// frame of them in one request (/send-frame).

#include "http/message.hpp"
#include "json/value.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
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
};

// Checks the request, sends the datagram(s), and says what /send answers.
SendOutcome relayPacket(const SendRequest& request);

http::Reply sendUDP(const http::Request& request);
http::Reply sendFrame(const http::Request& request);

}  // namespace desk::relay
