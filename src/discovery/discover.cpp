#include "discovery/discover.hpp"

#include "app/messages.hpp"
#include "http/reply.hpp"
#include "json/read_json.hpp"

namespace desk::discovery {

DiscoverResult DiscoverState::once(const std::optional<net::Ipv4>& source, const Runner& run) {
  {
    const std::lock_guard lock(discoverMu_);
    if (running_) {
      DiscoverResult copy{std::nullopt, lastNote_};
      if (!last_.empty()) copy.nodes = last_;
      return copy;
    }
    running_ = true;
  }
  RunResult result;
  try {
    result = run ? run(source) : runner_(source);
  } catch (...) {
    // A run that cannot even allocate must not leave discovery stuck.
    const std::lock_guard lock(discoverMu_);
    running_ = false;
    throw;
  }
  const std::lock_guard lock(discoverMu_);
  last_ = result.nodes;
  lastNote_ = result.note;
  running_ = false;
  return {std::move(result.nodes), std::move(result.note)};
}

http::Reply discoverHTTP(DiscoverState& state, const http::Request& request) {
  if (request.method != "POST") return http::errorReply(405, messages::discoverIsPost);

  // An unreadable body is a request without a source.
  std::string sourceText;
  if (const auto value = json::firstValue(request.body, request.bodyCut)) {
    if (const auto members = json::recordMembers(*value)) {
      std::string text;
      if (json::readText(*members, "source", text)) sourceText = std::move(text);
    }
  }
  std::optional<net::Ipv4> source;
  if (!sourceText.empty()) {
    source = net::ipv4Form(sourceText);
    if (!source) return http::errorReply(400, messages::discoverSourceNotIpv4);
  }

  auto result = state.once(source);
  json::Value nodes = nullptr;
  if (result.nodes) {
    json::Array list;
    list.reserve(result.nodes->size());
    for (const auto& node : *result.nodes) list.push_back(toJson(node));
    nodes = std::move(list);
  }
  return http::jsonReply(200, json::Map{{"nodes", std::move(nodes)}, {"note", std::move(result.note)}});
}

}  // namespace desk::discovery
