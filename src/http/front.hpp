#pragma once
// Everything between a parsed request and its reply: the CORS layer, the
// guard against foreign pages, the exact-path router with its methods, the
// static tree, and the barrier that turns a failing handler into a 500.

#include "http/route.hpp"
#include "http/static_tree.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace desk::http {

// What becomes of a request: a reply that no handler takes part in
// (OPTIONS, a foreign Host or Origin, a method the route does not accept),
// or where its handler runs.
struct Verdict {
  std::optional<Reply> refusal;  // with the CORS fields
  Work work = Work::quick;
};

// A connection finds a request's route once, when its head is in, and hands
// it to the rest; nullptr stands for the static tree.
class Front {
 public:
  Front(std::vector<Route> routes, StaticTree tree);

  const Route* find(std::string_view path) const;

  // How much of a request body to read for `route`.
  std::size_t bodyLimit(const Route* route) const;

  Verdict judge(const Request& request, const Route* route) const;

  // The reply of the route's handler, or of the static tree, with the CORS
  // fields, for a request that `judge` let through. Never throws: a failing
  // handler gives the 500 reply, and every 5xx is logged.
  Reply answer(const Request& request, const Route* route) const;

  // Completes a reply that `answer` left waiting (see Reply::finish), with the
  // same barrier and log. Nothing for a reply that is complete.
  void finish(Reply& reply, const Request& request) const;

  // Judges, answers and finishes in one, where the reply is made in place.
  Reply respond(const Request& request, const Route* route) const;

  // Whether a request for `route` is answered even past the connection cap:
  // the routes that keep the desk alive, open to every page and answered in place.
  bool answeredPastCap(const Route* route) const;

  // The reply to a connection that the server has no room for.
  Reply overloaded() const;

 private:
  std::optional<Reply> refusal(const Request& request, const Route* route) const;
  Reply handle(const Request& request, const Route* route) const;

  std::vector<Route> routes_;
  StaticTree tree_;
};

}  // namespace desk::http
