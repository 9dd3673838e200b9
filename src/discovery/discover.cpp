#include "discovery/discover.hpp"

#include "http/reply.hpp"
#include "json/read_json.hpp"

#include <mutex>

namespace desk::discovery {
namespace {

// The single-flight state; the lock is held only to test, copy and store.
std::mutex discoverMu;
bool discoverRunning = false;
std::vector<DiscoveredNode> discoverLast;
std::string discoverLastNote;

}  // namespace

DiscoverResult discoverOnce(const std::optional<net::Ipv4>& source, const Runner& run) {
  {
    const std::lock_guard lock(discoverMu);
    if (discoverRunning) {
      DiscoverResult copy{std::nullopt, discoverLastNote};
      if (!discoverLast.empty()) copy.nodes = discoverLast;
      return copy;
    }
    discoverRunning = true;
  }
  RunResult result;
  try {
    result = run(source);
  } catch (...) {
    // A run that cannot even allocate must not leave discovery stuck.
    const std::lock_guard lock(discoverMu);
    discoverRunning = false;
    throw;
  }
  const std::lock_guard lock(discoverMu);
  discoverLast = result.nodes;
  discoverLastNote = result.note;
  discoverRunning = false;
  return {std::move(result.nodes), std::move(result.note)};
}

http::Reply discoverHTTP(const http::Request& request) {
  if (request.method != "POST") return http::errorReply(405, "Hledání je POST.");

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
    if (!source) return http::errorReply(400, "IP tohoto počítače musí být IPv4.");
  }

  auto result = discoverOnce(source);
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
