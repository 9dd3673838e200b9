#pragma once
// A WebSocket taken over from an HTTP connection whose upgrade request passed
// the route's checks: binary messages in, one text message out per message,
// and text messages the route pushes of its own (SocketLink::push).

#include "http/route.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace desk::http {

struct SocketLimits {
  std::size_t messageMax = 1024 * 1024;
  // Silence for half of it brings a ping; for all of it, the close. The HTTP
  // time limits no longer apply, so a socket that is merely idle stays.
  std::chrono::seconds idle{20};
  std::chrono::seconds handshake{15};
  // From the first byte of a message to its last; beyond it the socket is
  // closed (1008), so that a trickle cannot hold a buffer for ever.
  std::chrono::seconds message{15};
  // Sockets open at once; beyond it an upgrade gets the 503.
  std::size_t maxSockets = 8;
};

// Answers the upgrade and serves the socket until either side closes it.
// `messages` runs on `work`, one message at a time, in order. `ended` (when
// set) runs once, as soon as the socket is known to be over: on the I/O
// thread before a peer's close is answered, so keep it short. `open` counts the socket among the
// server's connections while it lives; `sockets` has been counted up for it
// already and is counted down when it ends.
void openSocket(boost::asio::ip::tcp::socket socket,
                boost::beast::http::request<boost::beast::http::empty_body> upgrade, const MessageHandler& messages,
                const SocketEnded& ended, boost::asio::thread_pool& work, std::atomic<std::size_t>& open,
                std::atomic<std::size_t>& sockets, SocketLimits limits = {});

}  // namespace desk::http
