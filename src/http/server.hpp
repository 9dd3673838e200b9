#pragma once
// HTTP/1.1 transport: one thread per connection, so a request that waits (a
// file dialog, a discovery run) never holds up another.

#include "http/front.hpp"

#include <boost/asio/ip/tcp.hpp>

namespace desk::http {

// Accepts and serves connections until accepting fails; returns that error.
boost::system::error_code serve(boost::asio::ip::tcp::acceptor& acceptor, const Front& front);

}  // namespace desk::http
