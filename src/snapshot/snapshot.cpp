#include "snapshot/snapshot.hpp"

#include "app/messages.hpp"
#include "http/reply.hpp"
#include "json/read_json.hpp"

namespace desk::snapshot {

std::shared_ptr<const std::string> SnapshotStore::current() {
  std::lock_guard lock(snapshotMu_);
  return snapshotBody_;
}

bool SnapshotStore::replace(std::string body) {
  auto fresh = std::make_shared<const std::string>(std::move(body));
  std::lock_guard lock(snapshotMu_);
  std::erase_if(replaced_, [](const auto& old) { return old.expired(); });
  if (replaced_.size() >= maxReplacedHeld) return false;
  if (snapshotBody_.use_count() > 1) replaced_.push_back(snapshotBody_);
  snapshotBody_ = std::move(fresh);
  return true;
}

http::Reply snapshot(SnapshotStore& store, const http::Request& request) {
  if (request.method == "GET") {
    http::Reply reply;
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.sharedBody = store.current();
    return reply;
  }
  if (request.method != "PUT") return http::errorReply(405, messages::snapshotIsGetOrPut);
  if (request.bodyBroken) return http::errorReply(400, messages::snapshotBroken);
  if (!json::isValidJson(request.body)) return http::errorReply(400, messages::snapshotNotJson);
  if (!store.replace(request.body)) return http::errorReply(503, messages::overloaded);
  return http::okReply();
}

}  // namespace desk::snapshot
