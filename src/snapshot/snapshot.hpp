#pragma once
// The project snapshot: opaque JSON that the page and other clients meet on.

#include <memory>
#include <mutex>
#include <string>

namespace desk::snapshot {

inline constexpr std::size_t snapshotLimit = 32 * 1024 * 1024;

class SnapshotStore {
 public:
  // The held bytes; shared, never changed after they are stored.
  std::shared_ptr<const std::string> current();
  void replace(std::string body);

 private:
  std::mutex snapshotMu_;
  std::shared_ptr<const std::string> snapshotBody_ = std::make_shared<const std::string>("{}");
};

}  // namespace desk::snapshot
