#include "http/server.hpp"

#include "http/connection.hpp"
#include "log/log.hpp"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <exception>
#include <string>

namespace desk::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t reservedDescriptors = 64;
constexpr auto acceptBackoff = std::chrono::milliseconds(50);
// Past the connection cap a few more connections are read, briefly, so that
// the routes that keep the desk alive are answered however many are held.
constexpr std::size_t roomPastCap = 64;

// The listener and what its connections share.
struct Server {
  Server(tcp::acceptor& acceptor, const Front& front, ServerLimits limits)
      : io(static_cast<asio::io_context&>(acceptor.get_executor().context())),
        acceptor(acceptor),
        backoff(acceptor.get_executor()),
        connections(front, limits) {}

  asio::io_context& io;
  tcp::acceptor& acceptor;
  asio::steady_timer backoff;
  Connections connections;
  boost::system::error_code fatal;
};

bool temporary(const boost::system::error_code& error) {
  namespace errc = boost::system::errc;
  return error == errc::connection_aborted || error == errc::too_many_files_open ||
         error == errc::too_many_files_open_in_system || error == errc::no_buffer_space ||
         error == errc::not_enough_memory || error == errc::interrupted || error == asio::error::connection_reset;
}

void accept(Server& server);

void onAccept(Server& server, const boost::system::error_code& error, Socket socket) {
  if (error) {
    if (!temporary(error)) {
      server.fatal = error;
      server.io.stop();
      return;
    }
    // Out of descriptors or memory: wait for connections to end instead of spinning.
    log::event("accepting failed: " + error.message());
    server.backoff.expires_after(acceptBackoff);
    server.backoff.async_wait([&server](const boost::system::error_code&) { accept(server); });
    return;
  }
  try {
    auto& connections = server.connections;
    const std::size_t cap = connections.limits.maxConnections;
    if (const auto open = connections.open.load(); open >= cap) {
      log::event("answered 503: the cap of " + std::to_string(cap) + " connections is reached");
      refuseConnection(std::move(socket), connections, open < cap + roomPastCap);
    } else {
      serveConnection(std::move(socket), connections);
    }
  } catch (const std::exception& failure) {
    log::event(std::string("exception while accepting: ") + failure.what());
  }
  accept(server);
}

void accept(Server& server) {
  // One thread runs every connection, so their handlers need no strand.
  server.acceptor.async_accept(server.io, [&server](const boost::system::error_code& error, Socket socket) {
    onAccept(server, error, std::move(socket));
  });
}

// Runs the I/O context until it is stopped; an exception escaping a handler
// is logged and the thread goes back to work.
void runIo(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& error) {
      log::event(std::string("exception on an I/O thread: ") + error.what());
    } catch (...) {
      log::event("exception on an I/O thread");
    }
  }
}

}  // namespace

std::size_t connectionCapFor(std::size_t descriptorLimit) {
  const std::size_t usable =
      descriptorLimit > 2 * reservedDescriptors ? descriptorLimit - reservedDescriptors : descriptorLimit / 2;
  // The room past the cap takes descriptors too.
  const std::size_t forCap = usable > 2 * roomPastCap ? usable - roomPastCap : usable / 2;
  return std::min<std::size_t>(ServerLimits{}.maxConnections, forCap);
}

boost::system::error_code serve(tcp::acceptor& acceptor, const Front& front, ServerLimits limits) {
  // Left standing on purpose: the process ends right after, and a handler
  // waiting on a dialog must not hold that up.
  auto* server = new Server(acceptor, front, limits);
  auto& io = server->io;
  accept(*server);
  runIo(io);
  return server->fatal;
}

}  // namespace desk::http
