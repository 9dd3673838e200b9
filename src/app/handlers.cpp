#include "app/handlers.hpp"

#include "discovery/interfaces.hpp"
#include "http/reply.hpp"
#include "json/read_json.hpp"
#include "log/log.hpp"
#include "net/ipv4.hpp"
#include "platform/platform.hpp"
#include "texts/texts.hpp"

#include <thread>

namespace desk::app {
namespace {

http::Reply chosenReply(recent::RecentState& state, const std::string& path) {
  auto file = recent::openChosen(state, path);
  if (!file) return http::errorReply(404, texts::fileGone);
  return http::jsonReply(
      200, json::Map{{"html", std::move(file->html)}, {"name", std::move(file->name)}, {"path", file->path}});
}

}  // namespace

http::Reply noteAlive(liveness::Heartbeats& beats, const http::Request&) {
  beats.noteHeartbeat();
  return http::okReply();
}

http::Reply quit(const http::Request&) {
  auto reply = http::okReply();
  // The wait starts once the reply is on the wire; the delay lets it reach
  // the page.
  reply.afterSent = [] {
    log::event("quit: asked by /quit");
    try {
      std::thread([] {
        std::this_thread::sleep_for(liveness::quitDelay);
        liveness::exitNow(0);
      }).detach();
    } catch (...) {
      liveness::exitNow(0);  // no thread for the wait: the reply is out, so leave now
    }
  };
  return reply;
}

http::Reply listInterfaces(const http::Request&) {
  json::Array entries;
  for (const auto& entry : discovery::hostInterfaces()) {
    entries.emplace_back(
        json::Record{{"name", entry.name}, {"ip", entry.ip}, {"mask", entry.mask}, {"gateway", entry.gateway}});
  }
  return http::jsonReply(200, json::Map{{"interfaces", std::move(entries)}});
}

http::Reply discover(discovery::DiscoverState& state, const http::Request& request) {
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
    if (!source) return http::errorReply(400, texts::discoverSourceNotIpv4);
  }

  auto result = state.once(source);
  json::Value nodes = nullptr;
  if (result.nodes) {
    json::Array list;
    list.reserve(result.nodes->size());
    for (const auto& node : *result.nodes) list.push_back(discovery::toJson(node));
    nodes = std::move(list);
  }
  return http::jsonReply(200, json::Map{{"nodes", std::move(nodes)}, {"note", std::move(result.note)}});
}

http::Reply snapshot(snapshot::SnapshotStore& store, const http::Request& request) {
  if (request.method == "GET") {
    http::Reply reply;
    reply.contentType = "application/json";
    reply.sharedBody = store.current();
    return reply;
  }
  if (request.bodyBroken) return http::errorReply(400, texts::snapshotBroken);
  if (!json::isValidJson(request.body)) return http::errorReply(400, texts::snapshotNotJson);
  if (!store.replace(request.body)) return http::errorReply(503, texts::overloaded);
  return http::okReply();
}

http::Reply recentList(recent::RecentState& state, const http::Request&) {
  return http::jsonReply(200, json::Map{{"files", recent::recentJson(recent::existingRecent(state))}});
}

http::Reply pickHTML(recent::RecentState& state, const http::Request&) {
  const auto chosen = recent::chooseHTML();
  if (!chosen || chosen->empty()) return http::jsonReply(200, json::Map{{"path", ""}});
  return chosenReply(state, *chosen);
}

http::Reply openRecent(recent::RecentState& state, const http::Request& request) {
  const auto value = json::firstValue(request.body, request.bodyCut);
  const auto* members = value ? json::recordMembers(*value) : nullptr;
  std::string path;
  if (!members || !json::readText(*members, "path", path)) return http::errorReply(400, texts::pathMissing);
  path = platform::cleanPath(path);
  if (!recent::isListed(state, path)) return http::errorReply(403, texts::fileNotListed);
  return chosenReply(state, path);
}

}  // namespace desk::app
