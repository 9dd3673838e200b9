#pragma once

#include "http/message.hpp"

#include <cstddef>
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
using MessageHandler = std::function<SocketReply(std::string_view message)>;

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
};

}  // namespace desk::http
