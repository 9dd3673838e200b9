#pragma once
// The connections the server runs: one that reads requests, has them
// answered and writes the replies until it closes, and the short refusal of
// a connection past the cap. Internal to the HTTP layer.

#include "http/front.hpp"
#include "http/server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <string>

namespace desk::http {

// Connections run on the one I/O context: its own executor type spares every
// operation the type-erased executor's copies.
using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;

// What every connection shares.
struct Connections {
  Connections(const Front& front, ServerLimits limits);

  const Front& front;
  const ServerLimits limits;
  boost::asio::thread_pool blocking{3};
  // Output sockets' messages: a pool of their own, so that no other
  // request's work (a snapshot, a file) stands before a level message.
  boost::asio::thread_pool output{1};
  std::atomic<std::size_t> open{0};     // connections, output sockets among them
  std::atomic<std::size_t> sockets{0};  // output sockets
  std::atomic<int> waiting{0};          // requests on threads of their own
  std::string overloadedText;           // the 503 as it goes on the wire
};

// Serves requests on `socket` until the connection ends.
void serveConnection(Socket socket, Connections& connections);

// Answers a connection past the cap with the 503; `mayAnswer` lets it name a
// route that keeps the desk alive first.
void refuseConnection(Socket socket, Connections& connections, bool mayAnswer);

}  // namespace desk::http
