#include "snapshot/snapshot.hpp"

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

}  // namespace desk::snapshot
