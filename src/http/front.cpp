#include "http/front.hpp"

#include "http/reply.hpp"
#include "log/log.hpp"
#include "net/endpoints.hpp"
#include "texts/texts.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>

namespace desk::http {
namespace {

// Bodies sent to the static tree are not used; a little is read so that a
// small one does not cost the connection.
constexpr std::size_t staticBodyLimit = 64 * 1024;

// Whether a header that the browser may leave out names the desk, by its
// address or as localhost, in any case of letters.
bool namesDesk(const std::optional<std::string>& header, const std::array<std::string, 2>& forms) {
  return !header || boost::beast::iequals(*header, forms[0]) || boost::beast::iequals(*header, forms[1]);
}

// A page on another site can reach this port through a name that resolves to
// the desk's address (DNS rebinding); its requests carry that name as Host.
bool hostIsOurs(const Request& request) {
  static const std::array<std::string, 2> forms{net::deskAuthority(net::deskHost), net::deskAuthority("localhost")};
  return namesDesk(request.host, forms);
}

bool originIsPage(const Request& request) {
  static const std::array<std::string, 2> forms{net::deskOrigin(net::deskHost), net::deskOrigin("localhost")};
  return namesDesk(request.origin, forms);
}

bool accepts(const Route& route, std::string_view method) {
  return route.methods.empty() || std::find(route.methods.begin(), route.methods.end(), method) != route.methods.end();
}

// Runs the part of a handler that makes `reply`: one that throws is logged
// and answered with the 500. Every 5xx of a complete reply is logged.
template <typename Make>
void guarded(Reply& reply, const Request& request, Make&& make) {
  try {
    make();
  } catch (const std::exception& error) {
    log::event("exception in " + request.method + " " + request.path + ": " + error.what());
    reply = errorReply(500, texts::internalError);
  } catch (...) {
    log::event("exception in " + request.method + " " + request.path);
    reply = errorReply(500, texts::internalError);
  }
  reply.cors = true;
  if (!reply.finish && reply.status >= 500)
    log::event("answered " + std::to_string(reply.status) + " to " + request.method + " " + request.path);
}

std::string allowHeader(const Route& route) {
  std::string allow;
  for (const auto& method : route.methods) allow += (allow.empty() ? "" : ", ") + method;
  return allow;
}

}  // namespace

Front::Front(std::vector<Route> routes, StaticTree tree) : routes_(std::move(routes)), tree_(std::move(tree)) {}

const Route* Front::find(std::string_view path) const {
  for (const auto& route : routes_) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

std::size_t Front::bodyLimit(const Route* route) const {
  return route != nullptr ? route->bodyLimit : staticBodyLimit;
}

Verdict Front::judge(const Request& request, const Route* route) const {
  Verdict verdict;
  verdict.refusal = refusal(request, route);
  if (verdict.refusal) {
    verdict.refusal->cors = true;
  } else if (route != nullptr) {
    verdict.work = route->work;
  }
  return verdict;
}

std::optional<Reply> Front::refusal(const Request& request, const Route* route) const {
  if (request.method == "OPTIONS") {
    Reply reply;
    reply.status = 204;
    return reply;
  }
  if (!hostIsOurs(request)) return errorReply(403, texts::foreignHost);
  if (route == nullptr) return std::nullopt;
  if (route->access == Access::pageOnly && !originIsPage(request)) return errorReply(403, texts::foreignOrigin);
  if (!accepts(*route, request.method)) {
    Reply reply = errorReply(405, route->wrongMethod);
    reply.headers.emplace_back("Allow", allowHeader(*route));
    return reply;
  }
  return std::nullopt;
}

Reply Front::handle(const Request& request, const Route* route) const {
  if (route != nullptr) return route->handler(request);
  Reply reply = tree_.serve(request);
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

Reply Front::answer(const Request& request, const Route* route) const {
  Reply reply;
  guarded(reply, request, [&] { reply = handle(request, route); });
  return reply;
}

void Front::finish(Reply& reply, const Request& request) const {
  if (!reply.finish) return;
  const auto complete = std::move(reply.finish);
  reply.finish = nullptr;
  guarded(reply, request, [&] { complete(reply); });
}

Reply Front::respond(const Request& request, const Route* route) const {
  auto verdict = judge(request, route);
  if (verdict.refusal) return std::move(*verdict.refusal);
  auto reply = answer(request, route);
  finish(reply, request);
  return reply;
}

bool Front::answeredPastCap(const Route* route) const {
  return route != nullptr && route->access == Access::anyOrigin && route->work == Work::quick && !route->messages;
}

Reply Front::overloaded() const {
  Reply reply = errorReply(503, texts::overloaded);
  reply.cors = true;
  return reply;
}

}  // namespace desk::http
