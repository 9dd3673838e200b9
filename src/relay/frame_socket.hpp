#pragma once
// The output socket's messages: one frame of packets in (docs/output-socket.md),
// each checked and sent as /send would, and the frame's result out.

#include "http/route.hpp"

#include <string_view>

namespace desk::relay {

// The result text, or a close reason when the message breaks the layout.
http::SocketReply relayFrame(std::string_view message);

// A plain request to the socket's path, without the upgrade.
http::Reply outputSocketOnly(const http::Request& request);

}  // namespace desk::relay
