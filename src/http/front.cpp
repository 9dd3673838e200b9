#include "http/front.hpp"

#include "http/reply.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace desk::http {
namespace {

// Bodies sent to the static tree are not used; a little is read so that a
// small one does not cost the connection.
constexpr std::size_t staticBodyLimit = 64 * 1024;

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A page on another site can reach this port through a name that resolves to
// 127.0.0.1 (DNS rebinding); its requests carry that name as Host.
bool hostIsOurs(const Request& request) {
  if (!request.host) return true;
  const std::string host = lowered(*request.host);
  return host == "127.0.0.1:47621" || host == "localhost:47621";
}

bool originIsPage(const Request& request) {
  if (!request.origin) return true;
  const std::string origin = lowered(*request.origin);
  return origin == "http://127.0.0.1:47621" || origin == "http://localhost:47621";
}

void addCorsHeaders(Reply& reply) {
  static const std::array<std::pair<const char*, const char*>, 4> cors{{
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "GET, PUT, POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type, Accept"},
      {"Access-Control-Allow-Private-Network", "true"},
  }};
  reply.headers.insert(reply.headers.begin(), cors.begin(), cors.end());
}

}  // namespace

Front::Front(std::vector<Route> routes, StaticTree tree) : routes_(std::move(routes)), tree_(std::move(tree)) {}

const Route* Front::find(std::string_view path) const {
  for (const auto& route : routes_) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

std::size_t Front::bodyLimit(std::string_view path) const {
  const Route* route = find(path);
  return route != nullptr ? route->bodyLimit : staticBodyLimit;
}

Reply Front::respond(const Request& request) const {
  Reply reply;
  if (request.method == "OPTIONS") {
    reply.status = 204;
  } else if (!hostIsOurs(request)) {
    reply = errorReply(403, "Požadavek nepatří tomuto programu.");
  } else if (const Route* route = find(request.path)) {
    if (route->access == Access::pageOnly && !originIsPage(request))
      reply = errorReply(403, "Požadavek z cizí stránky se nepřijímá.");
    else
      reply = route->handler(request);
  } else {
    reply = tree_.serve(request);
    reply.headers.emplace_back("Cache-Control", "no-store");
  }
  addCorsHeaders(reply);
  return reply;
}

}  // namespace desk::http
