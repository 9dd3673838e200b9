#pragma once
// The project snapshot: opaque JSON that the page and other clients meet on.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace desk::snapshot {

inline constexpr std::size_t snapshotLimit = 32 * 1024 * 1024;

class SnapshotStore {
 public:
  // The held bytes; shared, never changed after they are stored.
  std::shared_ptr<const std::string> current();
  // Stores `body` unless too many replaced snapshots are still being sent
  // (replies that nobody reads); false then, and the held one stays.
  bool replace(std::string body);

  // Replaced snapshots that replies may still hold, at most.
  static constexpr std::size_t maxReplacedHeld = 2;

 private:
  std::mutex snapshotMu_;
  std::shared_ptr<const std::string> snapshotBody_ = std::make_shared<const std::string>("{}");
  std::vector<std::weak_ptr<const std::string>> replaced_;  // still held by replies being sent
};

}  // namespace desk::snapshot
