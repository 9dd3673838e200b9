#pragma once
// Everything between a parsed request and its reply: the CORS layer, the
// guard against foreign pages, the exact-path router with its methods, the
// static tree, and the barrier that turns a failing handler into a 500.

#include "http/route.hpp"
#include "http/static_tree.hpp"

#include <string_view>
#include <vector>

namespace desk::http {

class Front {
 public:
  Front(std::vector<Route> routes, StaticTree tree);

  // The route serving `path`, or nullptr for the static tree.
  const Route* find(std::string_view path) const;

  // How much of a request body to read for `path`.
  std::size_t bodyLimit(std::string_view path) const;

  // Where the reply to `request` is made: replies that need no handler, and
  // the static tree, are quick.
  Work workFor(const Request& request) const;

  // The reply with the CORS headers. Never throws: a failing handler gives
  // the 500 reply, and every 5xx is logged.
  Reply respond(const Request& request) const;

  // The refusal (with the CORS headers) of a request that no handler may
  // see, such as a WebSocket upgrade from a foreign page; nothing when it passes.
  std::optional<Reply> admit(const Request& request) const;

  // Whether `request` is answered even past the connection cap: the routes
  // that keep the desk alive, open to every page and answered in place.
  bool answeredPastCap(const Request& request) const;

  // The reply to a connection that the server has no room for.
  Reply overloaded() const;

 private:
  // A reply that no handler takes part in: OPTIONS, a foreign Host or
  // Origin, a method the route does not accept.
  std::optional<Reply> refusal(const Request& request, const Route* route) const;
  Reply route(const Request& request) const;

  std::vector<Route> routes_;
  StaticTree tree_;
};

}  // namespace desk::http
