#include "snapshot/snapshot.hpp"

namespace desk::snapshot {

std::shared_ptr<const std::string> SnapshotStore::current() {
  std::lock_guard lock(snapshotMu_);
  return snapshotBody_;
}

void SnapshotStore::replace(std::string body) {
  auto fresh = std::make_shared<const std::string>(std::move(body));
  std::lock_guard lock(snapshotMu_);
  snapshotBody_ = std::move(fresh);
}

}  // namespace desk::snapshot
