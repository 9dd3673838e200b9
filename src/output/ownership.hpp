#pragma once
// Which output socket owns the output: the newest one that claimed it. Only
// the owner's messages change the output, so one set of sequence numbers
// reaches the wire.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace desk::output {

class Ownership {
 public:
  using Id = std::uint64_t;

  // `id` becomes the owner. The owner it replaces is told through the
  // `replaced` it gave with its own claim (outside the lock).
  void claim(Id id, std::function<void()> replaced);
  bool owns(Id id) const;
  // `id` has closed: true when it owned the output, which now has no owner.
  bool release(Id id);

 private:
  mutable std::mutex mu_;
  std::optional<Id> owner_;
  std::function<void()> ownerReplaced_;
};

}  // namespace desk::output
