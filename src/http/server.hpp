#pragma once
// HTTP/1.1 transport: one thread reads and writes every connection
// asynchronously, each with time limits; handlers that block run elsewhere.

#include "http/front.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>

namespace desk::http {

struct ServerLimits {
  std::size_t maxConnections = 4096;  // beyond it a new connection gets the 503 and is closed
  std::chrono::seconds idle{30};      // waiting for (the whole header of) the next request
  std::chrono::seconds body{15};      // reading one request's body
  std::chrono::seconds write{15};     // writing one reply
};

// The connection cap that fits a descriptor limit: room is kept for the
// listener, the log, UDP sockets and child processes.
std::size_t connectionCapFor(std::size_t descriptorLimit);

// Accepts and serves connections on the acceptor's I/O context until
// accepting fails for good; returns that error.
boost::system::error_code serve(boost::asio::ip::tcp::acceptor& acceptor, const Front& front, ServerLimits limits);

}  // namespace desk::http
