#pragma once

#include "http/message.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace desk::http {

using Handler = std::function<Reply(const Request&)>;

// Who may call a route from a web page. Requests without an Origin header
// (native programs) are served either way.
enum class Access {
  anyOrigin,  // open to every page: keeping the service alive, the snapshot
  pageOnly,   // acts on this computer: only the desk page's own origin
};

// Where a handler runs. Only quick handlers run on the threads that read and
// write sockets; the others would hold every connection up.
enum class Work {
  quick,     // memory only, or a datagram sent (UDP never waits): answered in place
  blocking,  // system calls, files, sockets: a small shared pool
  waiting,   // may wait seconds or minutes (discovery, the file dialog): a thread of its own
};

// The answer to one binary message on a WebSocket route: a text message, or
// a reason to close the socket (logged, never shown).
struct SocketReply {
  std::string text;
  std::string closeReason;
};
// One open socket as its route's handlers see it: a number no other socket of
// this run has, and a way to close it with an application code (4000 to 4999)
// from any thread; closing a socket that is gone does nothing.
struct SocketLink {
  std::uint64_t id = 0;
  std::function<void(std::uint16_t code, std::string reason)> close;
  // Sends a text message of the service's own, from any thread, after what is
  // already queued. False when the socket is gone or its reader lags (a few
  // pushes wait unwritten): the pusher sends what is newest next time.
  std::function<bool(std::string text)> push;
};
using MessageHandler = std::function<SocketReply(const SocketLink& from, std::string_view message)>;
// Told once when a socket of the route has ended, whatever ended it.
using SocketEnded = std::function<void(std::uint64_t id)>;

struct Route {
  std::string path;                  // matched exactly
  std::vector<std::string> methods;  // compared exactly; empty accepts any method
  std::string_view wrongMethod;      // the 405 reply's text for any other method
  Handler handler;
  Access access = Access::pageOnly;
  Work work = Work::quick;
  std::size_t bodyLimit = 1024 * 1024;  // bytes of the body the handler sees
  // Set on a WebSocket route: a GET with an upgrade that passes the route's
  // checks becomes a socket whose binary messages go here, one at a time, in
  // order, off the I/O threads. `handler` answers plain requests.
  MessageHandler messages = nullptr;
  SocketEnded socketEnded = nullptr;
};

}  // namespace desk::http
